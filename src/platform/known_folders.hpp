#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace tarnwick::platform {

// The user's local application data (Linux: $XDG_DATA_HOME, else
// $HOME/.local/share). Only absolute settings count; otherwise an error.
Result<std::filesystem::path> local_app_data_folder();

// The user's roaming application data (Linux: $XDG_CONFIG_HOME, else
// $HOME/.config), under the same rule.
Result<std::filesystem::path> roaming_app_data_folder();

} // namespace tarnwick::platform
