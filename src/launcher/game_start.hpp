#pragma once

// Starting the game client of the verified active version with a fresh
// launch ticket, and knowing whether the recorded game process still runs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/language.hpp"
#include "install/progress.hpp"
#include "launcher/desktop.hpp"
#include "launcher/game_process.hpp"
#include "platform/process.hpp"

namespace tarnwick::launcher {

// How much of the game's settings file (store::game_settings_path) is read.
inline constexpr std::uint64_t game_settings_limit = 262'144;
inline constexpr std::string_view phase_start = "start";

// Starts the ready version's game with its launch data on standard input,
// in the request language of the state's client. A failure after the start
// leaves the game running with its id recorded.
Result<platform::ProcessHandle> start_game(LauncherState& state, const install::ProgressCallback& progress);

// Whether the game's settings text asks for a window instead of full screen.
bool windowed_from_settings(std::string_view text);
// The same rule over the player's settings file; unreadable means no.
bool game_settings_want_window();

// The launcher's variables the game may see, with their values, and the
// page language.
std::vector<std::string> game_environment(Language language);

// One line of compact JSON: {"ticket":...,"apiUrl":...} and "\n".
std::string launch_data_line(std::string_view ticket, std::string_view api_url);

} // namespace tarnwick::launcher
