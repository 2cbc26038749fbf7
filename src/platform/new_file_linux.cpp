#include "platform/new_file.hpp"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::platform {

namespace {
Error errno_error(const std::filesystem::path& path) { return Error::from_errno(errno, path.string()); }
} // namespace

Result<NewFile> NewFile::create(const std::filesystem::path& path, FileMode mode) {
  mode_t bits = mode == FileMode::executable ? 0777 : 0666;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
  if (fd < 0) return fail(errno_error(path));
  return NewFile(fd, path);
}

NewFile::NewFile(NewFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status NewFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(path_));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status NewFile::sync() {
  if (::fsync(fd_) != 0) return fail(errno_error(path_));
  return {};
}

Status NewFile::close() {
  int fd = std::exchange(fd_, -1);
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
