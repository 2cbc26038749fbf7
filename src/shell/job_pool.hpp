#pragma once

// The blocking worker pool that runs `perform` and `news`: a GLib thread
// pool. An exception escaping a job ends there and runs the job's
// on_abnormal instead, so the main loop never sees it.

#include <atomic>

#include <glib.h>

#include "launcher/router.hpp"

namespace tarnwick::shell {

class JobPool final : public launcher::JobRunner {
public:
  JobPool();
  ~JobPool() override;
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  void run(std::function<void()> job, std::function<void()> on_abnormal) override;
  // Jobs queued or running.
  int busy() const { return busy_.load(); }

private:
  static void work(gpointer data, gpointer self);
  GThreadPool* pool_ = nullptr;
  std::atomic<int> busy_{0};
};

} // namespace tarnwick::shell
