#include "platform/open_folder.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/windows_detail.hpp"

#include <winternl.h>

namespace tarnwick::platform {

using detail::last_error;
using detail::shown;
using detail::win32_error;

namespace {

constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK folder_access =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Not in every header set.
constexpr ULONG directory_file = 0x00000001;     // FILE_DIRECTORY_FILE
constexpr ULONG non_directory_file = 0x00000040; // FILE_NON_DIRECTORY_FILE
constexpr ULONG backup_intent = 0x00004000;      // FILE_OPEN_FOR_BACKUP_INTENT

// One entry of the folder held open: the name is looked up relative to its
// handle, never through a path that may have changed meanwhile, and a link
// of that name is opened itself, not followed.
Result<OwnedHandle> create_relative(HANDLE folder, std::wstring_view name,
                                    const std::filesystem::path& shown_path, ACCESS_MASK access,
                                    ULONG disposition, ULONG options) {
  if (!detail::is_single_name(name)) return fail(win32_error(ERROR_INVALID_NAME, shown(shown_path)));
  UNICODE_STRING text{};
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status = ::NtCreateFile(
      &handle, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share_all, disposition,
      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) return fail(win32_error(::RtlNtStatusToDosError(status), shown(shown_path)));
  return OwnedHandle(handle);
}

Result<std::wstring> wide_name(std::string_view name, const std::filesystem::path& folder) {
  auto wide = detail::to_utf16(name);
  if (!wide) return fail(win32_error(ERROR_INVALID_NAME, shown(folder)));
  return std::move(*wide);
}

// A folder and no link.
Status require_folder(HANDLE handle, const std::filesystem::path& shown_path) {
  const detail::EntryInfo info = TRY(detail::entry_info(handle, shown_path));
  if ((info.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return fail(win32_error(ERROR_CANT_ACCESS_FILE, shown(shown_path)));
  if ((info.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return fail(win32_error(ERROR_DIRECTORY, shown(shown_path)));
  return {};
}

} // namespace

Result<OwnedHandle> detail::open_relative(HANDLE folder, std::wstring_view name,
                                          const std::filesystem::path& shown_path, ACCESS_MASK access,
                                          ULONG options) {
  return create_relative(folder, name, shown_path, access, FILE_OPEN, options);
}

Result<OpenFolder> OpenFolder::open(const std::filesystem::path& path) {
  const wchar_t* name = TRY(detail::system_path(path));
  OwnedHandle folder(::CreateFileW(name, folder_access, share_all, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) return fail(last_error(shown(path)));
  TRY(require_folder(folder.get(), path));
  return OpenFolder(folder.release(), path);
}

Result<OpenFolder> OpenFolder::folder(std::string_view name) const {
  const std::wstring wide = TRY(wide_name(name, path_));
  const std::filesystem::path shown_path = path_ / wide;
  OwnedHandle folder = TRY(create_relative(fd_.get(), wide, shown_path, folder_access, FILE_OPEN_IF,
                                           directory_file | backup_intent));
  TRY(require_folder(folder.get(), shown_path));
  return OpenFolder(folder.release(), shown_path);
}

Result<NewFile> OpenFolder::create_file(std::string_view name, FileMode) const {
  const std::wstring wide = TRY(wide_name(name, path_));
  const std::filesystem::path shown_path = path_ / wide;
  OwnedHandle file =
      TRY(create_relative(fd_.get(), wide, shown_path, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE,
                          FILE_CREATE, non_directory_file));
  return NewFile::made(std::move(file), shown_path);
}

Result<OpenFolder> OpenFolder::new_folder(std::string_view name) const {
  const std::wstring wide = TRY(wide_name(name, path_));
  const std::filesystem::path shown_path = path_ / wide;
  OwnedHandle folder = TRY(create_relative(fd_.get(), wide, shown_path, folder_access, FILE_CREATE,
                                           directory_file | backup_intent));
  return OpenFolder(folder.release(), shown_path);
}

Result<InputFile> OpenFolder::open_file(std::string_view name) const {
  const std::wstring wide = TRY(wide_name(name, path_));
  const std::filesystem::path shown_path = path_ / wide;
  OwnedHandle file =
      TRY(create_relative(fd_.get(), wide, shown_path, GENERIC_READ | SYNCHRONIZE, FILE_OPEN, 0));
  TRY(detail::require_plain_file(file.get(), shown_path));
  return InputFile(file.release(), shown_path);
}

Status OpenFolder::rename(std::string_view from, std::string_view to) const {
  const std::wstring source = TRY(wide_name(from, path_));
  const std::wstring target = TRY(wide_name(to, path_));
  const std::filesystem::path shown_path = path_ / target;
  if (!detail::is_single_name(target)) return fail(win32_error(ERROR_INVALID_NAME, shown(shown_path)));
  OwnedHandle entry =
      TRY(create_relative(fd_.get(), source, path_ / source, DELETE | SYNCHRONIZE, FILE_OPEN, 0));
  // FILE_RENAME_INFORMATION (laid out as FILE_RENAME_INFO) ends in the
  // name, whose length it gives in bytes; the new name is looked up
  // relative to this folder's handle.
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = fd_.get();
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, target.data(), name_bytes);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = ::NtSetInformationFile(entry.get(), &io, info, static_cast<ULONG>(buffer.size()),
                                                 FileRenameInformation);
  if (status < 0) return fail(win32_error(::RtlNtStatusToDosError(status), shown(shown_path)));
  return {};
}

Result<bool> OpenFolder::is_same_file(std::string_view name, const NewFile& file) const {
  const std::wstring wide = TRY(wide_name(name, path_));
  const std::filesystem::path shown_path = path_ / wide;
  // The entry itself, a link of that name included, not what it points at.
  OwnedHandle entry =
      TRY(create_relative(fd_.get(), wide, shown_path, FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_OPEN, 0));
  FILE_ID_INFO named{};
  if (!::GetFileInformationByHandleEx(entry.get(), FileIdInfo, &named, sizeof named))
    return fail(last_error(shown(shown_path)));
  if (!file.fd_) return fail(win32_error(ERROR_INVALID_HANDLE, shown(file.path())));
  FILE_ID_INFO held{};
  if (!::GetFileInformationByHandleEx(file.fd_.get(), FileIdInfo, &held, sizeof held))
    return fail(last_error(shown(file.path())));
  // A file is known by its volume (as read when it was made) and its id on
  // that volume (128 bits: the 64-bit index of the older call is not unique
  // on every file system).
  return named.VolumeSerialNumber == file.volume_serial_ &&
         std::memcmp(&named.FileId, &held.FileId, sizeof named.FileId) == 0;
}

Status OpenFolder::remove_file(std::string_view name) const {
  const std::wstring wide = TRY(wide_name(name, path_));
  const std::filesystem::path shown_path = path_ / wide;
  OwnedHandle entry = TRY(create_relative(fd_.get(), wide, shown_path,
                                          DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_OPEN, 0));
  const detail::EntryInfo kind = TRY(detail::entry_info(entry.get(), shown_path));
  // A folder is not removed here; a link to one is an entry like a file.
  if ((kind.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (kind.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return fail(win32_error(ERROR_ACCESS_DENIED, shown(shown_path)));
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof disposition))
    return fail(last_error(shown(shown_path)));
  return {};
}

Status OpenFolder::sync() const {
  // NTFS logs renames in its journal; nothing to flush for the folder.
  if (!fd_) return fail(win32_error(ERROR_INVALID_HANDLE, shown(path_)));
  return {};
}

} // namespace tarnwick::platform
