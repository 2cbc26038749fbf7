// A stand-in for the game client. Beside the program lies driftmarch-test.txt
// with two lines, "record=<file>" and "exit=<file>": the game reads its
// standard input to the end, writes its arguments, working folder,
// environment, input and where its output goes to the record file (renamed into place, so a
// reader never sees half of it), then stays alive until the exit file
// exists. It learns nothing from its environment, which the launcher clears.
// On Windows it names a standard stream that goes to the null device "NUL".
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/path_text.hpp"
#include "platform/process.hpp"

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

// Where a standard stream (1 output, 2 errors) goes.
#ifdef _WIN32
// The null device is a character device that is no console.
std::string stream_target(int stream) {
  HANDLE handle = ::GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "";
  DWORD mode = 0;
  if (::GetFileType(handle) == FILE_TYPE_CHAR) return ::GetConsoleMode(handle, &mode) ? "console" : "NUL";
  std::wstring name(32768, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
  if (length == 0 || length >= name.size()) return "other";
  name.resize(length);
  return tarnwick::platform::path_to_utf8(name).value_or("other");
}
#else
std::string stream_target(int stream) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(stream), ec).string();
}
#endif

} // namespace

int main(int argc, char** argv) {
  const auto program = tarnwick::platform::own_executable_path();
  if (!program) return 3;
  fs::path record, exit_marker;
  if (!read_sidecar(program->parent_path() / "driftmarch-test.txt", record, exit_marker)) return 3;

  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};

  nlohmann::ordered_json out;
  out["arguments"] = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) out["arguments"].push_back(argv[i]);
  std::error_code ec;
  out["workingFolder"] = fs::current_path(ec).string();
  out["environment"] = tarnwick::platform::current_environment();
  out["input"] = input;
  out["output"] = stream_target(1);
  out["errorOutput"] = stream_target(2);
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
