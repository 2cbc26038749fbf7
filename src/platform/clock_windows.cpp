/*
 * Turns the system's precise file time into Unix milliseconds, with 0 for a clock set before 1970.
 */
#include "platform/clock.hpp"

#include "platform/windows_detail.hpp"

namespace tarnwick::platform {

std::uint64_t system_now_unix_millis() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // 1970-01-01 in 100-nanosecond units since 1601-01-01.
  constexpr std::uint64_t unix_epoch = 116444736000000000ull;
  if (ticks < unix_epoch) return 0;
  const std::uint64_t since = ticks - unix_epoch;
  // Splits the ticks into seconds and nanoseconds: 15000000 ticks give 1 s and 500000000 ns, so
  // 1500 ms.
  return unix_millis_from(static_cast<std::int64_t>(since / 10000000u),
                          static_cast<std::int64_t>(since % 10000000u * 100u));
}

} // namespace tarnwick::platform
