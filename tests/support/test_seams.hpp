#pragma once

// The seams a test world hands down: the system's own, with the clock the
// test sets in place of the wall clock.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/seams.hpp"

namespace tarnwick::test {

inline platform::Seams seams_with_clock(std::shared_ptr<std::atomic<std::uint64_t>> clock) {
  platform::Seams seams = platform::system_seams();
  seams.now = [clock = std::move(clock)] { return clock->load(); };
  return seams;
}

} // namespace tarnwick::test
