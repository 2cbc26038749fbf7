#pragma once

// Windows only: the command line and the environment block start_process
// hands CreateProcessW.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tarnwick::platform {

// Appends one argument to a command line, quoted so that the C runtime's
// reader and CommandLineToArgvW give it back unchanged.
void append_argument(std::wstring& line, std::wstring_view argument);

// "NAME=value" entries (UTF-8) as UTF-16, sorted by name ignoring case as
// Windows asks, each ended by NUL and the block by one more. An entry
// without a name and '=', with NUL or without a UTF-16 form is an error.
Result<std::wstring> environment_block(const std::vector<std::string>& entries);

} // namespace tarnwick::platform
