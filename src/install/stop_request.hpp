#pragma once

#include <atomic>
#include <cstdint>

#include "core/error.hpp"

namespace tarnwick::install {

// Shared between the `stop` command and a running operation without the
// state lock: 0 none, 1 pause, 2 cancel.
using StopRequest = std::atomic<std::uint8_t>;

inline constexpr std::uint8_t stop_none = 0;
inline constexpr std::uint8_t stop_pause = 1;
inline constexpr std::uint8_t stop_cancel = 2;

void request_stop(StopRequest& request, bool cancel);
void clear_stop(StopRequest& request);
bool stop_requested(const StopRequest& request);
// Success when no stop is requested; else "Download pausiert." or
// "Download abgebrochen.".
Status check_pause_cancel(const StopRequest& request);

} // namespace tarnwick::install
