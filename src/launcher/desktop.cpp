/*
 * Lets one operation at a time reach the launcher state. try_lock takes the mutex without waiting
 * and hands it to a Guard, whose destructor releases it and first marks the state unusable if an
 * exception is passing through. The free functions read the clock, start data and folder from what
 * they are given.
 */
#include "launcher/desktop.hpp"

#include <exception>

namespace tarnwick::launcher {

// Remembers the exceptions already in flight: a guard made while one is unwinding starts at 1 and
// poisons only at 2.
Desktop::Guard::Guard(Desktop& desktop)
    : desktop_(&desktop), exceptions_at_start_(std::uncaught_exceptions()) {}

Desktop::Guard::Guard(Guard&& other) noexcept
    : desktop_(other.desktop_), exceptions_at_start_(other.exceptions_at_start_) {
  // Empties the source, so only one guard unlocks.
  other.desktop_ = nullptr;
}

Desktop::Guard::~Guard() {
  if (desktop_ == nullptr) return;
  // Unwinding through a held lock leaves the state half changed: nobody may
  // use it again.
  if (std::uncaught_exceptions() > exceptions_at_start_) desktop_->poisoned_.store(true);
  desktop_->mutex_.unlock();
}

std::optional<LauncherState>& Desktop::Guard::slot() { return desktop_->slot_; }

Desktop::Desktop(LauncherOptions options) : options_(std::move(options)) {}

std::optional<Desktop::Guard> Desktop::try_lock() {
  if (!mutex_.try_lock()) return std::nullopt;
  // Checked under the mutex; a failing guard sets the flag before it unlocks.
  if (poisoned_.load()) {
    mutex_.unlock();
    return std::nullopt;
  }
  return Guard(*this);
}

bool Desktop::poisoned() const { return poisoned_.load(); }

std::uint64_t state_now(const LauncherState& state) { return state.options.seams.now(); }

Result<const api::SignedBootstrap*> valid_bootstrap(const LauncherState& state) {
  if (!state.bootstrap || state.bootstrap->bootstrap.expires_at <= state_now(state))
    return fail("Bitte die Verbindung erneut prüfen.");
  // Points into the state and is valid only until its bootstrap is reset or replaced.
  return &*state.bootstrap;
}

Result<std::filesystem::path> running_launcher_folder(const LauncherOptions& options) {
  Result<std::filesystem::path> folder = options.seams.launcher_folder();
  if (!folder)
    return tl::unexpected(std::move(folder).error().context(std::string(launcher_folder_missing_sentence)));
  if (folder->empty()) return fail(std::string(launcher_folder_missing_sentence));
  return folder;
}

} // namespace tarnwick::launcher
