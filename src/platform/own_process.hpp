#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace tarnwick::platform {

// The id of the running process, as another process opens it.
std::uint32_t current_process_id();

// The running program's command line after the program name, as it was
// started (untouched by what a toolkit takes out of argv).
Result<std::vector<std::string>> own_arguments();

} // namespace tarnwick::platform
