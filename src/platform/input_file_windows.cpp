/*
 * Reads a file through a Windows handle, whose file position is shared by seek, read and
 * read_exact. Failures carry the Win32 error and the path.
 */
#include "platform/input_file.hpp"

#include <algorithm>
#include <utility>

#include "platform/windows_detail.hpp"

namespace tarnwick::platform {

using detail::last_error;
using detail::shown;

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  OwnedHandle file = TRY(detail::open_plain_file(path));
  // InputFile takes over the handle, so it is released here; otherwise it would be closed twice.
  return InputFile(file.release(), path);
}

Result<std::uint64_t> InputFile::length() {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(fd_.get(), &size)) return fail(last_error(shown(path_)));
  return static_cast<std::uint64_t>(size.QuadPart);
}

Status InputFile::seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX))
    return fail(detail::win32_error(ERROR_INVALID_PARAMETER, shown(path_)));
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(fd_.get(), to, nullptr, FILE_BEGIN)) return fail(last_error(shown(path_)));
  return {};
}

Result<std::size_t> InputFile::read(std::span<char> buffer) {
  std::size_t have = 0;
  while (have < buffer.size()) {
    // ReadFile counts in 32 bits, so a long buffer is filled in pieces of at most 1 GiB. Without
    // the limit a rest of exactly 4 GiB would be cast to 0 and look like the end of the file.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - have, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(fd_.get(), buffer.data() + have, want, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      // An end reported as an error counts as a normal end, with what was read so far.
      if (error == ERROR_HANDLE_EOF) break;
      if (have > 0) return have;
      return fail(detail::win32_error(error, shown(path_)));
    }
    if (got == 0) break;
    have += got;
  }
  return have;
}

Status InputFile::read_exact(std::span<char> buffer) {
  std::size_t have = 0;
  while (have < buffer.size()) {
    std::size_t got = TRY(read(buffer.subspan(have)));
    if (got == 0) return fail(detail::win32_error(ERROR_HANDLE_EOF, shown(path_)));
    have += got;
  }
  return {};
}

} // namespace tarnwick::platform
