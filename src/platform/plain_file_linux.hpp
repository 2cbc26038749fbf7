#pragma once

// Opening a file for reading that must be a plain file at the moment it is
// opened: a link in the last component is refused, and a pipe or device
// that replaced the file after an earlier check neither blocks the open
// nor passes it.

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::platform::detail {

// The descriptor of `name` in the open folder `folder` (AT_FDCWD: a path),
// or -1 with errno set (EINVAL for an entry that is no plain file).
inline int open_plain_file_at(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info {};
  int failure = 0;
  if (::fstat(fd, &info) != 0)
    failure = errno;
  else if (!S_ISREG(info.st_mode))
    failure = EINVAL;
  else if (const int flags = ::fcntl(fd, F_GETFL);
           flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    failure = errno;
  if (failure != 0) {
    ::close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

inline int open_plain_file(const std::filesystem::path& path) {
  return open_plain_file_at(AT_FDCWD, path.c_str());
}

} // namespace tarnwick::platform::detail
