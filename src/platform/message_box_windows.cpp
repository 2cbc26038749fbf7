#include "platform/message_box.hpp"

#include "platform/windows_detail.hpp"

namespace tarnwick::platform {

void show_error_message_box(std::string_view caption, std::string_view text) {
  // The box has no owner window, so it must come to the front itself.
  ::MessageBoxW(nullptr, detail::lossy_utf16(text).c_str(), detail::lossy_utf16(caption).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

} // namespace tarnwick::platform
