#include "install/file_flusher.hpp"

#include <system_error>

namespace tarnwick::install {

FileFlusher::FileFlusher(std::size_t threads, std::size_t max_waiting) : max_waiting_(max_waiting) {
  // Without threads of its own every file is finished by its submitter.
  try {
    for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { run(); });
  } catch (const std::system_error&) {}
}

FileFlusher::~FileFlusher() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  // Threads finish what is queued before they end.
  threads_.clear();
}

void FileFlusher::submit(std::size_t index, platform::NewFile file, std::string digest,
                         std::string expected) {
  Job job{index, std::move(file), std::move(digest), std::move(expected)};
  if (threads_.empty()) {
    finish(job);
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < max_waiting_; });
  queue_.push_back(std::move(job));
  lock.unlock();
  changed_.notify_all();
}

void FileFlusher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return; // closing and nothing left
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    changed_.notify_all(); // room for a submitter
    finish(job);
    lock.lock();
    --busy_;
    changed_.notify_all();
  }
}

void FileFlusher::finish(Job& job) {
  Status status;
  std::exception_ptr exception;
  try {
    status = job.file.sync().and_then([&] { return job.file.close(); }).and_then([&]() -> Status {
      if (job.digest != job.expected) return fail("Die Datei stimmt nicht mit der Freigabe überein.");
      return {};
    });
  } catch (...) {
    exception = std::current_exception();
  }
  if (status && !exception) return;
  std::lock_guard lock(mutex_);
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
  changed_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
  if (!first_index_) return std::nullopt;
  if (first_exception_) std::rethrow_exception(first_exception_);
  return Failure{*first_index_, *first_error_};
}

} // namespace tarnwick::install
