// A stand-in for the launcher in the self-update tests. Each build carries
// one role (TARNWICK_LAUNCHER_ROLE), which also makes the files differ:
//   old      the installed launcher: hands an update over (--test-hand-off)
//   confirm  a new launcher that confirms its start
//   exit     a new launcher that ends before confirming
//   hang     a new launcher that never confirms
// Started without arguments (a normal start, e.g. after a rollback) every
// role appends "started <role>" to the file named by TARNWICK_TEST_RECORD.
// Two more starts serve the tests: "--test-wait-for-prepared <stage>" runs
// until the helper has written "prepared" there, as a launcher would close
// then; and started like the helper (a process id first) the program plays
// a helper that writes TARNWICK_TEST_FAKE_PREPARED into "prepared" and
// keeps running. On Windows each start also lists itself (pid and
// arguments) in the file named by TARNWICK_TEST_PROCESSES, for the tests
// cannot read another process's command line under wine.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <tlhelp32.h>
#else
#include <unistd.h>
#endif

#include "core/uuid.hpp"
#include "install/handoff.hpp"
#include "platform/own_process.hpp"
#include "platform/process.hpp"
#include "platform/seams.hpp"
#include "store/launcher_store.hpp"
#include "update/programs/test_config.hpp"

namespace {

constexpr const char* role = TARNWICK_LAUNCHER_ROLE;

void record(const std::string& line) {
  const char* file = std::getenv("TARNWICK_TEST_RECORD");
  if (file == nullptr) return;
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << line << '\n';
}

// The id of the process that started this one.
std::uint32_t parent_id() {
#if defined(_WIN32)
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  DWORD parent = 0;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == ::GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  ::CloseHandle(snapshot);
  return parent;
#else
  return static_cast<std::uint32_t>(::getppid());
#endif
}

#if defined(_WIN32)
void list_self(const std::vector<std::string>& arguments) {
  const auto file = tarnwick::platform::environment_variable("TARNWICK_TEST_PROCESSES");
  if (!file) return;
  std::string line = std::to_string(tarnwick::platform::current_process_id());
  for (const std::string& argument : arguments) line += " " + argument;
  std::ofstream(*file, std::ios::app | std::ios::binary) << line << '\n';
}
#endif

std::string read_whole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int hand_off(const std::vector<std::string>& arguments) {
  using namespace tarnwick;
  if (arguments.size() < 3) return 64;
  auto config = test::load_test_build_config();
  if (!config) return 65;
  auto store = store::launcher_store(config::build_scope(*config));
  auto id = Uuid::parse(arguments[1]);
  if (!store || !id) return 66;
  const Language language = arguments.size() > 3 && arguments[3] == "en" ? Language::en : Language::de;
  const auto limit = std::chrono::milliseconds(test::test_time_limit_ms("TARNWICK_TEST_PREPARED_MS", 45000));
  auto folder = platform::system_seams().launcher_folder();
  if (!folder) return 67;
  auto handed = install::start_update_helper(*store, *config, *id, read_whole(arguments[2].c_str()), language,
                                             *folder, limit);
  if (!handed) {
    std::fprintf(stderr, "%s\n", handed.error().full_text().c_str());
    return 2;
  }
  return 0;
}

int confirm(const std::vector<std::string>& arguments) {
  using namespace tarnwick;
  const std::string kind = role;
  if (kind == "exit") return 3;
  if (kind == "hang") {
    std::this_thread::sleep_for(std::chrono::minutes(10));
    return 0;
  }
  // Opened now: the helper may end as soon as it sees the confirmation.
  const auto parent = platform::open_process(parent_id());
  // What the launcher's own command-line reader gives must be what it was
  // started with.
  auto own = platform::own_arguments();
  if (!own || *own != arguments) return 5;
  auto confirmed = install::confirm_update_start(*own, [] { return test::load_test_build_config(); });
  if (!confirmed) {
    std::fprintf(stderr, "%s\n", confirmed.error().full_text().c_str());
    return 2;
  }
  record(std::string("confirmed ") + role + " " + arguments[1]);
  // Stay up until the helper that waits for us has seen the confirmation
  // and ended, as a real launcher would keep running.
  if (parent && *parent) (void)platform::wait_for_exit(**parent, std::chrono::seconds(60));
  record(std::string("released ") + role);
  return 0;
}

int wait_for_prepared(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return 64;
  const std::filesystem::path prepared = std::filesystem::path(arguments[1]) / "prepared";
  for (int i = 0; i < 6000; ++i) {
    if (std::filesystem::exists(prepared)) {
      // A launcher that takes its time to close, holding its own program
      // file open meanwhile when asked to.
      std::ifstream own;
      if (std::getenv("TARNWICK_TEST_HOLD_PROGRAM") != nullptr) {
        own.open(tarnwick::platform::own_executable_path().value_or(""), std::ios::binary);
        if (!own) return 6;
      }
      const auto delay = tarnwick::test::test_time_limit_ms("TARNWICK_TEST_EXIT_DELAY_MS", 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 4;
}

int fake_helper(const std::vector<std::string>& arguments) {
  const char* language = std::getenv("TARNWICK_LANGUAGE");
  std::string line = "helper " + std::to_string(tarnwick::platform::current_process_id()) + " " +
                     (language ? language : "-");
  for (const std::string& argument : arguments) line += " " + argument;
  record(line);
  if (const char* content = std::getenv("TARNWICK_TEST_FAKE_PREPARED")) {
    std::ofstream("prepared.part", std::ios::binary) << content;
    std::filesystem::rename("prepared.part", "prepared");
  }
  if (std::string(role) == "exit") return 0;
  std::this_thread::sleep_for(std::chrono::minutes(10));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
#if defined(_WIN32)
  list_self(arguments);
#endif
  if (arguments.empty()) {
    record(std::string("started ") + role);
    return 0;
  }
  if (arguments[0] == "--test-hand-off") return hand_off(arguments);
  if (arguments[0] == "--confirm-update") return confirm(arguments);
  if (arguments[0] == "--test-wait-for-prepared") return wait_for_prepared(arguments);
  if (arguments[0].find_first_not_of("0123456789") == std::string::npos) return fake_helper(arguments);
  return 64;
}
