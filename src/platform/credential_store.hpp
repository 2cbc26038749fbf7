#pragma once

// The player's refresh token between starts, kept in the system's
// credential store under one target text per build scope. The token never
// leaves this module except as the returned value: it is not logged and not
// part of any error text.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tarnwick::platform {

inline constexpr std::size_t max_stored_login_bytes = 2560;

// The sentences of the store's failures, the same on every system.
namespace credential_sentences {
inline constexpr const char* unavailable = "Der Windows-Anmeldedatenspeicher ist nicht verfügbar.";
inline constexpr const char* invalid_token = "Die Anmeldebestätigung ist ungültig.";
inline constexpr const char* store_failed = "Windows konnte die Anmeldung nicht sicher speichern.";
inline constexpr const char* delete_failed = "Windows konnte die gespeicherte Anmeldung nicht entfernen.";
} // namespace credential_sentences

// No entry, or an entry that is empty, over the limit or not UTF-8, reads
// as no token.
Result<std::optional<std::string>> read_stored_login(std::string_view target);
// Replaces an existing entry of the same target. The token must be 1 to
// 2560 bytes.
Status store_login(std::string_view target, std::string_view token);
// A missing entry is not an error.
Status delete_stored_login(std::string_view target);

// The same three operations behind an interface, so that a caller can be
// given another store (tests that are not about the keyring keep one in
// memory).
class CredentialStore {
public:
  virtual ~CredentialStore() = default;
  virtual Result<std::optional<std::string>> read(std::string_view target) = 0;
  virtual Status store(std::string_view target, std::string_view token) = 0;
  virtual Status remove(std::string_view target) = 0;
};

// The system's store: the three functions above.
std::shared_ptr<CredentialStore> system_credential_store();

} // namespace tarnwick::platform
