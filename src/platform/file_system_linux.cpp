#include "platform/file_system.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/native_handle.hpp"
#include "platform/plain_file_linux.hpp"
#include <fmt/format.h>

namespace tarnwick::platform {

namespace fs = std::filesystem;

namespace {

Error errno_error(const fs::path& path) { return Error::from_errno(errno, path.string()); }

// The system would act on the path cut at the NUL, not on the one that was
// checked, so such a path is refused as invalid.
bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

// devtmpfs reports the tmpfs magic number, so the mount table tells them
// apart by the device number of the file system.
bool is_devtmpfs(dev_t device) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  const std::string id = fmt::format("{}:{}", major(device), minor(device));
  while (std::getline(table, line)) {
    // mount-id parent-id major:minor root mount-point options ... - fstype source options
    std::size_t a = line.find(' ');
    if (a == std::string::npos) continue;
    std::size_t b = line.find(' ', a + 1);
    if (b == std::string::npos) continue;
    std::size_t c = line.find(' ', b + 1);
    if (c == std::string::npos || line.compare(b + 1, c - b - 1, id) != 0) continue;
    std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::size_t start = dash + 3;
    std::size_t end = line.find(' ', start);
    if (line.compare(start, end == std::string::npos ? std::string::npos : end - start, "devtmpfs") == 0)
      return true;
  }
  return false;
}

FileSystemKind kind_of(const struct statfs& info, const fs::path& at) {
  switch (static_cast<unsigned long>(info.f_type)) {
  case NFS_SUPER_MAGIC:
  case SMB_SUPER_MAGIC:
  case CIFS_SUPER_MAGIC:
  case SMB2_SUPER_MAGIC:
  case AFS_SUPER_MAGIC:
  case AFS_FS_MAGIC:
  case CODA_SUPER_MAGIC:
  case NCP_SUPER_MAGIC:
  case V9FS_MAGIC:
  case CEPH_SUPER_MAGIC: return FileSystemKind::network;
  case PROC_SUPER_MAGIC: return FileSystemKind::proc;
  case SYSFS_MAGIC: return FileSystemKind::sys;
  case DEVPTS_SUPER_MAGIC: return FileSystemKind::device;
  case TMPFS_MAGIC: {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0 && is_devtmpfs(st.st_dev)) return FileSystemKind::device;
    return FileSystemKind::local;
  }
  default: return FileSystemKind::local;
  }
}

} // namespace

Result<FileSystemKind> file_system_kind(const fs::path& path) {
  if (has_nul(path)) return fail(Error::from_errno(EINVAL, path.string()));
  fs::path at = path;
  for (;;) {
    struct statfs info {};
    if (::statfs(at.c_str(), &info) == 0) return kind_of(info, at);
    int err = errno;
    fs::path up = at.parent_path();
    if ((err != ENOENT && err != ENOTDIR) || up.empty() || up == at)
      return fail(Error::from_errno(err, at.string()));
    at = std::move(up);
  }
}

Result<EntryKind> entry_kind(const fs::path& path) {
  if (has_nul(path)) return fail(Error::from_errno(EINVAL, path.string()));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryKind::missing;
    return fail(errno_error(path));
  }
  if (S_ISLNK(st.st_mode)) return EntryKind::link;
  if (S_ISDIR(st.st_mode)) return EntryKind::directory;
  if (S_ISREG(st.st_mode)) return EntryKind::file;
  return EntryKind::other;
}

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

Result<std::vector<std::string>> read_names(DIR* dir, const fs::path& folder) {
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return fail(errno_error(folder));
      return names;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
}

// Removes everything inside the open folder `dir_fd`, never following links.
Status clear_folder_at(int dir_fd, const fs::path& shown) {
  int fd = ::dup(dir_fd);
  if (fd < 0) return fail(errno_error(shown));
  DirPtr dir(::fdopendir(fd));
  if (!dir) {
    Error e = errno_error(shown);
    ::close(fd);
    return fail(std::move(e));
  }
  auto names = TRY(read_names(dir.get(), shown));
  for (const auto& name : names) {
    fs::path child = shown / name;
    if (::unlinkat(dir_fd, name.c_str(), 0) == 0) continue;
    if (errno == ENOENT) continue;
    if (errno != EISDIR && errno != EPERM) return fail(errno_error(child));
    int sub = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return fail(errno_error(child));
    OwnedHandle sub_fd(sub);
    TRY(clear_folder_at(sub_fd.get(), child));
    if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      return fail(errno_error(child));
  }
  return {};
}

} // namespace

Result<std::vector<std::string>> list_folder(const fs::path& folder) {
  DirPtr dir(::opendir(folder.c_str()));
  if (!dir) return fail(errno_error(folder));
  return read_names(dir.get(), folder);
}

Status create_folders(const fs::path& folder, FolderAccess access) {
  if (access == FolderAccess::owner_only) {
    if (has_nul(folder)) return fail(Error::from_errno(EINVAL, folder.string()));
    // Level by level, so that each missing one gets the owner's mode.
    fs::path level;
    for (const fs::path& part : folder) {
      level /= part;
      struct stat info {};
      if (::stat(level.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return fail(Error::from_errno(ENOTDIR, level.string()));
        continue;
      }
      if (errno != ENOENT) return fail(errno_error(level));
      if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_error(level));
    }
    return {};
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(Error::system(ec, folder.string()));
  return {};
}

Status create_new_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0777) != 0) return fail(errno_error(folder));
  return {};
}

Status remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(errno_error(path));
  return {};
}

Status remove_empty_folder(const fs::path& folder) {
  if (::rmdir(folder.c_str()) != 0) return fail(errno_error(folder));
  return {};
}

Status remove_tree(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno_error(folder));
  OwnedHandle dir(fd);
  TRY(clear_folder_at(dir.get(), folder));
  return remove_empty_folder(folder);
}

Result<fs::path> canonical_path(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return fail(Error::system(ec, path.string()));
  return out;
}

} // namespace tarnwick::platform
