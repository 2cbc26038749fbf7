#pragma once

// Paths and UTF-8 text. The code above the platform layer speaks UTF-8; a
// path is made from such text and turned back into it only here, so that
// every system reads it the same way (Windows: UTF-16, where a narrow
// string would be read in the ANSI code page).

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tarnwick::platform {

// Text that is not well-formed UTF-8 is an error on Windows; elsewhere the
// bytes are the path.
Result<std::filesystem::path> path_from_utf8(std::string_view text);

// The path as UTF-8; a name that has no UTF-8 form (bytes that are not
// UTF-8, a lone UTF-16 surrogate) is an error.
Result<std::string> path_to_utf8(const std::filesystem::path& path);

} // namespace tarnwick::platform
