/*
 * Sorts an error code by its category first and its number second: C library numbers go to
 * errno_error_kind, Windows numbers to the switch here, and a number the switch does not list
 * becomes other.
 */
#include "platform/system_error.hpp"

#include "platform/windows_detail.hpp"

namespace tarnwick::platform {

namespace {

SystemErrorKind windows_error_kind(int value) {
  switch (value) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH:
  case ERROR_BAD_NET_NAME: return SystemErrorKind::not_found;
  case ERROR_ACCESS_DENIED:
  case WSAEACCES: return SystemErrorKind::permission_denied;
  case ERROR_HANDLE_DISK_FULL:
  case ERROR_DISK_FULL: return SystemErrorKind::storage_full;
  default: return SystemErrorKind::other;
  }
}

} // namespace

SystemErrorKind system_error_kind(const std::error_code& code) {
  // The category decides first because the numberings overlap: 5 is EIO here but
  // ERROR_ACCESS_DENIED in the system category.
  if (code.category() == std::generic_category()) return errno_error_kind(code.value());
  if (code.category() == std::system_category()) return windows_error_kind(code.value());
  return SystemErrorKind::other;
}

} // namespace tarnwick::platform
