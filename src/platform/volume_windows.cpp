/*
 * Asks for the free space at the folder and climbs parent by parent while Windows reports the path
 * as not found.
 */
#include "platform/volume.hpp"

#include "platform/windows_detail.hpp"

namespace tarnwick::platform {

Result<std::uint64_t> free_space_bytes(const std::filesystem::path& folder) {
  // One check is enough, since each parent tried later is a leading part of this path.
  TRY(detail::system_path(folder));
  std::filesystem::path at = folder;
  for (;;) {
    ULARGE_INTEGER available{};
    if (::GetDiskFreeSpaceExW(at.c_str(), &available, nullptr, nullptr)) return available.QuadPart;
    // Read at once, before another call can replace it.
    const DWORD error = ::GetLastError();
    std::filesystem::path up = at.parent_path();
    if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) || up.empty() || up == at)
      return fail(detail::win32_error(error, detail::shown(at)));
    at = std::move(up);
  }
}

} // namespace tarnwick::platform
