#pragma once

#include "core/utf8.hpp"

namespace tarnwick::store {

// The store writes only well-formed UTF-8 into its JSON files.
using tarnwick::is_valid_utf8;

} // namespace tarnwick::store
