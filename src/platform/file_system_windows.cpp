#include "platform/file_system.hpp"

#include <algorithm>

#include "platform/windows_detail.hpp"

namespace tarnwick::platform {

namespace fs = std::filesystem;
using detail::last_error;
using detail::shown;
using detail::win32_error;

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The entry itself, never what a link points to; `access` 0 reads only
// its attributes.
OwnedHandle open_entry(const wchar_t* path, DWORD access) {
  return OwnedHandle(::CreateFileW(path, access, share_all, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The names in a folder as the system holds them.
Result<std::vector<std::wstring>> wide_names(const fs::path& folder) {
  const fs::path pattern = folder / L"*";
  TRY(detail::system_path(pattern));
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return fail(last_error(shown(folder)));
  std::vector<std::wstring> names;
  for (;;) {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.emplace_back(name);
    if (!::FindNextFileW(search, &entry)) break;
  }
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return fail(win32_error(error, shown(folder)));
  return names;
}

Result<DWORD> own_attributes(const fs::path& path) {
  const wchar_t* name = TRY(detail::system_path(path));
  const DWORD attributes = ::GetFileAttributesW(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(last_error(shown(path)));
  return attributes;
}

Status remove_entry(const fs::path& path, DWORD attributes) {
  // A link to a folder is a folder entry of its own: removing it removes
  // the link, never what it points to.
  const bool folder_entry = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  auto remove = [&] { return folder_entry ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str()); };
  if (remove()) return {};
  DWORD error = ::GetLastError();
  // A read-only file is still ours to remove.
  if (error == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (remove()) return {};
    error = ::GetLastError();
  }
  if (is_missing(error)) return {};
  return fail(win32_error(error, shown(path)));
}

Status clear_folder(const fs::path& folder) {
  for (const std::wstring& name : TRY(wide_names(folder))) {
    const fs::path child = folder / name;
    auto attributes = own_attributes(child);
    if (!attributes) {
      const std::error_code* code = attributes.error().find_system();
      if (code != nullptr && (code->value() == ERROR_FILE_NOT_FOUND || code->value() == ERROR_PATH_NOT_FOUND))
        continue;
      return fail(std::move(attributes).error());
    }
    const bool link = (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) TRY(clear_folder(child));
    TRY(remove_entry(child, *attributes));
  }
  return {};
}

} // namespace

Result<FileSystemKind> file_system_kind(const fs::path& path) {
  const wchar_t* text = TRY(detail::system_path(path));
  const std::wstring_view native = text;
  if (native.starts_with(L"\\\\.\\") || native.starts_with(L"\\\\?\\GLOBALROOT"))
    return FileSystemKind::device;
  fs::path at = path;
  for (;;) {
    if (::GetFileAttributesW(at.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    const DWORD error = ::GetLastError();
    fs::path up = at.parent_path();
    if (!is_missing(error) || up.empty() || up == at) return fail(win32_error(error, shown(at)));
    at = std::move(up);
  }
  std::wstring volume(MAX_PATH + 1, L'\0');
  if (!::GetVolumePathNameW(at.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
    return fail(last_error(shown(at)));
  volume.resize(std::wcslen(volume.c_str()));
  switch (::GetDriveTypeW(volume.c_str())) {
  case DRIVE_REMOTE: return FileSystemKind::network;
  case DRIVE_NO_ROOT_DIR: return fail(win32_error(ERROR_PATH_NOT_FOUND, shown(at)));
  default: return FileSystemKind::local;
  }
}

Result<EntryKind> entry_kind(const fs::path& path) {
  const wchar_t* name = TRY(detail::system_path(path));
  OwnedHandle entry = open_entry(name, FILE_READ_ATTRIBUTES);
  if (!entry) {
    const DWORD error = ::GetLastError();
    if (is_missing(error) || error == ERROR_DIRECTORY) return EntryKind::missing;
    // An entry the system keeps open without sharing (a paging file, say)
    // still shows its attributes.
    const DWORD attributes = ::GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(win32_error(error, shown(path)));
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::directory;
    return EntryKind::file;
  }
  const detail::EntryInfo info = TRY(detail::entry_info(entry.get(), path));
  if ((info.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::link;
  if ((info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::directory;
  if (info.type != FILE_TYPE_DISK) return EntryKind::other;
  return EntryKind::file;
}

Result<std::vector<std::string>> list_folder(const fs::path& folder) {
  std::vector<std::string> names;
  for (const std::wstring& name : TRY(wide_names(folder))) {
    // A name without a UTF-8 form could not be named again by the caller.
    auto text = detail::to_utf8(name);
    if (!text) return fail(win32_error(ERROR_NO_UNICODE_TRANSLATION, shown(folder / name)));
    names.push_back(std::move(*text));
  }
  return names;
}

Status create_folders(const fs::path& folder, FolderAccess) {
  TRY(detail::system_path(folder));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(Error::system(ec, shown(folder)));
  return {};
}

Status create_new_folder(const fs::path& folder) {
  const wchar_t* name = TRY(detail::system_path(folder));
  if (!::CreateDirectoryW(name, nullptr)) return fail(last_error(shown(folder)));
  return {};
}

Status remove_file(const fs::path& path) {
  const DWORD attributes = TRY(own_attributes(path));
  // Only a folder link is removed as a folder; a real folder is refused as
  // DeleteFileW refuses it.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return fail(win32_error(ERROR_ACCESS_DENIED, shown(path)));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (!::RemoveDirectoryW(path.c_str())) return fail(last_error(shown(path)));
    return {};
  }
  if (!::DeleteFileW(path.c_str())) return fail(last_error(shown(path)));
  return {};
}

Status remove_empty_folder(const fs::path& folder) {
  const wchar_t* name = TRY(detail::system_path(folder));
  if (!::RemoveDirectoryW(name)) return fail(last_error(shown(folder)));
  return {};
}

Status remove_tree(const fs::path& folder) {
  const DWORD attributes = TRY(own_attributes(folder));
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return fail(win32_error(ERROR_CANT_ACCESS_FILE, shown(folder)));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(win32_error(ERROR_DIRECTORY, shown(folder)));
  TRY(clear_folder(folder));
  return remove_empty_folder(folder);
}

Result<fs::path> canonical_path(const fs::path& path) {
  const wchar_t* name = TRY(detail::system_path(path));
  // Opened following links, so the final path is where they lead.
  OwnedHandle entry(
      ::CreateFileW(name, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry) return fail(last_error(shown(path)));
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        entry.get(), text.data(), static_cast<DWORD>(text.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return fail(last_error(shown(path)));
    if (length < text.size()) {
      text.resize(length);
      break;
    }
    text.resize(length + 1);
  }
  // The verbatim form of a drive path is given back as the plain form.
  if (text.starts_with(L"\\\\?\\") && text.size() >= 7 && text[5] == L':' && text[6] == L'\\')
    text.erase(0, 4);
  else if (text.starts_with(L"\\\\?\\UNC\\"))
    text.replace(0, 8, L"\\\\");
  return fs::path(std::move(text));
}

} // namespace tarnwick::platform
