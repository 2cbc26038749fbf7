#pragma once

// Hops between worker threads and the GTK main loop. The shell owns the
// default main context from its creation, so work posted from a worker
// always runs on the main thread.

#include <functional>
#include <future>

#include <glib.h>

namespace tarnwick::shell {

// Runs fn on the main loop; at once when already on the main thread.
void post_to_main(std::function<void()> fn);

bool on_main_thread();

// Runs fn on the main loop and waits for its result.
template <class Fn> auto call_on_main(Fn fn) -> decltype(fn()) {
  using T = decltype(fn());
  if (on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  post_to_main([promise, fn = std::move(fn)]() mutable {
    if constexpr (std::is_void_v<T>) {
      fn();
      promise->set_value();
    } else {
      promise->set_value(fn());
    }
  });
  return future.get();
}

} // namespace tarnwick::shell
