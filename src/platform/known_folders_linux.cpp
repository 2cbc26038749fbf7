#include "platform/known_folders.hpp"

#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace tarnwick::platform {

namespace {

// A variable that is unset, empty or relative does not count (as the XDG
// base-directory rules say).
const char* absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return nullptr;
  return value;
}

Result<std::filesystem::path> xdg_folder(const char* variable, const char* below_home) {
  if (const char* value = absolute_variable(variable)) return std::filesystem::path(value);
  if (const char* home = absolute_variable("HOME")) return std::filesystem::path(home) / below_home;
  return fail(fmt::format("weder {} noch HOME nennt einen absoluten Ordner", variable));
}

} // namespace

Result<std::filesystem::path> local_app_data_folder() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> roaming_app_data_folder() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

} // namespace tarnwick::platform
