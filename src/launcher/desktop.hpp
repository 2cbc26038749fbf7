#pragma once

// The launcher's state between two page requests: `Desktop` holds the one
// lock, the loaded `LauncherState` behind it and the stop request beside it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "api/client.hpp"
#include "api/requests.hpp"
#include "config/build_config.hpp"
#include "core/error.hpp"
#include "install/active.hpp"
#include "install/stop_request.hpp"
#include "install/update_plan.hpp"
#include "launcher/game_window.hpp"
#include "platform/seams.hpp"
#include "store/launcher_store.hpp"
#include "store/preferences.hpp"

namespace tarnwick::launcher {

// Where the launcher's outside world is. The shipped program sets the
// system's seams and keeps the other defaults; tests and the development
// build point them elsewhere.
struct LauncherOptions {
  // Empty: the configuration compiled into the program.
  std::function<Result<config::BuildConfig>()> load_config;
  // Service addresses and time limits of the service client.
  api::ClientOptions client;
  // Empty: whether this process was started with --confirm-update.
  std::function<bool()> confirm_update_start;
  // The clock, free space, browser, credential store and launcher folder
  // of every operation and of the service client.
  platform::Seams seams;
};

struct LauncherState {
  store::Preferences preferences;
  config::BuildConfig config;
  store::LauncherStore store;
  api::ApiClient api;
  std::optional<api::SignedBootstrap> bootstrap;
  std::optional<install::UpdatePlan> plan;
  std::optional<install::Active> ready_version;
  bool automatic = false;
  bool exit_for_update = false;
  // The seams this state was loaded with.
  LauncherOptions options;
};

class Desktop {
public:
  // Held while one operation runs. An exception that leaves the scope while
  // it is held poisons the lock for good.
  class Guard {
  public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    ~Guard();
    std::optional<LauncherState>& slot();

  private:
    friend class Desktop;
    explicit Guard(Desktop& desktop);
    Desktop* desktop_;
    int exceptions_at_start_;
  };

  explicit Desktop(LauncherOptions options = {});
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Never waits: none when another operation holds the lock or it is poisoned.
  std::optional<Guard> try_lock();
  bool poisoned() const;

  install::StopRequest& stop_request() { return stop_request_; }
  const LauncherOptions& options() const { return options_; }
  // The watchers of the started games; they live no longer than this state.
  GameWatchers& game_watchers() { return game_watchers_; }

private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  std::optional<LauncherState> slot_;
  install::StopRequest stop_request_{install::stop_none};
  LauncherOptions options_;
  GameWatchers game_watchers_;
};

// Unix milliseconds from the seams' clock.
std::uint64_t state_now(const LauncherState& state);

inline constexpr std::string_view launcher_folder_missing_sentence = "Der Launcher-Ordner fehlt.";

// The folder of the running launcher program, from the options' seams.
Result<std::filesystem::path> running_launcher_folder(const LauncherOptions& options);

// The loaded start data while its expiry lies strictly after now, else
// "Bitte die Verbindung erneut prüfen.".
Result<const api::SignedBootstrap*> valid_bootstrap(const LauncherState& state);

} // namespace tarnwick::launcher
