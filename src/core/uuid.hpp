#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tarnwick {

// A 128-bit UUID. Text output is always the 36-character hyphenated
// lower-case form, which names version folders and update ids.
class Uuid {
public:
  using Bytes = std::array<std::uint8_t, 16>;

  Uuid() = default; // the nil UUID
  explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A random (version 4, RFC 4122 variant) UUID from 16 random bytes; core
  // has no system access, so the caller draws them (platform::random_uuid).
  static Uuid from_random_bytes(Bytes random);

  // Reads the usual text forms, hexadecimal digits in either case:
  // hyphenated (8-4-4-4-12), 32 digits without hyphens, hyphenated in braces,
  // and hyphenated after "urn:uuid:".
  static Result<Uuid> parse(std::string_view text);

  const Bytes& bytes() const { return bytes_; }
  std::string to_string() const;
  bool is_nil() const { return *this == Uuid(); }

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
  Bytes bytes_{};
};

} // namespace tarnwick
