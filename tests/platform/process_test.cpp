/*
 * Starts real child processes and checks how they are opened, waited for, cancelled, ended and
 * closed, and what reaches them. The child is a small program whose first argument picks what it
 * does: exit with a code, sleep for a minute, or report its arguments, environment, folder and
 * input to a file. Tests that need no special setup start it through start_child; the others fill
 * in a ProcessStart themselves. A child's handle stays open until its exit code has been read,
 * since closing it collects the child and frees its id.
 */
#include "platform/process.hpp"

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/own_process.hpp"
#include "support/kernel_thread.hpp"
#include "support/set_env.hpp"
#include "support/temp_folder.hpp"
#include "support/under_wine.hpp"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The macro has to come from the build. Tests resolve the path with canonical or absolute before
// they compare it with what the system reports.
const std::filesystem::path child_program = TARNWICK_TEST_CHILD;

// Wine lets an ended process be opened by its id for a while after its
// last handle was closed; Windows does not. What shows that is Windows-only.
bool ended_processes_stay_openable() { return test::under_wine(); }

// Starts the child with an empty environment: an empty list means no variables, while leaving the
// field unset passes ours on. A failed start is recorded with ADD_FAILURE, because the ASSERT
// macros cannot be used in a function that returns a value. The caller then gets an empty
// StartedProcess and goes on.
StartedProcess start_child(std::vector<std::string> arguments, StandardStream input = StandardStream::null) {
  ProcessStart start;
  start.program = child_program;
  start.arguments = std::move(arguments);
  start.environment = std::vector<std::string>{};
  start.input = input;
  auto started = start_process(start);
  if (!started) ADD_FAILURE() << started.error().full_text();
  return started ? std::move(*started) : StartedProcess{};
}

TEST(Process, OpenProcessOfNoProcessGivesNoHandle) {
  auto child = start_child({"exit", "0"});
  ASSERT_TRUE(child.process.valid());
  const std::uint32_t pid = child.process.pid();
  // No wait comes before this, so child_exit_code itself has to wait for the end.
  ASSERT_EQ(child_exit_code(child.process).value_or(-1), 0);
  child.process.close();

  // Neither value names a single process: 0xffffffff is -1 as a signed id, and POSIX calls such as
  // kill give 0 and -1 meanings of their own. The answer has to be a success without a handle, not
  // an error.
  std::vector<std::uint32_t> ids = {0u, 0xffffffffu};
  if (!ended_processes_stay_openable()) ids.push_back(pid);
  for (std::uint32_t id : ids) {
    auto opened = open_process(id);
    ASSERT_TRUE(opened) << opened.error().full_text();
    EXPECT_FALSE(opened->has_value()) << id;
  }
}

TEST(Process, ImagePathNamesTheProgram) {
  auto own = open_process(current_process_id());
  ASSERT_TRUE(own && own->has_value());
  auto own_path = process_image_path(**own);
  ASSERT_TRUE(own_path) << own_path.error().full_text();
  EXPECT_EQ(*own_path, own_executable_path().value());

  auto child = start_child({"sleep"});
  // A second handle, found by id alone, so the path does not come from what start_process knew.
  auto opened = open_process(child.process.pid());
  ASSERT_TRUE(opened && opened->has_value());
  EXPECT_EQ(process_image_path(**opened).value(), std::filesystem::canonical(child_program));

  ASSERT_TRUE(terminate_process(child.process));
  // Ending a process only asks for it; the wait makes sure it is over before the old handle is
  // queried.
  ASSERT_TRUE(wait_for_exit(child.process));
#if !defined(_WIN32)
  // Once the process has ended its id may belong to another program: the
  // old handle no longer gives a path at all. (A Windows handle stays bound
  // to its process, whose image it keeps naming.)
  auto after = process_image_path(**opened);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().outermost(), "Der Pfad der laufenden Anwendung ist nicht verfügbar.");
  // The error is the function's own finding, with no operating-system error beneath it.
  EXPECT_EQ(after.error().find_system(), nullptr);
#endif
}

TEST(Process, UserProgramPathOnlyForALiveProcessWithAProgramFile) {
  auto child = start_child({"sleep"});
  const std::uint32_t pid = child.process.pid();
  auto path = user_program_path(pid);
  ASSERT_TRUE(path) << path.error().full_text();
  EXPECT_EQ(*path, std::filesystem::canonical(child_program));

  // A kernel thread has no program file: no path, and no error.
  if (const auto kernel = test::kernel_thread_id()) {
    // Where the helper finds no kernel thread, this part is left out.
    path = user_program_path(*kernel);
    ASSERT_TRUE(path) << path.error().full_text();
    EXPECT_FALSE(*path);
  }

  // Ended but not yet collected, then gone.
  ASSERT_TRUE(terminate_process(child.process));
  ASSERT_TRUE(wait_for_exit(child.process));
  // Round 0 asks while the ended child is still held by its handle, round 1 after the close. The
  // second close then meets a handle that is already closed.
  for (int collected = 0; collected < 2; ++collected) {
    path = user_program_path(pid);
    ASSERT_TRUE(path) << path.error().full_text();
    EXPECT_FALSE(*path) << collected;
    child.process.close();
  }
  for (std::uint32_t id : {0u, 0xffffffffu}) EXPECT_FALSE(user_program_path(id).value());
}

TEST(Process, WaitWithTimeOutThenTerminate) {
  auto child = start_child({"sleep"});
  EXPECT_FALSE(process_has_exited(child.process).value());
  // Running out of time is a successful call with the value false. The child sleeps for a minute,
  // so it cannot end within the 50 ms.
  EXPECT_FALSE(wait_for_exit(child.process, 50ms).value());
  ASSERT_TRUE(terminate_process(child.process));
  // The 30 seconds only keep a failure from hanging; the wait returns as soon as the child has
  // ended.
  EXPECT_TRUE(wait_for_exit(child.process, 30s).value());
  EXPECT_TRUE(process_has_exited(child.process).value());
#if defined(_WIN32)
  // Windows has no signals: the code is the one terminate_process hands to the system.
  EXPECT_EQ(child_exit_code(child.process).value_or(-1), 1);
#else
  // A child ended by a signal reports 128 plus the signal's number, here 137 for SIGKILL.
  EXPECT_EQ(child_exit_code(child.process).value_or(-1), 128 + 9);
#endif
  // Ending a process that has already ended is no error.
  EXPECT_TRUE(terminate_process(child.process));
}

TEST(Process, ACancelledWaitEndsWithoutTheProcess) {
  auto cancel = WaitCancel::create();
  ASSERT_TRUE(cancel) << cancel.error().full_text();
  auto child = start_child({"sleep"});
  // Cancelled from another thread, before or during the wait.
  std::thread canceller([&] { cancel->cancel(); });
  // Whichever thread comes first, the answer is false: a cancel that comes before the wait is
  // remembered.
  EXPECT_EQ(wait_for_exit(child.process, *cancel).value(), false);
  // Joined before anything below can leave the test, since destroying a joinable thread ends the
  // program.
  canceller.join();
  // Cancelling ends only the wait; the child runs on.
  EXPECT_FALSE(process_has_exited(child.process).value());
  // It stays cancelled, and cancelling wins over an ended process.
  ASSERT_TRUE(terminate_process(child.process));
  ASSERT_TRUE(wait_for_exit(child.process));
  // Both reasons to return hold here, the ended child and the cancel, and false shows which one is
  // looked at first.
  EXPECT_EQ(wait_for_exit(child.process, *cancel).value(), false);

  // A used WaitCancel cannot be reset, so a wait that should see the exit needs a new one.
  auto fresh = WaitCancel::create();
  ASSERT_TRUE(fresh);
  auto ended = start_child({"exit", "3"});
  EXPECT_EQ(wait_for_exit(ended.process, *fresh).value(), true);
  EXPECT_EQ(child_exit_code(ended.process).value_or(-1), 3);

  // A default-made WaitCancel did not come from create() and cannot be waited on. The call itself
  // fails, even though the process has already ended.
  EXPECT_FALSE(wait_for_exit(ended.process, WaitCancel{}));
}

TEST(Process, ExitCodeOfChild) {
  // 0 and 255 are the ends of the range a POSIX exit status can carry.
  for (int code : {0, 7, 255}) {
    auto child = start_child({"exit", std::to_string(code)});
    EXPECT_TRUE(wait_for_exit(child.process));
    // The wait before this must not use up the exit code.
    EXPECT_EQ(child_exit_code(child.process).value_or(-1), code);
  }
}

TEST(Process, ArgumentsEnvironmentFolderAndInputReachTheChild) {
  test::TempFolder folder;
  const auto report = folder / "report.txt";
  ProcessStart start;
  start.program = child_program;
  // No shell stands between us and the child: the space must not split an argument, the command
  // substitution must stay plain text and the empty argument must not vanish.
  start.arguments = {"report", report.string(), "two words", "$(touch injected)", ""};
#if defined(_WIN32)
  // What the C runtime's reader of a command line takes apart otherwise.
  for (const char* argument : {"a\\\"b", "end\\", "tab\tand \"quote\"",
                               "Spiele \xc3\x9c"
                               "ber"})
    start.arguments.emplace_back(argument);
#endif
  // Given in the reverse of the expected order; the child sorts its environment before reporting
  // it.
  start.environment = std::vector<std::string>{"TARNWICK_LANGUAGE=en", "A=1"};
  start.working_folder = folder.path();
  start.input = StandardStream::pipe;
  start.output = StandardStream::null;
  auto started = start_process(start);
  ASSERT_TRUE(started) << started.error().full_text();
  ASSERT_TRUE(started->input.is_open());
  ASSERT_TRUE(started->input.write_all("{\"ticket\":\"t\"}\n"));
  // The child reads its input to the end before it writes the report. Left open, the pipe would
  // keep it reading and the next line waiting.
  started->input.close();
  // The exit also means that the report is complete and can be read.
  ASSERT_EQ(child_exit_code(started->process).value_or(-1), 0);

#if defined(_WIN32)
  // argv[0] is the program as given; wine adds variables of its own
  // (WINE*, SystemDrive, SystemRoot) to every environment.
  const std::string expected = "arg:" + child_program.string() + "\n" + "arg:report\narg:" + report.string() +
                               "\narg:two words\narg:$(touch injected)\narg:\n"
                               "arg:a\\\"b\narg:end\\\narg:tab\tand \"quote\"\narg:Spiele \xc3\x9c"
                               "ber\n"
                               "env:A=1\nenv:TARNWICK_LANGUAGE=en\n"
                               "cwd:" +
                               folder.path().string() +
                               "\n"
                               "stdin:{\"ticket\":\"t\"}\n";
  std::string reported;
  std::istringstream lines(test::read_file(report));
  // getline drops the line ends, so they are put back for the comparison.
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("env:WINE") && !line.starts_with("env:SystemDrive=") &&
        !line.starts_with("env:SystemRoot="))
      reported += line + "\n";
  EXPECT_EQ(reported, expected);
#else
  // The fds line holds only the three standard descriptors: nothing else we have open may reach
  // the child. The child leaves out the descriptor it lists them with.
  const std::string expected = "arg:" + std::filesystem::absolute(child_program).string() + "\n" +
                               "arg:report\narg:" + report.string() +
                               "\narg:two words\narg:$(touch injected)\narg:\n"
                               "env:A=1\nenv:TARNWICK_LANGUAGE=en\n"
                               "cwd:" +
                               folder.path().string() +
                               "\n"
                               "fds:0,1,2,\n"
                               "stdin:{\"ticket\":\"t\"}\n";
  EXPECT_EQ(test::read_file(report), expected);
#endif
  // Had a shell run the argument, touch would have made this file, as the folder is the child's
  // working folder.
  EXPECT_FALSE(std::filesystem::exists(folder / "injected"));
}

#if defined(_WIN32)
// The program gets its three standard handles and no other inheritable
// handle of ours: the start names the handles it passes on.
TEST(Process, AnInheritableHandleOfOursDoesNotReachTheProgram) {
  // TRUE makes the handle inheritable. Without it the test would prove nothing, as the handle
  // would stay behind in any case.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE event = ::CreateEventW(&inherit, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // An inherited handle keeps its number in the child, so the child can look for it by that
  // number. The piped input is the counter-check: the child answers 3 if even its standard input
  // is missing.
  auto child =
      start_child({"handle", std::to_string(reinterpret_cast<std::uintptr_t>(event))}, StandardStream::pipe);
  child.input.close();
  EXPECT_EQ(child_exit_code(child.process).value_or(-1), 0) << "2: the handle was inherited";
  ::CloseHandle(event);
}
#endif

TEST(Process, ClosedInputIsEmptyAndInheritedEnvironmentArrives) {
  test::TempFolder folder;
  const auto report = folder / "report.txt";
  ProcessStart start;
  start.program = child_program;
  start.arguments = {"report", report.string()};
  // The variable has to be there only while the child is started. It is removed before the first
  // assertion, so a failure does not leave it to later tests.
  test::set_env("TARNWICK_PROCESS_TEST", "inherited");
  auto started = start_process(start);
  test::unset_env("TARNWICK_PROCESS_TEST");
  ASSERT_TRUE(started) << started.error().full_text();
  EXPECT_FALSE(started->input.is_open());
  ASSERT_EQ(child_exit_code(started->process).value_or(-1), 0);
  const std::string text = test::read_file(report);
  EXPECT_THAT(text, HasSubstr("env:TARNWICK_PROCESS_TEST=inherited\n"));
  // Nothing after the label: the child found its input at its end at once.
  EXPECT_THAT(text, ::testing::EndsWith("stdin:"));
}

TEST(Process, WritingToAnEndedChildIsAnErrorNotASignal) {
  auto child = start_child({"exit", "0"}, StandardStream::pipe);
  // The reading end must be gone before the write, or the data could still fit into the pipe.
  ASSERT_TRUE(wait_for_exit(child.process));
  // On POSIX systems such a write raises SIGPIPE, which by default would end the whole test
  // program.
  auto written = child.input.write_all(std::string(1 << 20, 'x'));
  ASSERT_FALSE(written);
  ASSERT_NE(written.error().find_system(), nullptr);
  EXPECT_EQ(*written.error().find_system(), std::errc::broken_pipe);
}

TEST(Process, StartFailuresAreSystemErrors) {
  test::TempFolder folder;
  ProcessStart missing;
  missing.program = folder / "no-such-program";
  auto started = start_process(missing);
  ASSERT_FALSE(started);
  ASSERT_NE(started.error().find_system(), nullptr);
  // Compared with a portable condition, so the system's own code, whatever its number, only has to
  // map to it.
  EXPECT_EQ(*started.error().find_system(), std::errc::no_such_file_or_directory);

  ProcessStart bad_folder;
  bad_folder.program = child_program;
  bad_folder.arguments = {"exit", "0"};
  // The program exists this time, so only the missing folder can make the start fail.
  bad_folder.working_folder = folder / "missing";
  started = start_process(bad_folder);
  ASSERT_FALSE(started);
#if defined(_WIN32)
  // ERROR_DIRECTORY: "The directory name is invalid."
  EXPECT_EQ(*started.error().find_system(), std::error_code(267, std::system_category()));
#else
  EXPECT_EQ(*started.error().find_system(), std::errc::no_such_file_or_directory);
#endif

  ProcessStart bad_env;
  bad_env.program = child_program;
  // An entry without an equals sign is refused, not passed on or dropped.
  bad_env.environment = std::vector<std::string>{"NOEQUALS"};
  EXPECT_FALSE(start_process(bad_env));
}

TEST(Process, HandlesMoveAndClose) {
  auto child = start_child({"sleep"});
  // Noted now, because it is still needed after the handle is closed.
  const std::uint32_t pid = child.process.pid();
  ProcessHandle moved = std::move(child.process);
  // The move empties the source, so only one handle is left to collect the child.
  EXPECT_FALSE(child.process.valid());
  EXPECT_EQ(moved.pid(), pid);
  ASSERT_TRUE(terminate_process(moved));
  ASSERT_TRUE(wait_for_exit(moved));
  // Closing collects the ended child, so its id names no process any more.
  moved.close();
  auto opened = open_process(pid);
  ASSERT_TRUE(opened);
  if (!ended_processes_stay_openable()) {
    EXPECT_FALSE(opened->has_value());
  }
}

} // namespace
} // namespace tarnwick::platform
