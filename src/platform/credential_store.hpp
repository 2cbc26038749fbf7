#pragma once

// The player's refresh token between starts, kept in the system's
// credential store under one target text per build scope. The token never
// leaves this module except as the returned value: it is not logged and not
// part of any error text.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tarnwick::platform {

inline constexpr std::size_t max_stored_login_bytes = 2560;

// No entry, or an entry that is empty, over the limit or not UTF-8, reads
// as no token.
Result<std::optional<std::string>> read_stored_login(std::string_view target);
// Replaces an existing entry of the same target. The token must be 1 to
// 2560 bytes.
Status store_login(std::string_view target, std::string_view token);
// A missing entry is not an error.
Status delete_stored_login(std::string_view target);

} // namespace tarnwick::platform
