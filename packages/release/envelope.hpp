#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tarnwick::release {

// Key id -> Ed25519 public key (32 bytes, URL-safe base64 without padding).
using KeyTable = std::map<std::string, std::string, std::less<>>;

// A signed document: the key that signed it, the signed bytes and the
// signature, the last two in URL-safe base64 without padding.
struct Envelope {
  std::string key_id;
  std::string payload;
  std::string signature;
};

// Largest envelope accepted; larger input is refused before it is parsed.
// The same limit applies to a release read from the service, from a version
// folder and from the update helper's stage folder.
inline constexpr std::uint64_t max_envelope_bytes = 8 * 1024 * 1024;

// Proves an envelope against the trusted keys and returns the decoded payload
// bytes. Refuses oversized input, a malformed record, an unknown key and any
// signature that does not verify under strict Ed25519 rules.
Result<std::string> verify_envelope(std::string_view bytes, const KeyTable& keys);

// Reads an Envelope record (object or array form, every key required, nothing
// but white space after it).
Result<Envelope> parse_envelope(std::string_view bytes);

// 1 to 64 bytes, each an ASCII letter or digit, ".", "_" or "-".
Status check_key_id(std::string_view id);

} // namespace tarnwick::release
