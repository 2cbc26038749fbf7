#pragma once

// The record every `perform` returns and the page renders, and the
// `progress` and `game-exited` events.

#include <cstdint>
#include <optional>
#include <string>

#include "api/records.hpp"
#include "install/progress.hpp"
#include "launcher/app_handle.hpp"
#include "store/component.hpp"
#include "store/game_window_mode.hpp"

namespace tarnwick::launcher {

inline constexpr std::string_view progress_event = "progress";
inline constexpr std::string_view game_exited_event = "game-exited";

struct LauncherView {
  std::optional<api::Player> player;
  bool saved_login = false;
  std::string environment;
  std::string channel;
  std::string launcher_version;
  bool public_test = false;
  bool online = false;
  bool maintenance = false;
  bool steam = false;
  bool game_running = false;
  store::GameWindowMode game_window = store::GameWindowMode::tray;
  bool game_ready = false;
  std::string directory;
  std::uint64_t free = 0;
  std::optional<std::string> installed;
  std::optional<std::string> target;
  std::optional<store::Component> component;
  std::uint64_t download = 0;
  std::uint64_t space = 0;
  bool paused = false;
  bool automatic = false;
  bool exit_for_update = false;
  std::string message;
  std::optional<std::string> error;

  friend bool operator==(const LauncherView&, const LauncherView&) = default;
};

// Compact JSON, the 24 keys in their fixed order.
std::string serialize_launcher_view(const LauncherView& view);
std::string serialize_player_field(const std::optional<api::Player>& player);
std::string serialize_progress(const install::ProgressPayload& payload);

// Emits `progress`; a failure to emit is dropped.
void emit_progress(AppHandle& app, install::ProgressPayload payload);
// The callback the flows get: it only holds a reference to the handle.
install::ProgressCallback progress_callback(AppHandle& app);
// Emits `game-exited` with the payload null; a failure to emit is dropped.
void emit_game_exited(AppHandle& app);

} // namespace tarnwick::launcher
