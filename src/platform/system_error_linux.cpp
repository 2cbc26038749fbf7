#include "platform/system_error.hpp"

namespace tarnwick::platform {

// The system's own numbering is the C library's.
SystemErrorKind system_error_kind(const std::error_code& code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category())
    return errno_error_kind(code.value());
  return SystemErrorKind::other;
}

} // namespace tarnwick::platform
