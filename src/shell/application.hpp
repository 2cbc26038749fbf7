#pragma once

// The launcher application: single-instance guard, the managed `Desktop`,
// the command router, the context built on a start-up thread, then the GTK
// main loop on the main thread.

#include <functional>
#include <string>

#include "launcher/desktop.hpp"
#include "launcher/router.hpp"
#include "shell/app_context.hpp"

namespace tarnwick::shell {

class Shell;

inline constexpr std::size_t startup_stack_size = 8 * 1024 * 1024;
inline constexpr int fatal_exit_status = 101;

struct LauncherApp {
  // The single-instance name on the session bus.
  std::string application_id = std::string(launcher_application_id);
  // Runs on the start-up thread.
  std::function<Result<AppContext>()> build_context = [] { return build_app_context(); };
  // The readers and bodies of the commands.
  std::function<launcher::CommandBodies(launcher::Desktop&)> bodies;
  launcher::LauncherOptions options;
  // Test builds only: runs once the shell stands (the automation hook).
  std::function<void(Shell&)> on_started;
};

// Runs the launcher until its window closes or an exit is requested, and
// returns the exit status. The process's own arguments are not given to the
// toolkit: the command layer reads them itself.
int run_launcher_app(LauncherApp app, const char* program_name);

// Called on the running launcher's main thread when the launcher is started
// again: the window comes back; the second start's arguments are ignored.
void on_second_instance(launcher::AppHandle& app);

} // namespace tarnwick::shell
