#pragma once

#include <cstdint>

namespace tarnwick::platform {

// Milliseconds since 1970-01-01 UTC from a wall-clock reading, truncated;
// a reading before 1970 gives 0.
constexpr std::uint64_t unix_millis_from(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * 1000u + static_cast<std::uint64_t>(nanoseconds) / 1000000u;
}

// The system's wall clock in Unix milliseconds.
std::uint64_t system_now_unix_millis();

} // namespace tarnwick::platform
