#pragma once

// One end-to-end run: an Xvfb display, the development service with its
// own data folder, and the real launcher of the development build in a
// program folder of its own, driven through the shell's automation hook.
// Everything lives in one scratch folder; the screenshots of each step go
// to the build's e2e-screenshots/<test>/ folder.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "support/temp_folder.hpp"

namespace tarnwick::e2e {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// A program started by the test, its output in a log file. Ended (TERM, then
// KILL) when the object goes.
class Process {
public:
  Process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
          const std::vector<std::string>& environment, const std::filesystem::path& working_folder,
          const std::filesystem::path& log_file, int extra_fd = -1);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  bool running();
  std::optional<int> exit_code();
  // Waits for the end (up to the limit), returns the exit code or nothing.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
  void stop();

private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Polls the condition until it holds; false after the limit (a safety
// time-out, never a pause that makes a test pass).
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// The processes (other than this one) whose program file lies in the folder.
std::vector<pid_t> processes_inside(const std::filesystem::path& folder);
// Their program file, read from /proc; empty when the process is gone.
std::filesystem::path program_of(pid_t pid);
std::vector<std::string> arguments_of(pid_t pid);

std::string read_text(const std::filesystem::path& file);

// The shell's automation hook of one launcher: evaluates script in its page
// and reads its window.
class Page {
public:
  explicit Page(std::filesystem::path socket) : socket_(std::move(socket)) {}

  bool reachable() const;
  // The body of an async function, run in the page; its result as JSON.
  // Throws std::runtime_error when the hook answers with an error.
  Json eval(const std::string& body) const;
  Json window() const;

  // Small helpers over eval.
  std::string text(std::string_view selector) const;
  bool shown(std::string_view selector) const; // present and not inside a hidden element
  void click(std::string_view selector) const;
  void type(std::string_view selector, std::string_view value) const;

private:
  Json request(const Json& message) const;
  std::filesystem::path socket_;
};

struct WorldOptions {
  bool hanging_launcher = false; // the launcher-update switch publishes one that never confirms
};

class World {
public:
  explicit World(std::string test_name, WorldOptions options = {});
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  ~World();

  // --- the service ---------------------------------------------------------
  Json service_state() const;
  void publish_game_update();
  void publish_launcher_update();
  std::vector<Json> request_log() const;
  // Block requests answered 200 in the log from the given line on.
  std::size_t blocks_answered_since(std::size_t line) const;
  bool block_held_since(std::size_t line) const;
  // Lets `pass` more block requests through, then holds the others.
  void hold_blocks(unsigned pass = 0) const;
  void release_blocks() const;
  std::string email() const;
  std::string password() const;
  std::filesystem::path launch_record() const;
  std::filesystem::path game_exit_marker() const;

  // --- the launcher --------------------------------------------------------
  const std::filesystem::path& app_folder() const { return app_; }
  std::filesystem::path launcher_program() const { return app_ / "TarnwickLauncher.exe"; }
  std::filesystem::path programs(std::string_view version) const;
  std::filesystem::path data_folder() const; // the launcher's data folder of the build scope
  Process& start_launcher(const std::vector<std::string>& arguments = {});
  const Page& page() const { return page_; }
  // The hook's socket is gone with the process that made it; the next
  // launcher makes a fresh one.
  void forget_socket() const;

  // Waits for the page to answer and to be ready (window shown).
  bool wait_for_window(std::chrono::milliseconds limit = 120s) const;
  // Waits for a page condition (a script body that returns true).
  bool wait_for_page(const std::string& condition, std::chrono::milliseconds limit = 60s) const;
  bool wait_for_text(std::string_view selector, std::string_view text,
                     std::chrono::milliseconds limit = 60s) const;

  // Writes the window (or the whole screen when it is hidden or asked for)
  // to <screenshots>/<test>/<nn>-<step>.png and returns the path.
  std::filesystem::path screenshot(std::string_view step, bool whole_screen = false);

  std::string display() const { return display_; }
  const std::filesystem::path& root() const { return scratch_.path(); }

private:
  std::vector<std::string> environment() const;

  std::string test_name_;
  WorldOptions options_;
  test::TempFolder scratch_;
  std::filesystem::path service_data_;
  std::filesystem::path app_;
  std::filesystem::path home_;
  std::string display_;
  int screenshot_count_ = 0;
  std::unique_ptr<Process> xvfb_;
  std::unique_ptr<Process> service_;
  std::vector<std::unique_ptr<Process>> launchers_;
  Page page_;
};

// Runs this program again inside a session bus and keyring of its own, once:
// returns only in the program so started (or when the start fails, with
// 127 to return from main).
std::optional<int> enter_private_session(int argc, char** argv);

} // namespace tarnwick::e2e
