// The Windows form of the process tests' small program, reading its
// command line and environment as the system's UTF-16 and reporting them
// as UTF-8.
//   test_child exit <n>       ends with status n
//   test_child sleep          sleeps a minute (to be waited for or ended)
//   test_child handle <n>     ends with 0 when its standard input is a
//                             handle it holds and the number n is none (2
//                             when it holds n, 3 without standard input)
//   test_child report <file>  writes its arguments, environment, working
//                             folder and standard input
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr,
                        nullptr);
  return out;
}

} // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::wstring> args(argv, argv + argc);
  if (argc >= 3 && args[1] == L"exit") return _wtoi(args[2].c_str());
  if (argc >= 2 && args[1] == L"sleep") {
    ::Sleep(60 * 1000);
    return 0;
  }
  if (argc >= 3 && args[1] == L"handle") {
    DWORD flags = 0;
    if (!::GetHandleInformation(::GetStdHandle(STD_INPUT_HANDLE), &flags)) return 3;
    const auto number = static_cast<std::uintptr_t>(std::wcstoull(args[2].c_str(), nullptr, 10));
    return ::GetHandleInformation(reinterpret_cast<HANDLE>(number), &flags) ? 2 : 0;
  }
  if (argc < 3 || args[1] != L"report") return 100;

  std::string out;
  for (const auto& arg : args) out += "arg:" + utf8(arg) + "\n";
  std::vector<std::string> env;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
    env.push_back(utf8(entry));
  ::FreeEnvironmentStringsW(block);
  std::sort(env.begin(), env.end());
  for (const auto& e : env) out += "env:" + e + "\n";
  wchar_t cwd[MAX_PATH];
  if (::GetCurrentDirectoryW(MAX_PATH, cwd) != 0) out += "cwd:" + utf8(cwd) + "\n";
  std::string input;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0)
    input.append(buffer, got);
  out += "stdin:" + input;

  std::ofstream file(std::filesystem::path(args[2]), std::ios::binary | std::ios::trunc);
  file << out;
  return file.flush() ? 0 : 101;
}
