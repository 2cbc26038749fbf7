#pragma once

#include <string_view>

namespace tarnwick::platform {

// Shows a modal error message box without owner window and returns when the
// user has closed it. Without a display the text goes to standard error.
void show_error_message_box(std::string_view caption, std::string_view text);

} // namespace tarnwick::platform
