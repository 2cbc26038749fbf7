#pragma once

// Processes: opening one by id and telling a reused id apart by the program
// behind it, waiting for the end, starting programs with an explicit
// command line, environment, working folder and standard handles, and
// ending them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/native_handle.hpp"

namespace tarnwick::platform {

// A handle that stays bound to one process even after its id is reused.
// Move-only; closes itself.
class ProcessHandle {
public:
  ProcessHandle() = default;
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  bool valid() const { return static_cast<bool>(fd_); }
  std::uint32_t pid() const { return pid_; }
  void close();

  // For the platform layer only.
  ProcessHandle(NativeHandle fd, std::uint32_t pid, bool own_child)
      : fd_(fd), pid_(pid), own_child_(own_child) {}
  NativeHandle native() const { return fd_.get(); }
  bool own_child() const { return own_child_; }

private:
  OwnedHandle fd_;
  std::uint32_t pid_ = 0;
  bool own_child_ = false;
};

// No handle means no such process.
Result<std::optional<ProcessHandle>> open_process(std::uint32_t pid);
// The full path of the process's program file.
Result<std::filesystem::path> process_image_path(const ProcessHandle& process);

// The program file of the process with this id, for telling whether a
// recorded id still names a program this user started. None when no such
// process runs or it has ended, and when this user may not open it or read
// its program path (another user's or the system's process) or it has no
// program file at all (a kernel thread): none of those is one this user
// started. Other failures are errors, as for the two functions above.
Result<std::optional<std::filesystem::path>> user_program_path(std::uint32_t pid);

// Whether the process has ended, without waiting.
Result<bool> process_has_exited(const ProcessHandle& process);
// Waits until the process ends.
Status wait_for_exit(const ProcessHandle& process);
// Waits at most the time-out; true when the process has ended.
Result<bool> wait_for_exit(const ProcessHandle& process, std::chrono::milliseconds timeout);
// Ends waits for process ends early, from any thread: once cancelled, every
// wait made with it returns at once, also one that starts later. Move-only;
// closes itself.
class WaitCancel {
public:
  // A system error when the signal cannot be made.
  static Result<WaitCancel> create();
  WaitCancel() = default;

  bool valid() const { return static_cast<bool>(fd_); }
  void cancel() const;

  // For the platform layer only.
  NativeHandle native() const { return fd_.get(); }

private:
  explicit WaitCancel(NativeHandle fd) : fd_(fd) {}
  OwnedHandle fd_;
};

// Waits until the process ends or the wait is cancelled: true when the
// process has ended, false once cancelled (also when both happened).
Result<bool> wait_for_exit(const ProcessHandle& process, const WaitCancel& cancel);
// Waits for a process this program started and collects it. A normal end
// gives its exit status; an end by signal gives 128 + the signal number.
Result<int> child_exit_code(const ProcessHandle& process);
// Ends the process at once; a process that has already ended is fine.
Status terminate_process(const ProcessHandle& process);

// The write end of a started program's standard input. Move-only; closing
// it gives the program end of input.
class InputPipe {
public:
  InputPipe() = default;
  explicit InputPipe(NativeHandle fd) : fd_(fd) {}

  bool is_open() const { return static_cast<bool>(fd_); }
  // Writes every byte; a program that stopped reading gives an error, not
  // a signal.
  Status write_all(std::string_view bytes);
  void close() { fd_.reset(); }

private:
  OwnedHandle fd_;
};

enum class StandardStream {
  inherit, // this program's own handle
  null,    // nothing to read, output discarded
  pipe,    // standard input only: a pipe whose write end the caller gets
};

struct ProcessStart {
  // An absolute path; or, with search_path, a bare name looked up on PATH.
  std::filesystem::path program;
  bool search_path = false;
  // argv[1..]; argv[0] is the program as given.
  std::vector<std::string> arguments;
  // "NAME=value" entries; no value means this program's own environment.
  std::optional<std::vector<std::string>> environment;
  // Empty: this program's working folder.
  std::filesystem::path working_folder;
  StandardStream input = StandardStream::null;
  StandardStream output = StandardStream::inherit;
  StandardStream error = StandardStream::inherit;
};

struct StartedProcess {
  ProcessHandle process;
  InputPipe input; // open only for StandardStream::pipe
};

// Success means the program was executed. Failures are system errors.
Result<StartedProcess> start_process(const ProcessStart& start);

// This program's own environment as "NAME=value" entries.
std::vector<std::string> current_environment();
// One variable of this program's own environment as UTF-8; none when it is
// unset (on Windows also when its value has no UTF-8 form).
std::optional<std::string> environment_variable(std::string_view name);
// The path of the running program's own file.
Result<std::filesystem::path> own_executable_path();

} // namespace tarnwick::platform
