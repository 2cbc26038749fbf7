#pragma once

// The one UTF-8 decoder: well-formed means no overlong forms, no
// surrogates and nothing above U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

struct Utf8Decoded {
  char32_t code = 0;
  std::size_t length = 1; // bytes taken; 1 for a byte that starts no valid sequence
  bool valid = false;
};

// The scalar value that starts at byte `at` (which must be inside the text).
Utf8Decoded decode_utf8_at(std::string_view text, std::size_t at);

// Whether the bytes are well-formed UTF-8; only such text can be written as
// a JSON string.
bool is_valid_utf8(std::string_view text);

// Number of Unicode scalar values; a byte that starts no valid sequence
// counts as one.
std::size_t count_characters(std::string_view utf8);

// How much of an outside text a message may quote.
inline constexpr std::size_t echo_characters = 40;

// Outside text as a message quotes it: at most echo_characters scalar
// values, the rest replaced by "…". The cut never falls inside a code point.
std::string short_echo(std::string_view text);

} // namespace tarnwick
