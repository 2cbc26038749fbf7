#pragma once

// Refreshing the start data and the account, then the status check.

#include "core/error.hpp"
#include "install/progress.hpp"
#include "launcher/desktop.hpp"

namespace tarnwick::launcher {

// Drops the start data, the plan and the ready version, then fetches and
// verifies fresh start data.
Status refresh_bootstrap(LauncherState& state);
// Fresh start data, the stored session restored with the player's record,
// then check_status.
Status refresh_account(LauncherState& state, const install::ProgressCallback& progress,
                       bool automatic_allowed);

} // namespace tarnwick::launcher
