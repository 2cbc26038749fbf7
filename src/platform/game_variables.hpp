#pragma once

#include <span>
#include <string_view>

namespace tarnwick::platform {

// The names of the launcher's own variables that a started game may see,
// in the order they are passed. The system's own needs decide the list;
// everything else (tokens, proxies, library paths) stays away from the
// game.
std::span<const std::string_view> game_variable_names();

} // namespace tarnwick::platform
