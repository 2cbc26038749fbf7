/*
 * Keeps a stop wish in one atomic byte that a running operation can poll; relaxed order is enough
 * because the byte announces no other data.
 */
#include "install/stop_request.hpp"

namespace tarnwick::install {

void request_stop(StopRequest& request, bool cancel) {
  // With cancel this stores 1 + 1 = 2 (stop_cancel), without it 1 (stop_pause).
  request.store(static_cast<std::uint8_t>(1 + (cancel ? 1 : 0)), std::memory_order_relaxed);
}

void clear_stop(StopRequest& request) { request.store(stop_none, std::memory_order_relaxed); }

bool stop_requested(const StopRequest& request) {
  return request.load(std::memory_order_relaxed) != stop_none;
}

Status check_pause_cancel(const StopRequest& request) {
  switch (request.load(std::memory_order_relaxed)) {
  case stop_none: return {};
  case stop_pause: return fail("Download pausiert.");
  default: return fail("Download abgebrochen.");
  }
}

} // namespace tarnwick::install
