#pragma once

// Loading the launcher state, refreshing the start data and the account,
// and the update check that decides what the launcher offers next.

#include "core/error.hpp"
#include "core/language.hpp"
#include "install/progress.hpp"
#include "launcher/desktop.hpp"

namespace tarnwick::launcher {

Result<LauncherState> initialize_launcher(Language language, const LauncherOptions& options);
Status refresh_bootstrap(LauncherState& state);
Status refresh_account(LauncherState& state, const install::ProgressCallback& progress,
                       bool automatic_allowed);
Status check_status(LauncherState& state, const install::ProgressCallback& progress, bool automatic_allowed);
Status check_for_update(LauncherState& state, const install::ProgressCallback& progress);

// True when any argument of this process is exactly "--confirm-update".
bool is_confirm_update_start();

} // namespace tarnwick::launcher
