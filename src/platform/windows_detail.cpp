/*
 * Converts text between UTF-8 and UTF-16, builds system errors and inspects open handles for the
 * Windows code. Each conversion calls the system twice, first for the length and then to fill a
 * buffer of that length. The strict ones return an error; the lossy ones return an empty string,
 * so they can serve while an error message is being built. open_plain_file ties the pieces
 * together: it checks the path, opens the entry and then judges the handle.
 */
#include "platform/windows_detail.hpp"

#include <climits>

namespace tarnwick::platform::detail {

Error win32_error(DWORD code, std::string what) {
  return Error::system(std::error_code(static_cast<int>(code), std::system_category()), std::move(what));
}

namespace {

Error no_translation(std::string what) { return win32_error(ERROR_NO_UNICODE_TRANSLATION, std::move(what)); }

} // namespace

Result<std::wstring> to_utf16(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  // The system takes lengths as int, so a longer text would be cut or turn negative in the cast
  // below.
  if (utf8.size() > INT_MAX) return fail(no_translation("text too long"));
  const int size = static_cast<int>(utf8.size());
  // With an explicit length the count includes no terminating NUL, so it is exactly the size of
  // the result. Empty text was handled above because the system treats length 0 as a failure.
  const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (units <= 0) return fail(last_error("UTF-8 text"));
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), units) != units)
    return fail(last_error("UTF-8 text"));
  return out;
}

Result<std::string> to_utf8(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  // One UTF-16 unit becomes at most three UTF-8 bytes, so under this limit the byte count still
  // fits an int.
  if (utf16.size() > INT_MAX / 4) return fail(no_translation("text too long"));
  const int size = static_cast<int>(utf16.size());
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return fail(last_error("UTF-16 text"));
  std::string out(static_cast<std::size_t>(bytes), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, out.data(), bytes, nullptr,
                            nullptr) != bytes)
    return fail(last_error("UTF-16 text"));
  return out;
}

// Flags of 0 make the system replace a lone surrogate instead of failing. Empty or overlong input
// gives an empty string, without an error.
std::string lossy_utf8(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX / 4) return std::string();
  const int size = static_cast<int>(utf16.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring lossy_utf16(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), units);
  return out;
}

// The pointer returned belongs to the caller's path, so that path must outlive it and stay
// unchanged while it is used.
Result<const wchar_t*> system_path(const std::filesystem::path& path) {
  if (path.native().find(L'\0') != std::wstring::npos)
    return fail(win32_error(ERROR_INVALID_NAME, shown(path)));
  return path.c_str();
}

bool is_single_name(std::wstring_view name) {
  // Dots are refused only as the whole name: "..a" passes, ".." does not.
  return !name.empty() && name != L"." && name != L".." &&
         name.find_first_of(L"\\/:") == std::wstring_view::npos &&
         name.find(L'\0') == std::wstring_view::npos;
}

Result<EntryInfo> entry_info(HANDLE handle, const std::filesystem::path& shown_path) {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    return fail(last_error(shown(shown_path)));
  EntryInfo info;
  info.attributes = basic.FileAttributes;
  ::SetLastError(NO_ERROR);
  // GetFileType returns FILE_TYPE_UNKNOWN both on failure and for a type it cannot tell. The last
  // error was cleared just before, so a nonzero one now means failure and not a leftover from an
  // earlier call.
  info.type = ::GetFileType(handle);
  if (info.type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)
    return fail(last_error(shown(shown_path)));
  return info;
}

Status require_plain_file(HANDLE handle, const std::filesystem::path& shown_path) {
  const EntryInfo info = TRY(entry_info(handle, shown_path));
  // Both tests are needed: a pipe is not FILE_TYPE_DISK, while a folder is and shows only by its
  // attribute.
  if (info.type != FILE_TYPE_DISK ||
      (info.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return fail(win32_error(ERROR_INVALID_PARAMETER, shown(shown_path)));
  return {};
}

Result<OwnedHandle> open_plain_file(const std::filesystem::path& path) {
  const wchar_t* name = TRY(system_path(path));
  // Backup semantics let a folder open too, so that it is refused by its
  // attributes like a link, with one error for every entry that is no file.
  OwnedHandle file(::CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return fail(last_error(shown(path)));
  // The open handle is judged, not the path, so the entry checked is the very one that will be
  // read, even if the name is given to another entry meanwhile.
  TRY(require_plain_file(file.get(), path));
  return file;
}

} // namespace tarnwick::platform::detail
