/*
 * Asks for the free space at the folder and climbs to its parent for as long as the path does not
 * exist.
 */
#include "platform/volume.hpp"

#include <cerrno>
#include <sys/statvfs.h>

namespace tarnwick::platform {

Result<std::uint64_t> free_space_bytes(const std::filesystem::path& folder) {
  std::filesystem::path at = folder;
  for (;;) {
    struct statvfs info {};
    if (statvfs(at.c_str(), &info) == 0)
      return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    int err = errno;
    std::filesystem::path up = at.parent_path();
    // The climb ends at the root, whose parent is itself, or at a relative path's first element,
    // whose parent is empty.
    if ((err != ENOENT && err != ENOTDIR) || up.empty() || up == at)
      return fail(Error::from_errno(err, at.string()));
    at = std::move(up);
  }
}

} // namespace tarnwick::platform
