/*
 * Exercises both ends of the start confirmation: waiting for a marker file while watching a child
 * process, and writing that marker into the stage folder named by a version id. The waiting tests
 * use real child processes and write the marker themselves, so the confirming code plays no part
 * in them. The confirming tests share a fixture that builds a store from a test configuration and
 * hands the same configuration to the code under test, so both sides work out the same folders.
 */
#include "install/handoff.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "install/layout.hpp"
#include "platform/process.hpp"
#include "support/set_env.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::write_file;

// Uses EXPECT, since gtest's ASSERT macros return without a value and so fit only void functions.
// The handle is moved out of the start result, and the caller owns it from then on.
platform::ProcessHandle start(const fs::path& program, std::vector<std::string> arguments) {
  platform::ProcessStart request;
  request.program = program;
  request.arguments = std::move(arguments);
  auto started = platform::start_process(request);
  EXPECT_TRUE(started) << started.error().full_text();
  return std::move(started->process);
}

// A program that runs until it is ended, and one that ends at once.
#if defined(_WIN32)
const fs::path stand_ins = TARNWICK_TEST_PROGRAMS;
const fs::path sleeper = stand_ins / "launcher-hang" / "TarnwickLauncher.exe";
const std::vector<std::string> sleeper_arguments = {"--confirm-update"};
const fs::path ender = stand_ins / "launcher-old" / "TarnwickLauncher.exe";
#else
const fs::path sleeper = "/bin/sleep";
// Thirty seconds outlast the waits below: at most 2 s + 6 × 300 ms = 3.8 s in the first test and
// 10 s in the one with the late marker.
const std::vector<std::string> sleeper_arguments = {"30"};
const fs::path ender = "/bin/true";
#endif

TEST(WaitForConfirmation, AcceptsExactlyOk) {
  test::TempFolder scratch;
  const fs::path marker = scratch.path() / "confirmed";
  platform::ProcessHandle child = start(sleeper, sleeper_arguments);

  write_file(marker, "ok");
  EXPECT_TRUE(wait_for_confirmation(child, marker, 2s));

  // One byte too many, wrong case, a prefix, an empty file and a longer text: each must give the
  // same error as a missing marker.
  for (const std::string& content : std::vector<std::string>{"ok\n", "OK", "o", "", std::string(17, 'o')}) {
    write_file(marker, content);
    auto result = wait_for_confirmation(child, marker, 300ms);
    ASSERT_FALSE(result) << content;
    EXPECT_EQ(result.error().outermost(), "Die Startbestätigung des neuen Launchers fehlt.");
  }
  // The loop leaves its last wrong content behind, so the file has to go before the missing case
  // is tried.
  fs::remove(marker);
  auto missing = wait_for_confirmation(child, marker, 300ms);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "Die Startbestätigung des neuen Launchers fehlt.");
  ASSERT_TRUE(platform::terminate_process(child));
}

// The end of the child outranks a valid marker. Waiting for the exit first removes the race: the
// child is surely gone when the confirmation is asked for.
TEST(WaitForConfirmation, EndedChildFailsEvenWithMarker) {
  test::TempFolder scratch;
  const fs::path marker = scratch.path() / "prepared";
  write_file(marker, "ok");
  platform::ProcessHandle child = start(ender, {});
  ASSERT_TRUE(platform::wait_for_exit(child));
  auto result = wait_for_confirmation(child, marker, 5s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(), "Der neue Prozess wurde unerwartet beendet.");
}

// The content is written under another name and then renamed, so the waiting side can't meet a
// half-written marker.
TEST(WaitForConfirmation, MarkerWrittenLaterIsSeen) {
  test::TempFolder scratch;
  const fs::path marker = scratch.path() / "confirmed";
  platform::ProcessHandle child = start(sleeper, sleeper_arguments);
  std::thread writer([&] {
    std::this_thread::sleep_for(350ms);
    write_file(scratch.path() / "confirmed.part", "ok");
    fs::rename(scratch.path() / "confirmed.part", marker);
  });
  // EXPECT lets the test go on to join() after a failure; returning with the thread still joinable
  // would end the whole program.
  EXPECT_TRUE(wait_for_confirmation(child, marker, 10s));
  writer.join();
  ASSERT_TRUE(platform::terminate_process(child));
}

class ConfirmUpdateStart : public ::testing::Test {
protected:
  void SetUp() override {
#if defined(_WIN32)
    // The data folder lies in LocalAppData whatever the environment says:
    // a scope of its own for each test.
    config.environment = "handoff" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();
#else
    // Must be set before launcher_store works out the data folder, which then lies inside this
    // test's scratch folder.
    test::set_env("XDG_DATA_HOME", (scratch.path() / "data").string().c_str());
    config.environment = "dev";
#endif
    config.channel = "internal";
    auto store = store::launcher_store(config::build_scope(config));
    ASSERT_TRUE(store) << store.error().full_text();
    data_dir = store->data_dir;
    updates = launcher_updates_installation(*store);
    // Creates the folders around the stages but no stage folder; each test that needs one makes it
    // itself.
    ASSERT_TRUE(create_install_folders(updates));
  }
#if defined(_WIN32)
  // Here the data folder lies outside scratch, so it needs removing on its own.
  void TearDown() override { fs::remove_all(data_dir); }
#endif
  // The loader returns a copy of the fixture's config instead of the one built into the program.
  Status confirm(std::vector<std::string> arguments) {
    return confirm_update_start(arguments, [this]() -> Result<config::BuildConfig> { return config; });
  }

  test::TempFolder scratch;
  config::BuildConfig config;
  fs::path data_dir;
  Installation updates;
  const std::string id = "9a7b330a-a736-41e5-8cf1-2a1cd1e2b6b0";
};

// The stage folder exists, so a marker written by mistake would show up. Only the first argument
// may ask for a confirmation: after "--minimized" the same option does nothing and still counts as
// success.
TEST_F(ConfirmUpdateStart, NormalStartsWriteNothing) {
  const fs::path stage = stage_folder(updates, Uuid::parse(id).value());
  fs::create_directories(stage);
  EXPECT_TRUE(confirm({}));
  EXPECT_TRUE(confirm({"--minimized", "--confirm-update", id}));
  EXPECT_TRUE(confirm({"--Confirm-Update", id}));
  EXPECT_FALSE(fs::exists(stage / "confirmed"));
}

// Unlike confirm_update_start, this check finds the option in any position, but a trailing space
// or an attached "=id" makes it a different argument.
TEST(IsConfirmUpdateStart, AnyPositionCountsButOnlyTheExactArgument) {
  const struct {
    std::vector<std::string> arguments;
    bool expected;
  } cases[] = {
      {{}, false},
      {{"--confirm-update"}, true},
      {{"--minimized", "--confirm-update", "id"}, true},
      {{"--Confirm-Update"}, false},
      {{"--confirm-update "}, false},
      {{"--confirm-update=id"}, false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(is_confirm_update_start(row.arguments), row.expected)
        << (row.arguments.empty() ? "(none)" : row.arguments.front());
  }
}

// The id arrives in upper case, yet the marker must land in the folder named from the lower-case
// id. Further arguments are ignored, and the count of one entry shows that no temporary file stays
// behind.
TEST_F(ConfirmUpdateStart, WritesOkIntoTheLowerCaseStageFolder) {
  const fs::path stage = stage_folder(updates, Uuid::parse(id).value());
  fs::create_directories(stage);
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(confirm({"--confirm-update", upper, "ignored"}));
  EXPECT_EQ(read_file(stage / "confirmed"), "ok");
  EXPECT_EQ(std::distance(fs::directory_iterator(stage), fs::directory_iterator()), 1);
}

TEST_F(ConfirmUpdateStart, Failures) {
  auto no_id = confirm({"--confirm-update"});
  ASSERT_FALSE(no_id);
  EXPECT_EQ(no_id.error().outermost(), "Versionskennung fehlt.");

  auto bad_id = confirm({"--confirm-update", "9a7b330a"});
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error().outermost(), Uuid::parse("9a7b330a").error().outermost());

  // The id is valid but its stage folder was never created: the failure must carry the system
  // error, and the folder must not be made silently.
  auto no_stage = confirm({"--confirm-update", id});
  ASSERT_FALSE(no_stage);
  EXPECT_NE(no_stage.error().find_system(), nullptr);
}

} // namespace
} // namespace tarnwick::install
