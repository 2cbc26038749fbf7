/*
 * Keeps credentials in a map behind one mutex, which each method holds for its whole run. While
 * the unavailable flag is set, reading, storing and removing fail and leave the entries untouched.
 * The entry method ignores the flag, so a test can still see what was stored.
 */
#include "support/memory_credentials.hpp"

namespace tarnwick::test {

Result<std::optional<std::string>> MemoryCredentialStore::read(std::string_view target) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return fail("Der Windows-Anmeldedatenspeicher ist nicht verfügbar.");
  auto found = entries_.find(target);
  // A missing entry is a success with an empty value, which callers can tell from an unreachable
  // store.
  if (found == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Status MemoryCredentialStore::store(std::string_view target, std::string_view token) {
  std::lock_guard lock(mutex_);
  // The token is checked before the flag, so a bad one gets this message even while the store is
  // unavailable.
  if (token.empty() || token.size() > platform::max_stored_login_bytes)
    return fail("Die Anmeldebestätigung ist ungültig.");
  if (unavailable_) return fail("Windows konnte die Anmeldung nicht sicher speichern.");
  entries_.insert_or_assign(std::string(target), std::string(token));
  return {};
}

Status MemoryCredentialStore::remove(std::string_view target) {
  std::lock_guard lock(mutex_);
  if (unavailable_) return fail("Windows konnte die gespeicherte Anmeldung nicht entfernen.");
  // Removing an absent target succeeds.
  if (auto found = entries_.find(target); found != entries_.end()) entries_.erase(found);
  return {};
}

std::optional<std::string> MemoryCredentialStore::entry(std::string_view target) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(target);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void MemoryCredentialStore::set_unavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

} // namespace tarnwick::test
