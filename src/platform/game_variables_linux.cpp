/*
 * Gives the caller a fixed list of environment variable names on Linux, as a view of a constant
 * array.
 */
#include "platform/game_variables.hpp"

#include <array>

namespace tarnwick::platform {

std::span<const std::string_view> game_variable_names() {
  // Static, because the returned span only points at the array. The size must match the list: a
  // larger one would add empty names.
  static constexpr std::array<std::string_view, 9> names = {"HOME",
                                                            "USER",
                                                            "LOGNAME",
                                                            "LANG",
                                                            "DISPLAY",
                                                            "WAYLAND_DISPLAY",
                                                            "XDG_RUNTIME_DIR",
                                                            "XDG_CONFIG_HOME",
                                                            "XDG_DATA_HOME"};
  return names;
}

} // namespace tarnwick::platform
