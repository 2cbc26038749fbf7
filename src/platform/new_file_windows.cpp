#include "platform/new_file.hpp"

#include <algorithm>
#include <utility>

#include "platform/windows_detail.hpp"

namespace tarnwick::platform {

using detail::last_error;
using detail::shown;

// Windows has no flush that runs on its own while the caller goes on:
// start_sync does nothing and sync() flushes the whole file.

Result<NewFile> NewFile::create(const std::filesystem::path& path, FileMode) {
  const wchar_t* name = TRY(detail::system_path(path));
  // CREATE_NEW fails for any existing entry of the name, a link included.
  // Others may read it, and it may be renamed or removed while open; read
  // access lets what was written be checked through this same handle.
  OwnedHandle file(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return fail(last_error(shown(path)));
  return made(std::move(file), path);
}

Result<NewFile> NewFile::made(OwnedHandle file, std::filesystem::path path) {
  FILE_ID_INFO identity{};
  if (!::GetFileInformationByHandleEx(file.get(), FileIdInfo, &identity, sizeof identity))
    return fail(last_error(shown(path)));
  NewFile created(file.release(), std::move(path));
  created.volume_serial_ = identity.VolumeSerialNumber;
  return created;
}

void NewFile::start_sync() {}

bool NewFile::started_sync_finished() { return true; }

Status NewFile::wait_for_started_sync() { return {}; }

Status NewFile::write_all(std::string_view bytes) {
  if (!fd_) return fail(detail::win32_error(ERROR_INVALID_HANDLE, shown(path_)));
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(fd_.get(), bytes.data(), want, &written, nullptr)) return fail(last_error(shown(path_)));
    bytes.remove_prefix(written);
  }
  return {};
}

Status NewFile::sync() {
  if (!fd_) return fail(detail::win32_error(ERROR_INVALID_HANDLE, shown(path_)));
  if (!::FlushFileBuffers(fd_.get())) return fail(last_error(shown(path_)));
  return {};
}

Status NewFile::close() {
  HANDLE handle = fd_.release();
  if (handle != no_native_handle && !::CloseHandle(handle)) return fail(last_error(shown(path_)));
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  const wchar_t* source = TRY(detail::system_path(from));
  const wchar_t* target = TRY(detail::system_path(to));
  if (!::MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING)) return fail(last_error(shown(to)));
  return {};
}

Status sync_folder(const std::filesystem::path& folder) {
  // NTFS logs a rename in its journal itself; the folder only has to be
  // there, as it has to be where a folder is flushed.
  const wchar_t* name = TRY(detail::system_path(folder));
  const DWORD attributes = ::GetFileAttributesW(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(last_error(shown(folder)));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return fail(detail::win32_error(ERROR_DIRECTORY, shown(folder)));
  return {};
}

} // namespace tarnwick::platform
