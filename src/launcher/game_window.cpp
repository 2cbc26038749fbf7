#include "launcher/game_window.hpp"

#include <algorithm>
#include <system_error>

#include "language/catalog.hpp"
#include "launcher/view.hpp"

namespace tarnwick::launcher {

namespace {

// Waits for the game's end; one thread per start, no lock needed.
void watch_game(AppHandle& app, const platform::ProcessHandle& game, store::GameWindowMode mode,
                const platform::WaitCancel& cancel) {
  auto ended = platform::wait_for_exit(game, cancel);
  // Stopped: the handle may be going away.
  if (ended && !*ended) return;
  // The exit code is collected so that the ended game leaves nothing behind;
  // a failed wait is ignored, as is a game that is not our child.
  if (ended) (void)platform::child_exit_code(game);
  if (mode != store::GameWindowMode::open) restore_main_window(app);
  emit_game_exited(app);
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

GameWatchers::~GameWatchers() { stop(); }

void GameWatchers::start(AppHandle& app, platform::ProcessHandle game, store::GameWindowMode mode) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  // Watchers that have ended are joined here, so a long session keeps none.
  for (auto it = watchers_.begin(); it != watchers_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    it->thread.join();
    it = watchers_.erase(it);
  }
  if (!cancel_) {
    // Without the signal every wait fails, which the watcher ignores: the
    // window comes back at once rather than never.
    auto made = platform::WaitCancel::create();
    cancel_.emplace(made ? std::move(*made) : platform::WaitCancel());
  }
  Watcher& watcher = watchers_.emplace_back();
  try {
    watcher.thread = std::thread([this, &app, &watcher, game = std::move(game), mode, &cancel = *cancel_] {
      watch_game(app, game, mode, cancel);
      finished(watcher);
    });
  } catch (const std::system_error&) {
    // No thread to watch with: the game runs on unwatched.
    watchers_.pop_back();
  }
}

void GameWatchers::finished(Watcher& watcher) {
  std::lock_guard lock(mutex_);
  watcher.done = true;
  if (wake_) wake_();
}

bool GameWatchers::all_done() const {
  return std::all_of(watchers_.begin(), watchers_.end(), [](const Watcher& w) { return w.done; });
}

void GameWatchers::stop(const Loop& loop) {
  std::unique_lock lock(mutex_);
  stopped_ = true;
  wake_ = loop.wake;
  if (cancel_) cancel_->cancel();
  if (loop.serve) {
    while (!all_done()) {
      lock.unlock();
      loop.serve();
      lock.lock();
    }
  }
  std::list<Watcher> ending;
  ending.swap(watchers_);
  wake_ = nullptr;
  lock.unlock();
  for (Watcher& watcher : ending) watcher.thread.join();
}

void apply_game_window_mode(AppHandle& app, Language language, store::GameWindowMode mode,
                            platform::ProcessHandle game, GameWatchers& watchers) {
  if (app.main_window_exists()) {
    switch (mode) {
    case store::GameWindowMode::tray: hide_in_tray(app, language); break;
    case store::GameWindowMode::minimize: (void)app.minimize_main_window(); break;
    case store::GameWindowMode::open: break;
    }
  }
  watchers.start(app, std::move(game), mode);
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
