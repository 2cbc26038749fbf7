/*
 * Reads the real-time clock as Unix milliseconds; a failed read gives 0.
 */
#include "platform/clock.hpp"

#include <time.h>

namespace tarnwick::platform {

std::uint64_t system_now_unix_millis() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return unix_millis_from(now.tv_sec, now.tv_nsec);
}

} // namespace tarnwick::platform
