/*
 * Reads a file through a descriptor with plain system calls and no buffer of its own. The
 * descriptor's file position is the shared state: seek sets it, read moves it on, and read_exact
 * calls read until its buffer is full. Failures carry the errno value and the path.
 */
#include "platform/input_file.hpp"

#include <cerrno>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plain_file_linux.hpp"

namespace tarnwick::platform {

namespace {
Error errno_error(int value, const std::filesystem::path& path) {
  return Error::system(std::error_code(value, std::generic_category()), path.string());
}
} // namespace

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  const int fd = detail::open_plain_file(path);
  if (fd < 0) return fail(errno_error(errno, path));
  return InputFile(fd, path);
}

Result<std::uint64_t> InputFile::length() {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) return fail(errno_error(errno, path_));
  return static_cast<std::uint64_t>(info.st_size);
}

Status InputFile::seek(std::uint64_t offset) {
  static_assert(sizeof(off_t) >= 8, "file offsets are 64-bit");
  // A larger offset would turn negative in the cast below.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return fail(errno_error(EINVAL, path_));
  if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return fail(errno_error(errno, path_));
  return {};
}

Result<std::size_t> InputFile::read(std::span<char> buffer) {
  std::size_t have = 0;
  while (have < buffer.size()) {
    const ssize_t n = ::read(fd_.get(), buffer.data() + have, buffer.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue; // a signal arrived; nothing was read
      // The error is dropped here; the position stands after the delivered bytes, so the next call
      // meets the failure itself.
      if (have > 0) return have;
      return fail(errno_error(errno, path_));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  return have;
}

Status InputFile::read_exact(std::span<char> buffer) {
  std::size_t have = 0;
  while (have < buffer.size()) {
    const std::size_t n = TRY(read(buffer.subspan(have)));
    // The buffer passed is never empty here, so 0 means the end: with 10 bytes wanted and 6 left,
    // the first round gives 6, the second 0.
    if (n == 0) return fail(errno_error(ENODATA, path_));
    have += n;
  }
  return {};
}

} // namespace tarnwick::platform
