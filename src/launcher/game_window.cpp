#include "launcher/game_window.hpp"

#include <thread>

#include "language/catalog.hpp"
#include "launcher/view.hpp"

namespace tarnwick::launcher {

namespace {

// Waits for the game's end; one thread per start, no lock needed.
void watch_game(AppHandle& app, platform::ProcessHandle game, store::GameWindowMode mode) {
  // The exit code is collected so that the ended game leaves nothing behind.
  if (!platform::child_exit_code(game)) (void)platform::wait_for_exit(game);
  if (mode != store::GameWindowMode::open) restore_main_window(app);
  emit_game_exited(app);
  game.close();
}

void hide_in_tray(AppHandle& app, Language language) {
  if (!app.has_default_window_icon()) {
    // No icon to show in the tray: minimising keeps the window reachable.
    (void)app.minimize_main_window();
    return;
  }
  if (!app.show_tray_icon(launcher_tray_icon(app, language))) {
    (void)app.minimize_main_window();
    return;
  }
  (void)app.hide_main_window();
}

} // namespace

TrayIcon launcher_tray_icon(AppHandle& app, Language language) {
  TrayIcon icon;
  icon.id = tray_icon_id;
  icon.tooltip = tray_tooltip;
  icon.menu = {{std::string(tray_open_item), language::translate_message(language, "Launcher öffnen")},
               {std::string(tray_quit_item), language::translate_message(language, "Launcher beenden")}};
  icon.on_icon_click = [&app] { restore_main_window(app); };
  icon.on_menu = [&app](std::string_view id) {
    if (id == tray_open_item)
      restore_main_window(app);
    else if (id == tray_quit_item)
      app.exit(0);
  };
  return icon;
}

void apply_game_window_mode(AppHandle& app, Language language, store::GameWindowMode mode,
                            platform::ProcessHandle game) {
  if (app.main_window_exists()) {
    switch (mode) {
    case store::GameWindowMode::tray: hide_in_tray(app, language); break;
    case store::GameWindowMode::minimize: (void)app.minimize_main_window(); break;
    case store::GameWindowMode::open: break;
    }
  }
  std::thread(watch_game, std::ref(app), std::move(game), mode).detach();
}

void restore_main_window(AppHandle& app) {
  if (!app.main_window_exists()) return;
  if (!app.show_main_window()) return;
  if (auto minimized = app.main_window_minimized(); minimized && *minimized)
    (void)app.unminimize_main_window();
  (void)app.focus_main_window();
  if (app.tray_icon_exists(tray_icon_id)) (void)app.hide_tray_icon(tray_icon_id);
}

} // namespace tarnwick::launcher
