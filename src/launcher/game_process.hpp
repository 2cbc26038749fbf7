#pragma once

// Whether the game the launcher started last still runs. The recorded
// process id outlives the launcher in settings.json, so an id that now
// belongs to another program must not count as the game.

#include "core/error.hpp"
#include "launcher/desktop.hpp"

namespace tarnwick::launcher {

inline constexpr std::string_view game_program_name = "Driftmarch.exe";

// Clears and saves a recorded id whose process has ended, is another
// program, or is one this user may not look at; a failed save is the error.
Result<bool> game_process_running(LauncherState& state);
// "Bitte das Spiel zuerst beenden." while the game runs.
Status ensure_game_not_running(LauncherState& state);

} // namespace tarnwick::launcher
