#pragma once

// The runs that carry out an update plan: download the missing blocks,
// assemble and check the new version, then activate the game version or
// hand a launcher update to the update helper.

#include <string>

#include "core/error.hpp"
#include "install/progress.hpp"
#include "install/stop_request.hpp"
#include "launcher/desktop.hpp"

namespace tarnwick::launcher {

inline constexpr std::string_view all_files_fine_sentence = "Alle Spieldateien sind in Ordnung.";
inline constexpr std::string_view game_ready_sentence = "Tarnwick ist spielbereit.";
inline constexpr std::string_view launcher_restarts_sentence = "Der Launcher startet neu.";

// Install (plan first, refreshed only when the plan is gone or expired) or
// repair (always re-checked), then the run when something is missing.
Result<std::string> run_install_or_repair(LauncherState& state, install::StopRequest& stop,
                                          const install::ProgressCallback& progress, bool repair);

// Carries out the state's plan. Pause and cancel end with their message;
// every other failure leaves the work paused and the plan recomputed from
// what is stored.
Result<std::string> run_install(LauncherState& state, install::StopRequest& stop,
                                const install::ProgressCallback& progress);

} // namespace tarnwick::launcher
