#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "platform/new_file.hpp"

namespace tarnwick::install {

// Finishes assembled files without threads of its own: a handed-over file's
// flush to the disk runs in the background while the threads that fill files
// go on; those threads finish flushed files (close, then compare the digest
// of what was written with the expected one) when they poll between blocks.
// At most `max_waiting` files wait at once (each is an open file), so a
// submitter finishes the oldest itself when the disk is behind.
class FileFlusher {
public:
  explicit FileFlusher(std::size_t max_waiting);
  FileFlusher(const FileFlusher&) = delete;
  FileFlusher& operator=(const FileFlusher&) = delete;
  // Files still waiting are closed after their flush, unchecked.
  ~FileFlusher() = default;

  // File `index` of the release, written in full; its digest and the one it
  // must have. Starts the file's flush and returns, or first finishes the
  // oldest waiting file when `max_waiting` already wait.
  void submit(std::size_t index, platform::NewFile file, std::string digest, std::string expected);

  // Finishes the waiting files whose flush has ended; never waits for the
  // disk, and returns at once while another thread polls.
  void poll();

  // Whether a file before `index` has failed already, without waiting.
  bool failed_before(std::size_t index);

  // Finishes every handed-over file, waiting for their flushes, then gives
  // the failure of the lowest index, if any; an exception a finish ended
  // with is thrown in that place.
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
  // Finishes jobs taken out of the list; busy_ counted them.
  void finish_taken(std::vector<Job>& jobs);
  void finish(Job& job);

  std::size_t max_waiting_;
  std::mutex mutex_;
  std::condition_variable finished_;
  // Started flushes, oldest first.
  std::deque<Job> waiting_;
  // Jobs taken out of the list and not yet finished.
  std::size_t busy_ = 0;
  // Only one thread polls at a time; the others fill on.
  std::mutex polling_;
  std::optional<std::size_t> first_index_;
  std::optional<Error> first_error_;
  std::exception_ptr first_exception_;
};

} // namespace tarnwick::install
