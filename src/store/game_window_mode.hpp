#pragma once

#include <string_view>

#include "core/error.hpp"

namespace tarnwick::store {

// What the launcher window does while the game runs.
enum class GameWindowMode { tray = 0, minimize = 1, open = 2 };

std::string_view game_window_mode_name(GameWindowMode mode);
// Reads "tray", "minimize" or "open"; any other text is refused with the names.
Result<GameWindowMode> parse_game_window_mode(std::string_view text);

} // namespace tarnwick::store
