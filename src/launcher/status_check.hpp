#pragma once

// What the launcher offers after an update check, and whether it starts on
// its own: nothing while the game runs, else the update check and the
// settings that decide whether the offered run starts automatically.

#include "core/error.hpp"
#include "install/progress.hpp"
#include "launcher/desktop.hpp"

namespace tarnwick::launcher {

Status check_status(LauncherState& state, const install::ProgressCallback& progress, bool automatic_allowed);

} // namespace tarnwick::launcher
