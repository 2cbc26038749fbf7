#include "platform/own_process.hpp"

#include <unistd.h>

namespace tarnwick::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

} // namespace tarnwick::platform
