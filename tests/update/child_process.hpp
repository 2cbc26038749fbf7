#pragma once

// Programs started by the tests themselves: explicit environment and working
// folder, standard error captured in a file, and kill -9 (on Windows
// TerminateProcess, with the same exit status).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace tarnwick::test {

class ChildProcess {
public:
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::filesystem::path& working_folder,
               const std::filesystem::path& error_file = "/dev/null");
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Exit status, or 128 + signal; waits at most timeout_ms, then kills.
  int wait(int timeout_ms = 120000);
  // The exit status if the program has ended, without waiting.
  std::optional<int> poll();
  void kill();

private:
  pid_t pid_ = -1;
  std::optional<int> status_;
#if defined(_WIN32)
  void* handle_ = nullptr;
#endif
};

// Ends a process this test did not start itself, as kill -9 does.
void kill_process(pid_t pid);

// A process of this machine that has not ended (zombies count as ended).
struct LiveProcess {
  pid_t pid = 0;
  std::filesystem::path program;      // the image, without a " (deleted)" mark
  std::vector<std::string> arguments; // argv[0] first
};
// Every such process but this one (on Windows without arguments: wine
// tells no other process's command line).
std::vector<LiveProcess> live_processes();
// The live processes whose image lies inside `folder` and that got
// `argument` as one of their arguments after argv[0]. On Windows: the test
// programs that listed themselves in `folder`/processes.txt so.
std::vector<pid_t> live_processes_with_argument(const std::filesystem::path& folder,
                                                std::string_view argument);
// The live processes whose image or argv[0] is `program`.
std::vector<pid_t> live_processes_running(const std::filesystem::path& program);

} // namespace tarnwick::test
