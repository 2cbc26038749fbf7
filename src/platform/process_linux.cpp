#include "platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
// glibc 2.36 declares the pidfd functions without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::platform {
namespace {

constexpr const char* cannot_check_process = "Windows konnte den laufenden Prozess nicht prüfen.";
constexpr const char* image_path_unavailable = "Der Pfad der laufenden Anwendung ist nicht verfügbar.";

Error errno_error(std::string what) { return Error::from_errno(errno, std::move(what)); }

// Below a sentence of ours the system's detail stays as text only: an
// operating-system error anywhere in the chain would make the launcher show
// a file sentence instead of ours.
Error sentence_over(const Error& detail, const char* sentence) {
  return Error::msg(detail.full_text()).context(sentence);
}

Result<std::string> read_link(const std::string& link) {
  std::string buffer(4096, '\0');
  while (true) {
    ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) return fail(errno_error(link));
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    if (buffer.size() >= 65536) return fail(Error::from_errno(ENAMETOOLONG, link));
    buffer.resize(buffer.size() * 2);
  }
}

// poll on a pidfd: readable once the process has ended. Without a deadline
// it waits as long as it takes.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;
Result<bool> poll_exit(const ProcessHandle& process, Deadline deadline) {
  if (!process.valid()) return fail(Error::from_errno(EBADF, "process handle"));
  while (true) {
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      wait_ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 0x7fffffff));
    }
    pollfd entry{process.native(), POLLIN, 0};
    int ready = ::poll(&entry, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(errno_error("waiting for process " + std::to_string(process.pid())));
    if (ready > 0 || wait_ms >= 0) return ready > 0;
  }
}

Result<bool> exited_now(const ProcessHandle& process) {
  return poll_exit(process, std::chrono::steady_clock::now());
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

class FileActions {
public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }
  bool ok() const { return ok_; }

private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class SpawnAttributes {
public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }
  bool ok() const { return ok_; }

private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

Status redirect(posix_spawn_file_actions_t* actions, int target, StandardStream stream, int pipe_read_end) {
  int rc = 0;
  switch (stream) {
  case StandardStream::inherit: return {};
  case StandardStream::null:
    rc = ::posix_spawn_file_actions_addopen(actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                                            0);
    break;
  case StandardStream::pipe:
    if (target != 0 || pipe_read_end < 0)
      return fail(Error::from_errno(EINVAL, "only standard input can be a pipe"));
    rc = ::posix_spawn_file_actions_adddup2(actions, pipe_read_end, 0);
    break;
  }
  if (rc != 0) return fail(Error::from_errno(rc, "preparing the standard handles"));
  return {};
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

} // namespace

void ProcessHandle::close() {
  if (!fd_) return;
  // A child of ours that has already ended is collected here, so it does
  // not linger as a zombie; a running one is left alone.
  if (own_child_) {
    siginfo_t info{};
    ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_.get()), &info, WEXITED | WNOHANG);
  }
  fd_.reset();
  pid_ = 0;
  own_child_ = false;
}

Result<std::optional<ProcessHandle>> open_process(std::uint32_t pid) {
  // Ids beyond the kernel's range (and 0) name no process, as an invalid
  // parameter does on Windows.
  if (pid == 0 || pid > 0x7fffffffu) return std::optional<ProcessHandle>{};
  int fd = ::pidfd_open(static_cast<pid_t>(pid), 0);
  if (fd < 0) {
    if (errno == ESRCH || errno == EINVAL) return std::optional<ProcessHandle>{};
    return fail(sentence_over(errno_error("pidfd_open " + std::to_string(pid)), cannot_check_process));
  }
  return std::optional<ProcessHandle>(ProcessHandle(fd, pid, false));
}

Result<std::optional<std::filesystem::path>> user_program_path(std::uint32_t pid) {
  using Path = std::optional<std::filesystem::path>;
  if (pid == 0 || pid > 0x7fffffffu) return Path{};
  int fd = ::pidfd_open(static_cast<pid_t>(pid), 0);
  if (fd < 0) {
    if (errno == ESRCH || errno == EINVAL || errno == EPERM || errno == EACCES) return Path{};
    return fail(sentence_over(errno_error("pidfd_open " + std::to_string(pid)), cannot_check_process));
  }
  const ProcessHandle process(fd, pid, false);
  if (TRY(exited_now(process))) return Path{};
  auto path = read_link("/proc/" + std::to_string(pid) + "/exe");
  if (!path) {
    // Refused: another user's process (or one that made itself unreadable).
    // Missing: a kernel thread, or the process ended just now.
    const std::error_code* code = path.error().find_system();
    if (code && (*code == std::errc::permission_denied || *code == std::errc::operation_not_permitted ||
                 *code == std::errc::no_such_file_or_directory))
      return Path{};
    return fail(sentence_over(path.error(), image_path_unavailable));
  }
  // As in process_image_path: alive now means the link was its own.
  auto exited = exited_now(process);
  if (!exited) return fail(sentence_over(exited.error(), image_path_unavailable));
  if (*exited) return Path{};
  return Path(std::filesystem::path(std::move(*path)));
}

Result<std::filesystem::path> process_image_path(const ProcessHandle& process) {
  if (!process.valid()) return fail(image_path_unavailable);
  auto path = read_link("/proc/" + std::to_string(process.pid()) + "/exe");
  if (!path) return fail(sentence_over(path.error(), image_path_unavailable));
  // The id may have been reused between opening and reading. The pidfd
  // still names the original process: if it is alive now, it was alive
  // while the link was read, so the link belonged to it.
  auto exited = exited_now(process);
  if (!exited) return fail(sentence_over(exited.error(), image_path_unavailable));
  if (*exited) return fail(Error::msg("the process has ended").context(image_path_unavailable));
  return std::filesystem::path(std::move(*path));
}

Result<bool> process_has_exited(const ProcessHandle& process) { return exited_now(process); }

Status wait_for_exit(const ProcessHandle& process) {
  TRY(poll_exit(process, std::nullopt));
  return {};
}

Result<bool> wait_for_exit(const ProcessHandle& process, std::chrono::milliseconds timeout) {
  return poll_exit(process, std::chrono::steady_clock::now() + timeout);
}

Result<WaitCancel> WaitCancel::create() {
  // The counter stays above zero once written, so every poller sees it.
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return fail(errno_error("creating a wait cancel signal"));
  return WaitCancel(fd);
}

void WaitCancel::cancel() const {
  if (!fd_) return;
  const std::uint64_t one = 1;
  // Only a counter at its maximum refuses the write, and that is set already.
  while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {}
}

Result<bool> wait_for_exit(const ProcessHandle& process, const WaitCancel& cancel) {
  if (!process.valid()) return fail(Error::from_errno(EBADF, "process handle"));
  if (!cancel.valid()) return fail(Error::from_errno(EBADF, "wait cancel signal"));
  while (true) {
    pollfd entries[2] = {{process.native(), POLLIN, 0}, {cancel.native(), POLLIN, 0}};
    int ready = ::poll(entries, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(errno_error("waiting for process " + std::to_string(process.pid())));
    if (entries[1].revents != 0) return false;
    if (entries[0].revents != 0) return true;
  }
}

Result<int> child_exit_code(const ProcessHandle& process) {
  if (!process.valid()) return fail(Error::from_errno(EBADF, "process handle"));
  siginfo_t info{};
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(process.native()), &info, WEXITED) != 0) {
    if (errno != EINTR) return fail(errno_error("waiting for process " + std::to_string(process.pid())));
  }
  if (info.si_code == CLD_EXITED) return info.si_status;
  return 128 + info.si_status;
}

Status terminate_process(const ProcessHandle& process) {
  if (!process.valid()) return fail(Error::from_errno(EBADF, "process handle"));
  if (::pidfd_send_signal(process.native(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
    return fail(errno_error("terminating process " + std::to_string(process.pid())));
  return {};
}

Status InputPipe::write_all(std::string_view bytes) {
  if (!fd_) return fail(Error::from_errno(EBADF, "process input"));
  // A reader that went away raises SIGPIPE, which would end this program:
  // block it on this thread for the write and swallow the one we caused.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  sigset_t pending;
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;

  int failure = 0;
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (failure == EPIPE && !already_pending) {
    timespec zero{};
    while (sigtimedwait(&pipe_signal, nullptr, &zero) < 0 && errno == EINTR) {}
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (failure != 0) return fail(Error::from_errno(failure, "writing the process input"));
  return {};
}

Result<StartedProcess> start_process(const ProcessStart& start) {
  if (start.program.empty()) return fail(Error::from_errno(ENOENT, "no program given"));
  std::vector<std::string> argv;
  if (start.search_path) {
    argv.push_back(start.program.string());
  } else {
    // Made absolute here: a relative path would otherwise be taken from the
    // child's new working folder.
    std::error_code ec;
    auto program = std::filesystem::absolute(start.program, ec);
    if (ec) return fail(Error::system(ec, start.program.string()));
    argv.push_back(program.string());
  }
  for (const auto& argument : start.arguments) argv.push_back(argument);
  std::vector<std::string> envp = start.environment ? *start.environment : current_environment();
  for (const auto& text : argv)
    if (has_nul(text)) return fail(Error::from_errno(EINVAL, "a program argument contains NUL"));
  for (const auto& text : envp)
    if (has_nul(text) || text.find('=') == std::string::npos)
      return fail(Error::from_errno(EINVAL, "an environment entry is not NAME=value"));
  const std::string folder = start.working_folder.string();
  if (has_nul(folder)) return fail(Error::from_errno(EINVAL, "the working folder contains NUL"));

  FileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return fail(Error::from_errno(ENOMEM, "preparing a process start"));

  OwnedHandle read_end, write_end;
  if (start.input == StandardStream::pipe) {
    int fds[2];
    // Close-on-exec on both ends, so that no other child started meanwhile
    // keeps the write end open and the program sees its end of input.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno_error("creating the input pipe"));
    *read_end.put() = fds[0];
    *write_end.put() = fds[1];
  }
  if (start.output == StandardStream::pipe || start.error == StandardStream::pipe)
    return fail(Error::from_errno(EINVAL, "only standard input can be a pipe"));
  TRY(redirect(actions.get(), 0, start.input, read_end.get()));
  TRY(redirect(actions.get(), 1, start.output, -1));
  TRY(redirect(actions.get(), 2, start.error, -1));
  if (!folder.empty()) {
    int rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());
    if (rc != 0) return fail(Error::from_errno(rc, folder));
  }
  // No handle of ours leaks into the program beyond the three standard ones.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); rc != 0)
    return fail(Error::from_errno(rc, "preparing a process start"));

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(attributes.get(), &none);
  ::posix_spawnattr_setsigdefault(attributes.get(), &all);
  ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  auto argv_pointers = pointers(argv);
  auto envp_pointers = pointers(envp);
  pid_t pid = 0;
  int rc = start.search_path ? ::posix_spawnp(&pid, argv[0].c_str(), actions.get(), attributes.get(),
                                              argv_pointers.data(), envp_pointers.data())
                             : ::posix_spawn(&pid, argv[0].c_str(), actions.get(), attributes.get(),
                                             argv_pointers.data(), envp_pointers.data());
  read_end.reset();
  if (rc != 0) return fail(Error::from_errno(rc, argv[0]));

  int pidfd = ::pidfd_open(pid, 0);
  if (pidfd < 0) {
    int saved = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    return fail(Error::from_errno(saved, argv[0]));
  }
  StartedProcess started;
  started.process = ProcessHandle(pidfd, static_cast<std::uint32_t>(pid), true);
  started.input = InputPipe(write_end.release());
  return started;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) result.emplace_back(*entry);
  return result;
}

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<std::filesystem::path> own_executable_path() {
  auto path = read_link("/proc/self/exe");
  if (!path) return fail(std::move(path).error());
  return std::filesystem::path(std::move(*path));
}

} // namespace tarnwick::platform
