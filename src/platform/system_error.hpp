#pragma once

// What an operating-system error means to the player: its kind by the
// numbering it came in, and the sentence of that kind. Programs without
// the launcher's dispatcher put the sentence above a bare system error.

#include <string_view>
#include <system_error>

#include "core/error.hpp"
#include "core/system_sentence.hpp"

namespace tarnwick::platform {

// The C library's numbers (std::generic_category) on every system, and this
// system's own (std::system_category); any other category is `other`.
SystemErrorKind system_error_kind(const std::error_code& code);

std::string_view system_error_sentence(const std::error_code& code);

// The error with the sentence of its kind above it when its outermost link
// is a bare system error; any other error unchanged.
Error with_system_sentence(Error error);

} // namespace tarnwick::platform
