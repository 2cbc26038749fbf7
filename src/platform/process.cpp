#include "platform/process.hpp"

#include <utility>

namespace tarnwick::platform {

// Each system closes its own way (close() in its file); moving is the same.
ProcessHandle::~ProcessHandle() { close(); }

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : fd_(std::move(other.fd_)), pid_(std::exchange(other.pid_, 0)),
      own_child_(std::exchange(other.own_child_, false)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::move(other.fd_);
    pid_ = std::exchange(other.pid_, 0);
    own_child_ = std::exchange(other.own_child_, false);
  }
  return *this;
}

} // namespace tarnwick::platform
