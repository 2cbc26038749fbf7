// Windows: CreateProcessW with a UTF-16 command line and environment block,
// TerminateProcess for the kill. Wine cannot tell another process's command
// line, so the test programs list themselves (pid and arguments) in the
// file named by TARNWICK_TEST_PROCESSES, which the world puts into its root.
#include <windows.h>

#include <tlhelp32.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/environment_block.hpp"
#include "update/child_process.hpp"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;

// Going through u8string makes the path read the bytes as UTF-8 instead of the active code page.
std::wstring wide(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end())).wstring();
}

HANDLE handle_of(void* h) { return static_cast<HANDLE>(h); }

fs::path image_of(HANDLE process) {
  wchar_t buffer[32768];
  DWORD size = 32768;
  // size goes in as the buffer's capacity and comes back as the length without the terminator.
  if (!::QueryFullProcessImageNameW(process, 0, buffer, &size)) return {};
  return fs::path(std::wstring(buffer, size));
}

// Compares without regard to case, after unifying separators and dots in the text alone; links are
// not resolved.
bool same_path(const fs::path& a, const fs::path& b) {
  return ::CompareStringOrdinal(a.lexically_normal().c_str(), -1, b.lexically_normal().c_str(), -1, TRUE) ==
         CSTR_EQUAL;
}

// The separator added to the folder keeps C:\a from containing C:\ab\x.exe. The size check comes
// first, so that the comparison never reads past the end of f, and it rules out the folder itself.
bool inside(const fs::path& file, const fs::path& folder) {
  const std::wstring f = file.lexically_normal().wstring();
  const std::wstring d = (folder.lexically_normal() / "").wstring();
  return f.size() > d.size() && ::CompareStringOrdinal(f.c_str(), static_cast<int>(d.size()), d.c_str(),
                                                       static_cast<int>(d.size()), TRUE) == CSTR_EQUAL;
}

// The image of a process that has not ended; empty otherwise.
fs::path live_image(DWORD pid) {
  // Fails for an id that is gone and for a process this one may not open; both give an empty path.
  HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  fs::path image;
  // A process object outlives its process while someone holds a handle. It is signalled at the
  // end, so a zero wait that times out means it still runs.
  if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) image = image_of(process);
  ::CloseHandle(process);
  return image;
}

} // namespace

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, const fs::path& working_folder,
                           const fs::path& error_file) {
  std::wstring line;
  // Windows takes one command line instead of an argument array; the program goes first to become
  // argv[0].
  platform::append_argument(line, program.wstring());
  for (const std::string& argument : arguments) platform::append_argument(line, wide(argument));
  // Each entry ends in a NUL and one more ends the block: A=1 and B=2 become A=1\0B=2\0\0. An
  // empty block needs two NULs as well, which the extra line below supplies.
  std::wstring block;
  for (const std::string& entry : environment) block += wide(entry) + L'\0';
  block += L'\0';
  if (environment.empty()) block += L'\0';

  // The child can use the standard handles only if they are inheritable and CreateProcessW is told
  // to inherit.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null_in = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, 0, nullptr);
  // The default error file has the Linux name; here it stands for NUL and shares null_in, which is
  // why errors is closed separately only when it is a real file.
  const bool to_null = error_file == "/dev/null";
  HANDLE errors = to_null
                      ? null_in
                      : ::CreateFileW(error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (null_in == INVALID_HANDLE_VALUE || errors == INVALID_HANDLE_VALUE)
    throw std::runtime_error("no standard handles for the child");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = null_in;
  startup.hStdError = errors;
  PROCESS_INFORMATION info{};
  const std::wstring folder = working_folder.wstring();
  // The command line must be writable, as CreateProcessW may modify it. An empty folder or "/" is
  // passed as null, which starts the child in this process's current folder.
  const BOOL started = ::CreateProcessW(
      program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
      block.data(), folder.empty() || working_folder == "/" ? nullptr : folder.c_str(), &startup, &info);
  // Read before the handles are closed, since those calls may overwrite the error.
  const DWORD failure = ::GetLastError();
  if (!to_null) ::CloseHandle(errors);
  ::CloseHandle(null_in);
  if (!started) throw std::runtime_error("CreateProcessW failed: " + std::to_string(failure));
  ::CloseHandle(info.hThread);
  // The open handle keeps the exit code readable and the process id from being reused until the
  // destructor closes it.
  handle_ = info.hProcess;
  pid_ = static_cast<pid_t>(info.dwProcessId);
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    kill();
    wait();
  }
  ::CloseHandle(handle_of(handle_));
}

std::optional<int> ChildProcess::poll() {
  if (status_) return status_;
  // Asking for the exit code before the end would give STILL_ACTIVE (259), so the wait comes
  // first.
  if (::WaitForSingleObject(handle_of(handle_), 0) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(handle_of(handle_), &code);
  status_ = static_cast<int>(code);
  return status_;
}

int ChildProcess::wait(int timeout_ms) {
  // A timeout of -1 converts to INFINITE. TerminateProcess only starts the ending, so a second
  // wait follows the kill.
  if (::WaitForSingleObject(handle_of(handle_), static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
    kill();
    ::WaitForSingleObject(handle_of(handle_), INFINITE);
  }
  // The process is signalled by now, so poll() finds the exit code and stores it.
  return *poll();
}

// The exit code of a kill -9 on Linux, so that both read alike.
void ChildProcess::kill() {
  if (!status_) ::TerminateProcess(handle_of(handle_), 128 + 9);
}

void kill_process(pid_t pid) {
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  // An id that cannot be opened, such as one already gone, is ignored.
  if (process == nullptr) return;
  ::TerminateProcess(process, 128 + 9);
  ::CloseHandle(process);
}

std::vector<LiveProcess> live_processes() {
  std::vector<LiveProcess> out;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == ::GetCurrentProcessId()) continue;
    // The snapshot entry carries only a file name, so the full path is asked from the process
    // itself. Those that ended since the snapshot or cannot be opened are left out.
    fs::path image = live_image(entry.th32ProcessID);
    if (image.empty()) continue;
    LiveProcess process;
    process.pid = static_cast<pid_t>(entry.th32ProcessID);
    process.program = std::move(image);
    out.push_back(std::move(process));
  }
  ::CloseHandle(snapshot);
  return out;
}

std::vector<pid_t> live_processes_with_argument(const fs::path& folder, std::string_view argument) {
  std::vector<pid_t> out;
  // Without this file the loop does not run and the result is empty.
  std::ifstream listed(folder / "processes.txt");
  std::string line;
  while (std::getline(listed, line)) {
    std::istringstream words(line);
    DWORD pid = 0;
    words >> pid;
    bool named = false;
    // With the line "1234 serve fast", pid is 1234 and both "serve" and "fast" match; the
    // comparison is exact, including case.
    for (std::string word; words >> word;) named = named || word == argument;
    if (!named) continue;
    // The image guards against an id that a later program got.
    const fs::path image = live_image(pid);
    if (!image.empty() && inside(image, folder)) out.push_back(static_cast<pid_t>(pid));
  }
  return out;
}

std::vector<pid_t> live_processes_running(const fs::path& program) {
  std::vector<pid_t> out;
  for (const auto& process : live_processes())
    if (same_path(process.program, program)) out.push_back(process.pid);
  return out;
}

} // namespace tarnwick::test
