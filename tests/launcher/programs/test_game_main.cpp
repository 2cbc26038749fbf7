// A stand-in for the game client. Beside the program lies driftmarch-test.txt
// with two lines, "record=<file>" and "exit=<file>": the game reads its
// standard input to the end, writes its arguments, working folder,
// environment, input and where its output goes to the record file (renamed into place, so a
// reader never sees half of it), then stays alive until the exit file
// exists. It learns nothing from its environment, which the launcher clears.
// On Windows it reads its environment as the system's UTF-16 and names a
// standard stream that goes to the null device "NUL".
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

constexpr auto poll_interval = std::chrono::milliseconds(20);
// A game nobody ends goes by itself, so that no test leaves it behind.
constexpr auto give_up_after = std::chrono::minutes(2);

bool read_sidecar(const fs::path& file, fs::path& record, fs::path& exit_marker) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("record=")) record = line.substr(7);
    if (line.starts_with("exit=")) exit_marker = line.substr(5);
  }
  return !record.empty() && !exit_marker.empty();
}

#ifdef _WIN32
std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

fs::path own_program(std::error_code& ec) {
  std::wstring buffer(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length == buffer.size())
    ec = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
  buffer.resize(length);
  return fs::path(buffer);
}

nlohmann::json environment_entries(char**) {
  nlohmann::json entries = nlohmann::json::array();
  LPWCH block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1)
    entries.push_back(utf8(entry));
  if (block != nullptr) ::FreeEnvironmentStringsW(block);
  return entries;
}

// The null device is a character device that is no console.
std::string stream_target(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "";
  DWORD mode = 0;
  if (::GetFileType(handle) == FILE_TYPE_CHAR) return ::GetConsoleMode(handle, &mode) ? "console" : "NUL";
  std::wstring name(32768, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
  return length == 0 || length >= name.size() ? "other" : utf8(std::wstring_view(name.data(), length));
}
#else
fs::path own_program(std::error_code& ec) { return fs::read_symlink("/proc/self/exe", ec); }

nlohmann::json environment_entries(char** envp) {
  nlohmann::json entries = nlohmann::json::array();
  for (char** e = envp; *e != nullptr; ++e) entries.push_back(*e);
  return entries;
}

std::string stream_target(int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}
#endif

} // namespace

int main(int argc, char** argv, char** envp) {
  std::error_code ec;
  const fs::path program = own_program(ec);
  if (ec) return 3;
  fs::path record, exit_marker;
  if (!read_sidecar(program.parent_path() / "driftmarch-test.txt", record, exit_marker)) return 3;

  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};

  nlohmann::ordered_json out;
  out["arguments"] = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) out["arguments"].push_back(argv[i]);
  out["workingFolder"] = fs::current_path(ec).string();
  out["environment"] = environment_entries(envp);
  out["input"] = input;
#ifdef _WIN32
  out["output"] = stream_target(STD_OUTPUT_HANDLE);
  out["errorOutput"] = stream_target(STD_ERROR_HANDLE);
#else
  out["output"] = stream_target(1);
  out["errorOutput"] = stream_target(2);
#endif
  const fs::path partial = record.string() + ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!file) return 5;
  }
  fs::rename(partial, record, ec);
  if (ec) return 5;

  const auto deadline = std::chrono::steady_clock::now() + give_up_after;
  while (!fs::exists(exit_marker)) {
    if (std::chrono::steady_clock::now() > deadline) return 4;
    std::this_thread::sleep_for(poll_interval);
  }
  return 0;
}
