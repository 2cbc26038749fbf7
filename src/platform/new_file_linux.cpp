#include "platform/new_file.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/aio_abi.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarnwick::platform {

namespace {
Error errno_error(const std::filesystem::path& path) { return Error::from_errno(errno, path.string()); }

// Background flushes go through the kernel's asynchronous I/O (an fsync
// request, run by the kernel while the caller goes on). A context holds one
// request; contexts are kept for reuse, because tearing one down waits for
// the kernel's grace period and costs more than a flush.
class FlushContexts {
public:
  // A free context, or 0 when the system gives none.
  aio_context_t take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        aio_context_t c = idle_.back();
        idle_.pop_back();
        return c;
      }
    }
    aio_context_t c = 0;
    if (::syscall(SYS_io_setup, 1, &c) != 0) return 0;
    return c;
  }

  // Gives back a context whose request has completed.
  void give_back(aio_context_t c) {
    constexpr std::size_t max_idle = 64;
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < max_idle) {
        idle_.push_back(c);
        return;
      }
    }
    ::syscall(SYS_io_destroy, c);
  }

private:
  std::mutex mutex_;
  std::vector<aio_context_t> idle_;
};

// Never destroyed: contexts left at exit go with the process.
FlushContexts& flush_contexts() {
  static auto* contexts = new FlushContexts;
  return *contexts;
}

} // namespace

Result<NewFile> NewFile::create(const std::filesystem::path& path, FileMode mode) {
  mode_t bits = mode == FileMode::executable ? 0777 : 0666;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
  if (fd < 0) return fail(errno_error(path));
  return NewFile(fd, path);
}

void NewFile::start_sync() {
  // An earlier flush's failure stays for sync() to report.
  if (!fd_ || started_sync_ != 0 || sync_outcome_ > 0) return;
  sync_outcome_ = -1;
  const aio_context_t context = flush_contexts().take();
  if (context == 0) return;
  iocb request{};
  request.aio_fildes = static_cast<std::uint32_t>(fd_.get());
  request.aio_lio_opcode = IOCB_CMD_FSYNC;
  iocb* requests[1] = {&request};
  // A file system without background flushes refuses the request; sync()
  // then flushes in the foreground.
  if (::syscall(SYS_io_submit, context, 1, requests) != 1) {
    flush_contexts().give_back(context);
    return;
  }
  started_sync_ = context;
}

bool NewFile::started_sync_finished() {
  if (started_sync_ == 0) return true;
  io_event event{};
  timespec now{};
  const long got = ::syscall(SYS_io_getevents, started_sync_, 1, 1, &event, &now);
  if (got != 1) return false; // still running, or wait_for_started_sync finds out
  flush_contexts().give_back(std::exchange(started_sync_, 0));
  sync_outcome_ = event.res < 0 ? static_cast<int>(-event.res) : 0;
  return true;
}

Status NewFile::wait_for_started_sync() {
  if (started_sync_ != 0) {
    const aio_context_t context = std::exchange(started_sync_, 0);
    io_event event{};
    long got = 0;
    do {
      got = ::syscall(SYS_io_getevents, context, 1, 1, &event, nullptr);
    } while (got < 0 && errno == EINTR);
    if (got != 1) {
      // The outcome is lost with the context (tearing it down waits for the
      // request); a flush in the foreground gives it again.
      ::syscall(SYS_io_destroy, context);
      if (::fsync(fd_.get()) != 0) return fail(errno_error(path_));
      return {};
    }
    flush_contexts().give_back(context);
    sync_outcome_ = event.res < 0 ? static_cast<int>(-event.res) : 0;
  }
  const int outcome = std::exchange(sync_outcome_, -1);
  if (outcome > 0) return fail(Error::from_errno(outcome, path_.string()));
  return {};
}

Status NewFile::write_all(std::string_view bytes) {
  // What is written after a started flush must be flushed by the next one.
  TRY(wait_for_started_sync());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(path_));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status NewFile::sync() {
  if (started_sync_ != 0 || sync_outcome_ >= 0) return wait_for_started_sync();
  if (::fsync(fd_.get()) != 0) return fail(errno_error(path_));
  return {};
}

Status NewFile::close() {
  (void)wait_for_started_sync();
  int fd = fd_.release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(errno_error(path_));
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Cut at a NUL, the rename would land on another name than the one asked for.
  for (const auto* path : {&from, &to})
    if (path->native().find('\0') != std::string::npos)
      return fail(Error::from_errno(EINVAL, path->string()));
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno_error(to));
  return {};
}

Status sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno_error(folder));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(Error::from_errno(err, folder.string()));
  return {};
}

} // namespace tarnwick::platform
