/*
 * Gives the caller a fixed list of environment variable names on Windows, as a view of a constant
 * array that lives as long as the program.
 */
#include "platform/game_variables.hpp"

#include <array>

namespace tarnwick::platform {

std::span<const std::string_view> game_variable_names() {
  // The span returned below points into this array, so it must stay static. With a size above the
  // number of names the rest would be empty strings; with a smaller one the code does not compile.
  // Windows ignores case when it looks a variable up, but a plain comparison of these strings does
  // not.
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
  return names;
}

} // namespace tarnwick::platform
