/*
 * Works on the entries of one directory through its open descriptor, so a change to the path that
 * led there does not redirect later calls. Each method that takes a name first checks that it is a
 * single path element, then passes it with the descriptor to the system. Folders and files opened
 * this way own descriptors of their own. The stored path serves for error messages and for the
 * paths of the results, not for finding entries.
 */
#include "platform/open_folder.hpp"

#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plain_file_linux.hpp"

namespace tarnwick::platform {

namespace {

// O_NOFOLLOW together with O_DIRECTORY makes the open fail on a link or on anything else that is
// no folder.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Error errno_error(int value, const std::filesystem::path& path) {
  return Error::system(std::error_code(value, std::generic_category()), path.string());
}

// One path element: no separator, not empty, not "." or "..".
bool is_single_name(std::string_view name) {
  // "a/b" or ".." would lead out of this folder's own entries, and a NUL would cut the name short
  // in c_str(), so that "a\0b" would reach "a".
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

} // namespace

Result<OpenFolder> OpenFolder::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), folder_flags);
  if (fd < 0) return fail(errno_error(errno, path));
  return OpenFolder(fd, path);
}

Result<OpenFolder> OpenFolder::folder(std::string_view name) const {
  // Built before the name is checked, so that the error can show it.
  const std::filesystem::path shown = path_ / std::string(name);
  if (!is_single_name(name)) return fail(errno_error(EINVAL, shown));
  const std::string text(name);
  // An existing entry is no failure yet, whatever its kind; the open below decides whether it is a
  // folder.
  if (::mkdirat(fd_.get(), text.c_str(), 0777) != 0 && errno != EEXIST)
    return fail(errno_error(errno, shown));
  const int fd = ::openat(fd_.get(), text.c_str(), folder_flags);
  if (fd < 0) return fail(errno_error(errno, shown));
  return OpenFolder(fd, shown);
}

Result<NewFile> OpenFolder::create_file(std::string_view name, FileMode mode) const {
  const std::filesystem::path shown = path_ / std::string(name);
  if (!is_single_name(name)) return fail(errno_error(EINVAL, shown));
  const mode_t bits = mode == FileMode::executable ? 0777 : 0666;
  // O_EXCL makes the call fail if the name exists, so nothing is truncated or reused. The
  // process's umask still cuts the bits: 0666 under umask 022 gives 0644.
  const int fd = ::openat(fd_.get(), std::string(name).c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
  if (fd < 0) return fail(errno_error(errno, shown));
  return NewFile(fd, shown);
}

Result<InputFile> OpenFolder::open_file(std::string_view name) const {
  const std::filesystem::path shown = path_ / std::string(name);
  if (!is_single_name(name)) return fail(errno_error(EINVAL, shown));
  const int fd = detail::open_plain_file_at(fd_.get(), std::string(name).c_str());
  if (fd < 0) return fail(errno_error(errno, shown));
  return InputFile(fd, shown);
}

Result<OpenFolder> OpenFolder::new_folder(std::string_view name) const {
  const std::filesystem::path shown = path_ / std::string(name);
  if (!is_single_name(name)) return fail(errno_error(EINVAL, shown));
  const std::string text(name);
  // Unlike in folder(), EEXIST is a failure here, so success means that this call made the folder.
  if (::mkdirat(fd_.get(), text.c_str(), 0777) != 0) return fail(errno_error(errno, shown));
  const int fd = ::openat(fd_.get(), text.c_str(), folder_flags);
  if (fd < 0) return fail(errno_error(errno, shown));
  return OpenFolder(fd, shown);
}

Status OpenFolder::rename(std::string_view from, std::string_view to) const {
  const std::filesystem::path shown = path_ / std::string(to);
  if (!is_single_name(from) || !is_single_name(to)) return fail(errno_error(EINVAL, shown));
  // Both names are resolved in the same descriptor; an existing file `to` is replaced in one step.
  if (::renameat(fd_.get(), std::string(from).c_str(), fd_.get(), std::string(to).c_str()) != 0)
    return fail(errno_error(errno, shown));
  return {};
}

Result<bool> OpenFolder::is_same_file(std::string_view name, const NewFile& file) const {
  const std::filesystem::path shown = path_ / std::string(name);
  if (!is_single_name(name)) return fail(errno_error(EINVAL, shown));
  struct stat entry {};
  // Without AT_SYMLINK_NOFOLLOW a link to the held file would pass as the file itself.
  if (::fstatat(fd_.get(), std::string(name).c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(errno_error(errno, shown));
  struct stat held {};
  // Asked through the descriptor, so the answer belongs to the open file even after it was
  // renamed.
  if (::fstat(file.fd_.get(), &held) != 0) return fail(errno_error(errno, file.path()));
  // One file system's file is known by its device and inode.
  return entry.st_dev == held.st_dev && entry.st_ino == held.st_ino;
}

Status OpenFolder::remove_file(std::string_view name) const {
  const std::filesystem::path shown = path_ / std::string(name);
  if (!is_single_name(name)) return fail(errno_error(EINVAL, shown));
  // With flags 0 a folder is refused; a link is removed itself, not its target.
  if (::unlinkat(fd_.get(), std::string(name).c_str(), 0) != 0) return fail(errno_error(errno, shown));
  return {};
}

Status OpenFolder::sync() const {
  // Covers the entries, such as new or renamed names; the contents of a file need that file's own
  // sync.
  if (::fsync(fd_.get()) != 0) return fail(errno_error(errno, path_));
  return {};
}

} // namespace tarnwick::platform
