#pragma once

// The player's sentence for an operating-system error, by its kind alone
// (file missing, access denied, storage full, anything else). Programs
// without the launcher's dispatcher put it above a bare system error.

#include <string_view>
#include <system_error>

#include "core/error.hpp"

namespace tarnwick {

std::string_view system_error_sentence(const std::error_code& code);

// The error with the sentence of its kind above it when its outermost link
// is a bare system error; any other error unchanged.
Error with_system_sentence(Error error);

} // namespace tarnwick
