/*
 * Starts programs with fork and execve, reaps them with waitpid and finds other running programs
 * through /proc. A ChildProcess keeps status_ empty until its child is reaped; after that, no
 * method waits for or signals the pid, which the system may have given to another process. The two
 * search functions filter the list that live_processes() gathers.
 */
#include "update/child_process.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::test {
namespace {

// Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

} // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const std::filesystem::path& working_folder,
                           const std::filesystem::path& error_file) {
  // Strings and pointer arrays are built before the fork, because the child of a threaded process
  // may not allocate safely. The pointers refer into argv_text and env_text, which must not change
  // afterwards.
  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = environment;
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string folder = working_folder.string();
  const std::string errors = error_file.string();

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    const int error_fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Setup errors in the child end it with 126 and a failed execve with 127, so they show up in
    // wait(), not as an exception. _exit skips the exit handlers and buffers copied from the
    // parent.
    if (null_fd < 0 || error_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(null_fd, 1) < 0 ||
        ::dup2(error_fd, 2) < 0)
      ::_exit(126);
    // The error file was opened before this, so its relative path counts from the parent's folder,
    // while a relative program path counts from the new one.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    kill();
    wait();
  }
}

std::optional<int> ChildProcess::poll() {
  if (status_) return status_;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  // waitpid returns 0 while the child still runs, which leaves status_ empty.
  if (done == pid_) status_ = decode(status);
  return status_;
}

int ChildProcess::wait(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!poll()) {
    // Checked after a poll, so even a timeout of 0 reports a child that has already ended.
    if (std::chrono::steady_clock::now() >= deadline) {
      kill();
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // A child that ended just before the kill still yields its own status.
      status_ = decode(status);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return *status_;
}

void ChildProcess::kill() {
  if (!status_) ::kill(pid_, SIGKILL);
}

void kill_process(pid_t pid) { ::kill(pid, SIGKILL); }

std::vector<LiveProcess> live_processes() {
  std::vector<LiveProcess> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process may vanish during the scan; it is then skipped.
    if (!std::getline(stat, line)) continue;
    // The state follows the closing parenthesis of the command name.
    const auto close = line.rfind(')');
    // The command name may itself hold parentheses, hence the last one: in "42 (a) b) S 1" the
    // state is S.
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
        line[close + 2] == 'X')
      continue;
    LiveProcess process;
    process.pid = pid;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(cmdline, argument, '\0')) process.arguments.push_back(argument);
    std::error_code link_error;
    std::string program = std::filesystem::read_symlink(entry.path() / "exe", link_error).string();
    // The kernel adds this 10-character mark once the image file is unlinked.
    if (program.ends_with(" (deleted)")) program.resize(program.size() - 10);
    process.program = program;
    out.push_back(std::move(process));
  }
  return out;
}

std::vector<pid_t> live_processes_with_argument(const std::filesystem::path& folder,
                                                std::string_view argument) {
  // The exe link is already resolved, so the folder must be too. The trailing slash keeps /tmp/a
  // from matching /tmp/ab/x.
  const std::string prefix = (std::filesystem::weakly_canonical(folder) / "").string();
  std::vector<pid_t> out;
  for (const auto& process : live_processes()) {
    if (!process.program.string().starts_with(prefix)) continue;
    for (std::size_t i = 1; i < process.arguments.size(); ++i)
      if (process.arguments[i] == argument) {
        out.push_back(process.pid);
        // One match is enough; a repeated argument must not list the pid twice.
        break;
      }
  }
  return out;
}

std::vector<pid_t> live_processes_running(const std::filesystem::path& program) {
  std::vector<pid_t> out;
  for (const auto& process : live_processes())
    if (process.program == program || (!process.arguments.empty() && process.arguments[0] == program))
      out.push_back(process.pid);
  return out;
}

} // namespace tarnwick::test
