#pragma once

// Small text rules of the service requests: lengths in Unicode scalar
// values and trimming of Unicode white space.

#include <cstddef>
#include <string_view>

namespace tarnwick::api {

// Number of Unicode scalar values in UTF-8 text; a byte that starts no valid
// sequence counts as one.
std::size_t count_characters(std::string_view utf8);

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_white_space(std::string_view utf8);

} // namespace tarnwick::api
