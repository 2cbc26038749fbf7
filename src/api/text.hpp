#pragma once

// Small text rules of the service requests: lengths in Unicode scalar
// values (count_characters, core/utf8.hpp) and trimming of Unicode white
// space.

#include <cstddef>
#include <string_view>

#include "core/utf8.hpp"

namespace tarnwick::api {

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_white_space(std::string_view utf8);

} // namespace tarnwick::api
