#pragma once

// What the launcher window does while the game runs (tray icon, minimised or
// left open), and the watcher that brings it back when the game ends.

#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "core/language.hpp"
#include "launcher/app_handle.hpp"
#include "platform/process.hpp"
#include "store/game_window_mode.hpp"

namespace tarnwick::launcher {

inline constexpr std::string_view tray_icon_id = "launcher";
inline constexpr std::string_view tray_tooltip = "Tarnwick Launcher";
inline constexpr std::string_view tray_open_item = "open";
inline constexpr std::string_view tray_quit_item = "quit";

// The watchers of the games this launcher started, one thread each. A
// watcher calls the application handle when its game ends, so whoever owns
// the handle stops the watchers before the handle goes.
class GameWatchers {
public:
  GameWatchers() = default;
  // Stops the watchers (without a loop to serve).
  ~GameWatchers();
  GameWatchers(const GameWatchers&) = delete;
  GameWatchers& operator=(const GameWatchers&) = delete;

  // Once the game has ended, the window comes back (unless the mode is
  // `open`) and the page hears `game-exited`. After stop() a game is left
  // unwatched.
  void start(AppHandle& app, platform::ProcessHandle game, store::GameWindowMode mode);

  // A watcher whose game has just ended may be in the middle of its calls,
  // and those may wait for the stopping thread (the shell's main loop).
  // serve() runs on the stopping thread what those calls handed to it and
  // returns once it ran something or wake() was called; a watcher calls
  // wake(), from its own thread, as it ends.
  struct Loop {
    std::function<void()> serve;
    std::function<void()> wake;
  };
  // Cancels every wait for a game, so that a watcher still waiting ends
  // without another call, and returns once every watcher has ended.
  void stop(const Loop& loop = {});

private:
  struct Watcher {
    std::thread thread;
    bool done = false;
  };
  void finished(Watcher& watcher);
  bool all_done() const;

  mutable std::mutex mutex_;
  std::optional<platform::WaitCancel> cancel_;
  std::list<Watcher> watchers_;
  std::function<void()> wake_;
  bool stopped_ = false;
};

// Moves the window out of the way as the mode says and has the game
// watched (also when the window does not exist).
void apply_game_window_mode(AppHandle& app, Language language, store::GameWindowMode mode,
                            platform::ProcessHandle game, GameWatchers& watchers);

// Shows, un-minimises and focuses the window and hides the tray icon; every
// failure is ignored.
void restore_main_window(AppHandle& app);

// The tray icon with its translated menu and its handlers.
TrayIcon launcher_tray_icon(AppHandle& app, Language language);

} // namespace tarnwick::launcher
