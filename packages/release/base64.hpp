#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tarnwick::release {

// URL-safe base64 (RFC 4648 section 5) without padding, decoded strictly:
// "=" anywhere, any character outside the alphabet (white space included),
// a length that leaves one character in the last group and non-zero unused
// bits in the last character are all refused.
Result<std::string> decode_base64url(std::string_view text);

namespace detail {
// The table decoder behind decode_base64url, under the same rules: nothing
// when the text is refused (decode_base64url then says why).
std::optional<std::string> decode_base64url_table(std::string_view text);
} // namespace detail

// The canonical URL-safe base64 text of the bytes, without padding.
std::string encode_base64url(std::string_view bytes);

} // namespace tarnwick::release
