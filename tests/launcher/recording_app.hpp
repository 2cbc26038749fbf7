#pragma once

// An application handle that records every call, for the command layer's
// tests. Thread-safe: events arrive from download threads too.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launcher/app_handle.hpp"

namespace tarnwick::launcher::testing {

struct RecordedEvent {
  std::string name;
  std::string payload;
};

class RecordingApp : public AppHandle {
public:
  Status emit(std::string_view event, std::string payload_json) override;
  bool main_window_exists() override;
  Status show_main_window() override;
  Status hide_main_window() override;
  Status minimize_main_window() override;
  Result<bool> main_window_minimized() override;
  Status unminimize_main_window() override;
  Status focus_main_window() override;
  Result<std::optional<std::filesystem::path>> choose_folder(std::string_view title,
                                                             const std::filesystem::path& start) override;
  bool has_default_window_icon() override;
  bool tray_icon_exists(std::string_view id) override;
  Status show_tray_icon(TrayIcon icon) override;
  Status hide_tray_icon(std::string_view id) override;
  void exit(int code) override;

  // What the tests set.
  struct Setup {
    bool window_exists = true;
    bool default_icon = true;
    bool fail_emit = false;
    bool fail_tray = false;
    // The chooser's answer; none is a cancelled dialog.
    std::optional<std::filesystem::path> chosen_folder;
  };
  void configure(Setup setup);

  // What was recorded.
  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(std::string_view name) const;
  // Window calls in order: "show", "hide", "minimize", "unminimize", "focus",
  // "tray-show", "tray-hide", "choose:<title>|<start>".
  std::vector<std::string> calls() const;
  std::optional<int> exit_code() const;
  bool window_visible() const;
  bool window_minimized() const;
  bool tray_visible() const;
  // The tray icon as last shown (its handlers can be called by the test).
  std::optional<TrayIcon> tray() const;

  // Waits until an event of that name has arrived `count` times; false after
  // the time limit (a safety net, not a timing assertion).
  bool wait_for_event(std::string_view name, std::size_t count, std::chrono::milliseconds limit) const;

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Setup setup_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> calls_;
  std::optional<int> exit_code_;
  bool visible_ = false;
  bool minimized_ = false;
  bool tray_visible_ = false;
  std::optional<TrayIcon> tray_;
};

} // namespace tarnwick::launcher::testing
