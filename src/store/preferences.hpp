#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "store/component.hpp"
#include "store/game_window_mode.hpp"
#include "store/launcher_store.hpp"

namespace tarnwick::store {

// The player's settings and the launcher's unfinished work (settings.json).
struct Preferences {
  GameWindowMode game_window = GameWindowMode::tray;
  // Folder chosen for the game installation; none means the default place.
  std::optional<std::filesystem::path> parent;
  // Installation or update that was started and has not finished.
  std::optional<Component> pending;
  bool paused = false;
  // Sequence of a launcher release whose update failed and was rolled back.
  std::optional<std::uint64_t> failed_update;
  // Process id of the game the launcher started last.
  std::optional<std::uint32_t> game_pid;

  friend bool operator==(const Preferences&, const Preferences&) = default;
};

// The stored settings, or the defaults when there is no settings file.
Result<Preferences> load_preferences(const LauncherStore& store);
Status save_preferences(const LauncherStore& store, const Preferences& preferences);

// The JSON form: all six keys in a fixed order, compact.
Result<std::string> preferences_json(const Preferences& preferences);
Result<Preferences> parse_preferences(std::string_view bytes);

} // namespace tarnwick::store
