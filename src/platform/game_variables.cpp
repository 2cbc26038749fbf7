#include "platform/game_variables.hpp"

#include <array>

namespace tarnwick::platform {

std::span<const std::string_view> game_variable_names() {
#if defined(_WIN32)
  static constexpr std::array<std::string_view, 19> names = {"SystemRoot",
                                                             "WINDIR",
                                                             "HOMEDRIVE",
                                                             "HOMEPATH",
                                                             "USERPROFILE",
                                                             "LOCALAPPDATA",
                                                             "APPDATA",
                                                             "COMPUTERNAME",
                                                             "ProgramData",
                                                             "ProgramFiles",
                                                             "ProgramFiles(x86)",
                                                             "CommonProgramFiles",
                                                             "TEMP",
                                                             "TMP",
                                                             "OS",
                                                             "PROCESSOR_ARCHITECTURE",
                                                             "PUBLIC",
                                                             "USERNAME",
                                                             "USERDOMAIN"};
#else
  static constexpr std::array<std::string_view, 9> names = {"HOME",
                                                            "USER",
                                                            "LOGNAME",
                                                            "LANG",
                                                            "DISPLAY",
                                                            "WAYLAND_DISPLAY",
                                                            "XDG_RUNTIME_DIR",
                                                            "XDG_CONFIG_HOME",
                                                            "XDG_DATA_HOME"};
#endif
  return names;
}

} // namespace tarnwick::platform
