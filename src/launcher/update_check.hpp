#pragma once

// The update check that decides what the launcher offers next: a launcher
// update, a game install or update, a verified game ready to start, or
// nothing.

#include <string_view>

#include "core/error.hpp"
#include "install/progress.hpp"
#include "launcher/desktop.hpp"

namespace tarnwick::launcher {

inline constexpr std::string_view launcher_update_pending_sentence =
    "Das Launcher-Update steht noch aus. Bitte das aktuelle Setup herunterladen.";

// Afterwards exactly one of: a plan, a ready version, neither. A failure
// leaves neither.
Status check_for_update(LauncherState& state, const install::ProgressCallback& progress);

} // namespace tarnwick::launcher
