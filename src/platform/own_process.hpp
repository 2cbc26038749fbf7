#pragma once

#include <cstdint>

namespace tarnwick::platform {

// The id of the running process, as another process opens it.
std::uint32_t current_process_id();

} // namespace tarnwick::platform
