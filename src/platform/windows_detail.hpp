#pragma once

// Shared pieces of the Windows side of the platform layer: UTF-8 text to
// and from the system's UTF-16, and system errors.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "platform/native_handle.hpp"

namespace tarnwick::platform::detail {

// A Windows error number as a system error (std::system_category).
Error win32_error(DWORD code, std::string what);
inline Error last_error(std::string what) { return win32_error(::GetLastError(), std::move(what)); }

// Strict conversions: ill-formed UTF-8 or a lone surrogate is an error
// (ERROR_NO_UNICODE_TRANSLATION), never replaced.
Result<std::wstring> to_utf16(std::string_view utf8);
Result<std::string> to_utf8(std::wstring_view utf16);
// For messages only: what cannot be converted shows as U+FFFD.
std::string lossy_utf8(std::wstring_view utf16);
std::wstring lossy_utf16(std::string_view utf8);
// A path as message text.
inline std::string shown(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

// The path as the system takes it: a path holding NUL would be cut there by
// the system and name another file, so it is refused.
Result<const wchar_t*> system_path(const std::filesystem::path& path);

// One path element for a folder-relative call: not empty, not "." or "..",
// no separator, no NUL and no stream separator (':').
bool is_single_name(std::wstring_view name);

// What an open entry is, from its own attributes (a link is never
// followed: the handles are opened with FILE_FLAG_OPEN_REPARSE_POINT).
struct EntryInfo {
  DWORD attributes = 0;
  DWORD type = FILE_TYPE_UNKNOWN; // GetFileType
};
Result<EntryInfo> entry_info(HANDLE handle, const std::filesystem::path& shown_path);

// A plain file opened for reading, sharing read, write and delete access;
// a link, a folder or a device is refused with ERROR_INVALID_PARAMETER.
Result<OwnedHandle> open_plain_file(const std::filesystem::path& path);
// Refuses what open_plain_file refuses, for a handle opened otherwise.
Status require_plain_file(HANDLE handle, const std::filesystem::path& shown_path);

// An existing entry `name` (one path element) of the folder held open as
// `folder`, looked up relative to it; a link of that name is opened itself.
Result<OwnedHandle> open_relative(HANDLE folder, std::wstring_view name,
                                  const std::filesystem::path& shown_path, ACCESS_MASK access, ULONG options);

} // namespace tarnwick::platform::detail
