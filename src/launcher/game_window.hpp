#pragma once

// What the launcher window does while the game runs (tray icon, minimised or
// left open), and the watcher that brings it back when the game ends.

#include <string_view>

#include "core/language.hpp"
#include "launcher/app_handle.hpp"
#include "platform/process.hpp"
#include "store/game_window_mode.hpp"

namespace tarnwick::launcher {

inline constexpr std::string_view tray_icon_id = "launcher";
inline constexpr std::string_view tray_tooltip = "Tarnwick Launcher";
inline constexpr std::string_view tray_open_item = "open";
inline constexpr std::string_view tray_quit_item = "quit";

// Moves the window out of the way as the mode says and starts the watcher
// of the game process (also when the window does not exist).
void apply_game_window_mode(AppHandle& app, Language language, store::GameWindowMode mode,
                            platform::ProcessHandle game);

// Shows, un-minimises and focuses the window and hides the tray icon; every
// failure is ignored.
void restore_main_window(AppHandle& app);

// The tray icon with its translated menu and its handlers.
TrayIcon launcher_tray_icon(AppHandle& app, Language language);

} // namespace tarnwick::launcher
