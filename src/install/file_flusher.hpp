#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "platform/new_file.hpp"

namespace tarnwick::install {

// Finishes assembled files on threads of their own: flush to the disk,
// close, then compare the digest of what was written with the expected one.
// A thread that fills files hands them over and goes on with the next one
// while the disk catches up; such a thread holds no block. At most
// `max_waiting` files wait at once (each is an open file), so the submitter
// waits when the disk is behind.
class FileFlusher {
public:
  FileFlusher(std::size_t threads, std::size_t max_waiting);
  FileFlusher(const FileFlusher&) = delete;
  FileFlusher& operator=(const FileFlusher&) = delete;
  // Waits for every handed-over file.
  ~FileFlusher();

  // File `index` of the release, written in full; its digest and the one it
  // must have.
  void submit(std::size_t index, platform::NewFile file, std::string digest, std::string expected);

  // Waits until every handed-over file is finished, then gives the failure
  // of the lowest index, if any; an exception a finish ended with is thrown
  // in that place.
  // Whether a file before `index` has failed already, without waiting.
  bool failed_before(std::size_t index);

  struct Failure {
    std::size_t index;
    Error error;
  };
  std::optional<Failure> wait();

private:
  struct Job {
    std::size_t index;
    platform::NewFile file;
    std::string digest;
    std::string expected;
  };
  void run();
  void finish(Job& job);

  std::size_t max_waiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::size_t busy_ = 0;
  bool closing_ = false;
  std::optional<std::size_t> first_index_;
  std::optional<Error> first_error_;
  std::exception_ptr first_exception_;
  std::vector<std::jthread> threads_;
};

} // namespace tarnwick::install
