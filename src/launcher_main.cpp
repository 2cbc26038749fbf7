// The launcher program: the web-view shell with the command layer's own
// readers and command bodies.

#include "install/handoff.hpp"
#include "launcher/action.hpp"
#include "launcher/news.hpp"
#include "launcher/perform.hpp"
#include "launcher/view.hpp"
#include "platform/seams.hpp"
#include "shell/application.hpp"
#if TARNWICK_SHELL_AUTOMATION
#include "shell/automation.hpp"
#endif

namespace {

using namespace tarnwick;

launcher::CommandBodies launcher_bodies(launcher::Desktop& desktop) {
  launcher::CommandBodies bodies;
  bodies.read_action = launcher::deserialize_action;
  bodies.read_language = launcher::language_command_arg;
  // The handle and the desktop arrive as arguments on each call, so this body captures nothing. A
  // failed action passes its error text on unchanged; a finished one becomes the JSON text of its
  // view, so the caller gets a string either way.
  bodies.perform = [](launcher::AppHandle& app, launcher::Desktop& state, const launcher::Action& action,
                      Language language) -> tl::expected<std::string, std::string> {
    auto view = launcher::run_perform_action(app, state, action, language);
    if (!view) return tl::unexpected<std::string>(std::move(view).error());
    return launcher::serialize_launcher_view(*view);
  };
  // Holds a reference to the desktop and asks it for its options on each call, so the desktop must
  // outlive the returned bodies.
  bodies.news = [&desktop](Language language) { return launcher::news_reply(language, desktop.options()); };
  bodies.confirm_update_start = [] { return install::confirm_update_start(); };
  return bodies;
}

int program_entry(int, char** argv) {
  shell::LauncherApp app;
  app.bodies = launcher_bodies;
  app.options.seams = platform::system_seams();
#if TARNWICK_SHELL_AUTOMATION
  app.on_started = [](shell::Shell& s) { shell::start_automation(s); };
#endif
  // The app is moved away here, so its bodies, seams and start hook must be set before this call.
  return shell::run_launcher_app(std::move(app), argv[0]);
}

} // namespace

int main(int argc, char** argv) { return program_entry(argc, argv); }
