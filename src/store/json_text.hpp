#pragma once

#include <string_view>

namespace tarnwick::store {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF); only such text can be written as a JSON string.
bool is_valid_utf8(std::string_view text);

} // namespace tarnwick::store
