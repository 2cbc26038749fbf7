#pragma once

// Loading the launcher state, refreshing the start data and the account,
// and the update check that decides what the launcher offers next: a
// launcher update, a game install or update, a verified game ready to
// start, or nothing.

#include <filesystem>

#include "core/error.hpp"
#include "core/language.hpp"
#include "install/progress.hpp"
#include "launcher/desktop.hpp"

namespace tarnwick::launcher {

inline constexpr std::string_view launcher_update_pending_sentence =
    "Das Launcher-Update steht noch aus. Bitte das aktuelle Setup herunterladen.";
inline constexpr std::string_view launcher_folder_missing_sentence = "Der Launcher-Ordner fehlt.";

Result<LauncherState> initialize_launcher(Language language, const LauncherOptions& options);
// Drops the start data, the plan and the ready version, then fetches and
// verifies fresh start data.
Status refresh_bootstrap(LauncherState& state);
Status refresh_account(LauncherState& state, const install::ProgressCallback& progress,
                       bool automatic_allowed);
Status check_status(LauncherState& state, const install::ProgressCallback& progress, bool automatic_allowed);
// Afterwards exactly one of: a plan, a ready version, neither. A failure
// leaves neither.
Status check_for_update(LauncherState& state, const install::ProgressCallback& progress);

// The folder of the running launcher program (the seam of the options, else
// the folder of this process's program file).
Result<std::filesystem::path> running_launcher_folder(const LauncherOptions& options);

} // namespace tarnwick::launcher
