/*
 * Answers the launcher's window, tray, dialog and exit requests from memory, so tests run without
 * a real window. A test sets the replies with configure(), the code under test calls the
 * overrides, and the test then reads events, calls and flags back as copies. One mutex guards all
 * of that state; emit() and exit() signal the condition variable on which wait_for_event() sleeps.
 */
#include "launcher/recording_app.hpp"

#include <chrono>

namespace tarnwick::launcher::testing {

namespace {
// A tl::unexpected converts to both Status and Result<bool>, so the same helper serves the window
// actions and the minimized query.
tl::unexpected<Error> no_window() { return fail("Das Fenster main fehlt."); }
} // namespace

// A refused emit returns before anything is stored, so it adds no event and wakes no waiter.
Status RecordingApp::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  if (setup_.fail_emit) return fail("emit refused");
  events_.push_back({std::string(event), std::move(payload_json)});
  changed_.notify_all();
  return {};
}

bool RecordingApp::main_window_exists() {
  std::lock_guard lock(mutex_);
  return setup_.window_exists;
}

// The window check comes before the recording, so a refused call leaves no entry in calls_ and no
// changed flag. The other window actions keep this order.
Status RecordingApp::show_main_window() {
  std::lock_guard lock(mutex_);
  if (!setup_.window_exists) return no_window();
  calls_.push_back("show");
  visible_ = true;
  return {};
}

Status RecordingApp::hide_main_window() {
  std::lock_guard lock(mutex_);
  if (!setup_.window_exists) return no_window();
  calls_.push_back("hide");
  visible_ = false;
  return {};
}

// Minimizing leaves visible_ alone and hiding leaves minimized_ alone: after show and minimize
// both flags are true.
Status RecordingApp::minimize_main_window() {
  std::lock_guard lock(mutex_);
  if (!setup_.window_exists) return no_window();
  calls_.push_back("minimize");
  minimized_ = true;
  return {};
}

Result<bool> RecordingApp::main_window_minimized() {
  std::lock_guard lock(mutex_);
  if (!setup_.window_exists) return no_window();
  return minimized_;
}

Status RecordingApp::unminimize_main_window() {
  std::lock_guard lock(mutex_);
  if (!setup_.window_exists) return no_window();
  calls_.push_back("unminimize");
  minimized_ = false;
  return {};
}

Status RecordingApp::focus_main_window() {
  std::lock_guard lock(mutex_);
  if (!setup_.window_exists) return no_window();
  calls_.push_back("focus");
  return {};
}

Result<std::optional<std::filesystem::path>> RecordingApp::choose_folder(std::string_view title,
                                                                         const std::filesystem::path& start) {
  std::lock_guard lock(mutex_);
  calls_.push_back("choose:" + std::string(title) + "|" + start.string());
  return setup_.chosen_folder;
}

bool RecordingApp::has_default_window_icon() {
  std::lock_guard lock(mutex_);
  return setup_.default_icon;
}

// Stays true after hide_tray_icon(), which clears the visible flag but keeps the stored icon.
bool RecordingApp::tray_icon_exists(std::string_view id) {
  std::lock_guard lock(mutex_);
  return tray_ && tray_->id == id;
}

Status RecordingApp::show_tray_icon(TrayIcon icon) {
  std::lock_guard lock(mutex_);
  if (setup_.fail_tray) return fail("tray refused");
  calls_.push_back("tray-show");
  tray_ = std::move(icon);
  tray_visible_ = true;
  return {};
}

Status RecordingApp::hide_tray_icon(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (!tray_ || tray_->id != id) return fail("no such tray icon");
  calls_.push_back("tray-hide");
  tray_visible_ = false;
  return {};
}

// Stores the code and returns to the caller; the process goes on, and a second call overwrites the
// first code.
void RecordingApp::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
  changed_.notify_all();
}

void RecordingApp::configure(Setup setup) {
  std::lock_guard lock(mutex_);
  setup_ = std::move(setup);
}

std::vector<RecordedEvent> RecordingApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> RecordingApp::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

std::vector<std::string> RecordingApp::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<int> RecordingApp::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

bool RecordingApp::window_visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

bool RecordingApp::window_minimized() const {
  std::lock_guard lock(mutex_);
  return minimized_;
}

bool RecordingApp::tray_visible() const {
  std::lock_guard lock(mutex_);
  return tray_visible_;
}

std::optional<TrayIcon> RecordingApp::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

// Counts the events stored since construction, not since this call, so earlier events satisfy it
// at once. The wait releases the mutex while it sleeps, which lets emit() in.
bool RecordingApp::wait_for_event(std::string_view name, std::size_t count,
                                  std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    std::size_t n = 0;
    for (const auto& e : events_)
      if (e.name == name) ++n;
    return n >= count;
  });
}

} // namespace tarnwick::launcher::testing
