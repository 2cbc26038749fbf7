#pragma once

// Text helpers for the ASCII letters only: names, schemes, hosts and file
// extensions compare this way, whatever the locale says.

#include <span>
#include <string>
#include <string_view>

namespace tarnwick {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The same for a wide character (Windows path text).
constexpr wchar_t ascii_lower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// The text with A-Z turned into a-z; every other byte stays.
std::string ascii_lower(std::string_view text);

// Whether the texts are equal but for the case of A-Z.
bool ascii_iequals(std::string_view a, std::string_view b);

// The bytes as lower-case hexadecimal digits, high nibble first.
std::string lower_hex(std::span<const unsigned char> bytes);

} // namespace tarnwick
