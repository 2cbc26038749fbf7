#pragma once

// Opening an https address in the player's default browser.

#include <string_view>

#include "core/error.hpp"

namespace tarnwick::platform {

// Only addresses that begin with "https://" exactly and hold no NUL are
// opened. Success means the browser opener was started; it runs on its own.
Status open_in_browser(std::string_view address);

} // namespace tarnwick::platform
