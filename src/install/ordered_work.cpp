#include "install/ordered_work.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tarnwick::install {

Status run_in_release_order(std::size_t count, std::size_t threads,
                            const std::function<Status(std::size_t)>& task) {
  threads = std::min(count, threads);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) TRY(task(i));
    return {};
  }
  std::vector<std::optional<Error>> errors(count);
  std::vector<std::exception_ptr> exceptions(count);
  std::atomic<std::size_t> next{0};
  // Lowest index that failed so far; indices after it are not started.
  std::atomic<std::size_t> first_failed{count};
  auto worker = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count || i > first_failed.load(std::memory_order_relaxed)) return;
      try {
        auto status = task(i);
        if (status) continue;
        errors[i] = std::move(status).error();
      } catch (...) {
        exceptions[i] = std::current_exception();
      }
      std::size_t seen = first_failed.load(std::memory_order_relaxed);
      while (i < seen && !first_failed.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {}
    }
  };
  {
    // A helper thread that cannot start only leaves more work to the others.
    std::vector<std::jthread> pool;
    try {
      for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    } catch (const std::system_error&) {}
    worker();
  }
  // Every index before the first failure has run.
  for (std::size_t i = 0; i < count; ++i) {
    if (exceptions[i]) std::rethrow_exception(exceptions[i]);
    if (errors[i]) return fail(std::move(*errors[i]));
  }
  return {};
}

} // namespace tarnwick::install
