#include "core/uuid.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"

namespace tarnwick {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 32 digits, with hyphens exactly at the group borders when hyphenated.
Result<Uuid> read_digits(std::string_view text, bool hyphenated) {
  Uuid::Bytes bytes{};
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (c != '-') return fail(fmt::format("ungültige UUID: \"-\" an Stelle {} erwartet", i + 1));
      continue;
    }
    int v = hex_value(c);
    if (v < 0) return fail(fmt::format("ungültige UUID: unerwartetes Zeichen an Stelle {}", i + 1));
    bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] | (digit % 2 == 0 ? v << 4 : v));
    ++digit;
  }
  return Uuid(bytes);
}

} // namespace

Uuid Uuid::from_random_bytes(Bytes random) {
  random[6] = static_cast<std::uint8_t>((random[6] & 0x0F) | 0x40);
  random[8] = static_cast<std::uint8_t>((random[8] & 0x3F) | 0x80);
  return Uuid(random);
}

Result<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() == 32) return read_digits(text, false);
  if (text.size() == 36) return read_digits(text, true);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    return read_digits(text.substr(1, 36), true);
  if (text.size() == 45 && ascii_iequals(text.substr(0, 9), "urn:uuid:"))
    return read_digits(text.substr(9), true);
  return fail(fmt::format("ungültige UUID: Länge {} statt 32 oder 36 Zeichen", text.size()));
}

std::string Uuid::to_string() const {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes_[i] >> 4]);
    out.push_back(digits[bytes_[i] & 0x0F]);
  }
  return out;
}

} // namespace tarnwick
