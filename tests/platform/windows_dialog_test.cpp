// The error message box under wine (with a display: Xvfb in the test run).
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/message_box.hpp"

namespace tarnwick::platform {
namespace {

TEST(WindowsMessageBox, ShowsTheTextWithItsCaptionUntilClosed) {
  std::wstring caption = L"Tarnwick test " + std::to_wstring(::GetCurrentProcessId());
  std::wstring shown_text;
  // Set once the box call has returned: a box that never appeared ends the
  // search instead of leaving it waiting forever.
  std::atomic<bool> returned{false};
  // The box blocks this thread; another one finds it by its caption, reads
  // its text and presses OK.
  std::thread closer([&] {
    HWND box = nullptr;
    while ((box = ::FindWindowW(L"#32770", caption.c_str())) == nullptr) {
      if (returned.load()) return;
      ::Sleep(10);
    }
    wchar_t text[512] = {};
    ::GetDlgItemTextW(box, 0xFFFF, text, 512);
    shown_text = text;
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  const std::string caption_utf8(caption.begin(), caption.end());
  show_error_message_box(caption_utf8, "Das Update ist fehlgeschlagen. \xc3\x9c"
                                       "berpr\xc3\xbc"
                                       "fe den Speicher.");
  returned.store(true);
  closer.join();
  EXPECT_EQ(shown_text, L"Das Update ist fehlgeschlagen. \u00dcberpr\u00fcfe den Speicher.");
}

} // namespace
} // namespace tarnwick::platform
