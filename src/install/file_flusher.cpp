/*
 * Closes and checks fully written files once their background flush ends, borrowing the threads
 * that submit and poll. A job moves from the waiting list into a local vector, and busy_ rises
 * under the same lock, so wait() finds it in one place or the other. Syncing, closing and
 * comparing run without mutex_ held, and of several failures the one with the lowest index is
 * kept.
 */
#include "install/file_flusher.hpp"

#include <utility>

namespace tarnwick::install {

// A limit of 0 becomes 1; with 0, submit would take the front of an empty list.
FileFlusher::FileFlusher(std::size_t max_waiting) : max_waiting_(max_waiting == 0 ? 1 : max_waiting) {}

void FileFlusher::submit(std::size_t index, platform::NewFile file, std::string digest,
                         std::string expected) {
  file.start_sync();
  Job job{index, std::move(file), std::move(digest), std::move(expected)};
  std::unique_lock lock(mutex_);
  while (waiting_.size() >= max_waiting_) {
    // The disk is behind: finish the oldest file here, waiting for its flush.
    std::vector<Job> oldest;
    oldest.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
    // Counted before the lock is released, or wait() could see no work while this file is
    // unfinished.
    ++busy_;
    lock.unlock();
    finish_taken(oldest);
    lock.lock();
  }
  waiting_.push_back(std::move(job));
}

void FileFlusher::poll() {
  std::unique_lock polling(polling_, std::try_to_lock);
  if (!polling.owns_lock()) return;
  std::vector<Job> flushed;
  {
    std::lock_guard lock(mutex_);
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->file.started_sync_finished()) {
        flushed.push_back(std::move(*it));
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
    busy_ += flushed.size();
  }
  finish_taken(flushed);
}

void FileFlusher::finish_taken(std::vector<Job>& jobs) {
  for (Job& job : jobs) finish(job);
  {
    std::lock_guard lock(mutex_);
    busy_ -= jobs.size();
  }
  finished_.notify_all();
  jobs.clear();
}

void FileFlusher::finish(Job& job) {
  Status status;
  std::exception_ptr exception;
  try {
    // A failed sync or close skips the steps after it, so its error is reported instead of a
    // digest mismatch.
    status = job.file.sync().and_then([&] { return job.file.close(); }).and_then([&]() -> Status {
      if (job.digest != job.expected) return fail("Die Datei stimmt nicht mit der Freigabe überein.");
      return {};
    });
  } catch (...) {
    exception = std::current_exception();
  }
  if (status && !exception) return;
  std::lock_guard lock(mutex_);
  // Failures arrive in any order: after index 7, a failure at 3 replaces it and one at 9 is
  // dropped.
  if (first_index_ && *first_index_ < job.index) return;
  first_index_ = job.index;
  first_exception_ = exception;
  if (exception)
    first_error_.reset();
  else
    first_error_ = std::move(status).error();
}

bool FileFlusher::failed_before(std::size_t index) {
  std::lock_guard lock(mutex_);
  return first_index_ && *first_index_ < index;
}

std::optional<FileFlusher::Failure> FileFlusher::wait() {
  std::unique_lock lock(mutex_);
  while (!waiting_.empty()) {
    std::vector<Job> rest;
    rest.reserve(waiting_.size());
    for (Job& job : waiting_) rest.push_back(std::move(job));
    waiting_.clear();
    busy_ += rest.size();
    lock.unlock();
    finish_taken(rest);
    lock.lock();
  }
  finished_.wait(lock, [this] { return busy_ == 0; });
  if (!first_index_) return std::nullopt;
  if (first_exception_) std::rethrow_exception(first_exception_);
  return Failure{*first_index_, *first_error_};
}

} // namespace tarnwick::install
