// The product helper as a Windows program under wine: no console, its
// report in a message box captioned "Tarnwick", its arguments read from
// the UTF-16 command line.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "config/build_config.hpp"
#include "language/catalog.hpp"
#include "support/temp_folder.hpp"
#include "update/child_process.hpp"
#include "update/hand_start_cases.hpp"
#include "update/run.hpp"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;

std::wstring wide(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end())).wstring();
}

// The text of the message box that the process shows; presses its OK.
// Empty when the process ended without one.
std::wstring answer_message_box(ChildProcess& helper) {
  while (!helper.poll()) {
    for (HWND box = ::FindWindowW(L"#32770", L"Tarnwick"); box != nullptr;
         box = ::FindWindowExW(nullptr, box, L"#32770", L"Tarnwick")) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(box, &owner);
      if (owner != static_cast<DWORD>(helper.pid()) || !::IsWindowVisible(box)) continue;
      wchar_t text[1024] = {};
      ::GetDlgItemTextW(box, 0xFFFF, text, 1024);
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

TEST(WindowsHelperProgram, IsAWindowsProgramWithoutConsole) {
  std::ifstream in(TARNWICK_PRODUCT_HELPER, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(image.size(), 0x200u);
  std::uint32_t pe = 0;
  std::memcpy(&pe, image.data() + 0x3c, 4);
  ASSERT_LT(pe + 24 + 70, image.size());
  ASSERT_EQ(image.compare(pe, 4, std::string("PE\0\0", 4)), 0);
  // The optional header follows the 20-byte file header; its subsystem
  // field lies 68 bytes in.
  std::uint16_t subsystem = 0;
  std::memcpy(&subsystem, image.data() + pe + 24 + 68, 2);
  EXPECT_EQ(subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST(WindowsHelperProgram, StartedByHandReportsInAMessageBoxInTheChosenLanguage) {
  const std::string heading = hand_start_heading();
  const std::vector<HandStartCase> cases = hand_start_cases();
  TempFolder scratch;
  for (const HandStartCase& c : cases) {
    ChildProcess helper(TARNWICK_PRODUCT_HELPER, {}, c.environment, scratch.path(), scratch / "errors.txt");
    // A message box's static text shows line breaks as CR LF.
    std::string expected = heading + c.message;
    std::wstring shown;
    for (const wchar_t ch : answer_message_box(helper))
      if (ch != L'\r') shown += ch;
    EXPECT_EQ(shown, wide(expected));
    EXPECT_EQ(helper.wait(), 1);
    EXPECT_EQ(read_file(scratch / "errors.txt"), "") << "a windowless program writes nowhere";
  }
  EXPECT_NE(cases.back().message, hand_start_german);
}

// The C runtime's argv is the ANSI code page, whose best-fit mapping makes
// a full-width digit an ASCII one; the helper reads the UTF-16 line.
TEST(WindowsHelperProgram, ArgumentsAreReadAsUtf16) {
  const std::string full_width_one = "\xef\xbc\x91"; // U+FF11
  const auto expected = update::parse_process_id(full_width_one);
  ASSERT_FALSE(expected);
  TempFolder scratch;
  ChildProcess helper(TARNWICK_PRODUCT_HELPER, {full_width_one, "3b241101-e2bb-4255-8caf-4136c566a962"}, {},
                      scratch.path());
  std::wstring shown;
  for (const wchar_t ch : answer_message_box(helper))
    if (ch != L'\r') shown += ch;
  EXPECT_EQ(shown, wide(hand_start_heading() + expected.error().outermost()));
  EXPECT_EQ(helper.wait(), 1);
}

} // namespace
} // namespace tarnwick::test
