#pragma once

#include <cstddef>
#include <functional>

#include "core/error.hpp"

namespace tarnwick::install {

// Runs task(0) .. task(count - 1) on up to `threads` threads, the caller's
// included. Once an index has failed, no later index is started, and the
// result is the failure of the lowest index: what a run in order would have
// stopped at. An exception from a task is passed on in that same order.
Status run_in_release_order(std::size_t count, std::size_t threads,
                            const std::function<Status(std::size_t)>& task);

} // namespace tarnwick::install
