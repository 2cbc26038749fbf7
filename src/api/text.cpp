/*
 * Trims Unicode white space from both ends of a UTF-8 text in one forward pass and returns a view
 * into the caller's text, not a copy.
 */
#include "api/text.hpp"

#include <cstdint>

#include "core/utf8.hpp"

namespace tarnwick::api {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

} // namespace

std::string_view trim_white_space(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    Utf8Decoded d = decode_utf8_at(utf8, begin);
    if (!d.valid || !is_white_space(d.code)) break;
    begin += d.length;
  }
  std::size_t end = begin;
  std::size_t keep = begin; // end of the last character that is not white space
  while (end < utf8.size()) {
    Utf8Decoded d = decode_utf8_at(utf8, end);
    end += d.length;
    // An invalid byte counts as text and is kept. For "a b " keep goes 1, 1, 3, 3, which drops
    // only the last space.
    if (!d.valid || !is_white_space(d.code)) keep = end;
  }
  return utf8.substr(begin, keep - begin);
}

} // namespace tarnwick::api
