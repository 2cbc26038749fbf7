#include "shell/job_pool.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tarnwick::shell {

namespace {
// Enough for several news calls beside one operation and the quick busy
// refusals of others.
constexpr int max_workers = 16;

struct Job {
  std::function<void()> body;
  std::function<void()> on_abnormal;
};
} // namespace

JobPool::JobPool() {
  GError* error = nullptr;
  pool_ = g_thread_pool_new(&JobPool::work, this, max_workers, FALSE, &error);
  if (pool_ == nullptr) {
    std::fprintf(stderr, "unable to create the worker pool: %s\n", error != nullptr ? error->message : "");
    std::abort();
  }
}

JobPool::~JobPool() {
  // Waits for running jobs; the program only destroys an idle pool.
  g_thread_pool_free(pool_, FALSE, TRUE);
}

void JobPool::run(std::function<void()> job, std::function<void()> on_abnormal) {
  ++busy_;
  g_thread_pool_push(pool_, new Job{std::move(job), std::move(on_abnormal)}, nullptr);
}

void JobPool::work(gpointer data, gpointer self) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  try {
    job->body();
  } catch (...) {
    try {
      job->on_abnormal();
    } catch (...) {
      // The call stays unanswered; nothing may cross into GLib.
    }
  }
  job.reset();
  --static_cast<JobPool*>(self)->busy_;
}

} // namespace tarnwick::shell
