#pragma once

// The player's sentence for an operating-system error, by its kind alone
// (file missing, access denied, storage full, anything else). Which kind a
// system's own error number is, the platform layer says.

#include <string_view>

namespace tarnwick {

enum class SystemErrorKind { not_found, permission_denied, storage_full, other };

// The kind of a C library error number (std::generic_category, also what
// std::filesystem reports on every system).
SystemErrorKind errno_error_kind(int value);

std::string_view system_error_sentence(SystemErrorKind kind);

} // namespace tarnwick
