#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tarnwick::store {

// The launcher's data folder for one build scope.
struct LauncherStore {
  std::filesystem::path data_dir; // local application data, then Tarnwick, then the scope
  std::string scope;              // environment-channel-windows-x64 (config::build_scope)
};

// Finds and creates the data folder of this scope.
Result<LauncherStore> launcher_store(std::string_view scope);

// The game's own settings file, in its folder under the roaming data folder.
inline constexpr std::string_view game_settings_folder = "Driftmarch";
inline constexpr std::string_view game_settings_file = "driftmarch.cfg";
Result<std::filesystem::path> game_settings_path();

// Removes the game's own settings file, so that the game starts with its
// defaults; the folder stays.
Status reset_game_settings();

} // namespace tarnwick::store
