// The hand-off from the launcher's side as real processes.

#include <csignal>

#include <gtest/gtest.h>

#include "install/handoff.hpp"
#include "update/child_process.hpp"
#include "update/update_world.hpp"

namespace tarnwick::install {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The hand-off from the launcher's side, run by the old launcher stand-in
// with a stand-in helper installed beside it.
class StartUpdateHelper : public ::testing::Test {
protected:
  // Installs a signed copy of a stand-in as the helper and runs the hand-off.
  int hand_off(std::string_view helper_role, const std::vector<std::string>& extra_environment,
               bool english = false) {
    write_file(world.installed_helper(), world.signed_program(helper_role));
    fs::permissions(world.installed_helper(), fs::perms::owner_all);
    write_file(world.root() / "bootstrap-offered.json", world.bootstrap());
    std::vector<std::string> arguments = {"--test-hand-off", world.id_text(),
                                          (world.root() / "bootstrap-offered.json").string()};
    if (english) arguments.push_back("en");
    test::ChildProcess old(world.launcher(), arguments, world.environment(extra_environment), world.install(),
                           errors);
    // Kept for the tests, which look for this number in the helper's record after the launcher has
    // ended.
    old_pid = old.pid();
    return old.wait();
  }
  std::string error_text() const { return read_file(errors); }

  // Must stay above `errors`, whose initializer calls world.root(); members are initialized in the
  // order of declaration.
  test::UpdateWorld world;
  fs::path errors = world.root() / "errors.txt";
  pid_t old_pid = 0;
};

TEST_F(StartUpdateHelper, HelperThatEndsBeforePreparedIsReported) {
  EXPECT_EQ(hand_off("exit", {}), 2);
  EXPECT_TRUE(test::live_processes_with_argument(world.root(), world.id_text()).empty());
  EXPECT_NE(
      error_text().find("Der Update-Helfer konnte die Freigabe nicht prüfen. Bitte das Setup erneut laden.: "
                        "Der neue Prozess wurde unerwartet beendet."),
      std::string::npos)
      << error_text();
  // What the launcher put into the stage folder for the helper.
  EXPECT_EQ(read_file(world.stage() / "runner.exe"), read_file(world.installed_helper()));
  EXPECT_EQ(read_file(world.stage() / "bootstrap.json"), read_file(world.root() / "bootstrap-offered.json"));
}

#if !defined(_WIN32)
// Links: wine makes none.
TEST_F(StartUpdateHelper, LinkInPlaceOfRunnerIsNotFollowed) {
  const fs::path elsewhere = world.root() / "elsewhere.txt";
  write_file(elsewhere, "not the helper");
  // The link is there before the hand-off. A copy written through it would replace the text in
  // elsewhere.txt, so the launcher has to put a file of its own in the link's place.
  fs::create_symlink(elsewhere, world.stage() / "runner.exe");
  EXPECT_EQ(hand_off("exit", {}), 2);
  EXPECT_EQ(read_file(elsewhere), "not the helper");
  EXPECT_FALSE(fs::is_symlink(world.stage() / "runner.exe"));
  EXPECT_EQ(read_file(world.stage() / "runner.exe"), read_file(world.installed_helper()));
}
#endif

TEST_F(StartUpdateHelper, PreparedMustHoldExactlyOk) {
  // One content has a line break too many, the other the wrong case, so a comparison that trims or
  // ignores case would fail here.
  for (const char* content : {"ok\n", "OK"}) {
    EXPECT_EQ(hand_off("hang", {std::string("TARNWICK_TEST_FAKE_PREPARED=") + content,
                                "TARNWICK_TEST_PREPARED_MS=800"}),
              2);
    // The helper that never prepared was ended, not left behind.
    EXPECT_TRUE(test::live_processes_with_argument(world.root(), world.id_text()).empty()) << content;
    EXPECT_NE(error_text().find(
                  "Der Update-Helfer konnte die Freigabe nicht prüfen. Bitte das Setup erneut laden.: "
                  "Die Startbestätigung des neuen Launchers fehlt."),
              std::string::npos)
        << error_text();
  }
}

TEST_F(StartUpdateHelper, HelperGetsPidIdLanguageAndStageFolder) {
  // The environment says "xx" and the launcher was told "en". The record must show "en", so the
  // launcher's own language wins over an inherited value.
  EXPECT_EQ(hand_off("hang", {"TARNWICK_TEST_FAKE_PREPARED=ok", "TARNWICK_LANGUAGE=xx"}, true), 0)
      << error_text();
  const std::string expected_de = "helper ";
  const std::string record = world.read_record();
  // "helper <its pid> <language> <launcher pid> <update id>"
  EXPECT_NE(record.find(" en " + std::to_string(old_pid) + " " + world.id_text() + "\n"), std::string::npos)
      << record;
  EXPECT_EQ(read_file(world.stage() / "prepared"), "ok");
  // The stand-in keeps running after a successful hand-off; end it.
  const auto pid_start = record.find("helper ") + 7;
  // The offset skips the seven characters of "helper "; stoi then stops at the space after the
  // process id.
  const pid_t helper_pid = std::stoi(record.substr(pid_start));
  test::kill_process(helper_pid);

  // An "ok" or a record line left by the first run could not be told from the second run's, so
  // both files go before the hand-off is repeated.
  fs::remove(world.stage() / "prepared");
  fs::remove(world.record_file());
  EXPECT_EQ(hand_off("hang", {"TARNWICK_TEST_FAKE_PREPARED=ok"}, false), 0) << error_text();
  EXPECT_NE(world.read_record().find(" de " + std::to_string(old_pid) + " "), std::string::npos)
      << world.read_record();
  // Reads at a fixed offset, so the helper's line must come first in the record; removing the old
  // record file above makes room for that.
  test::kill_process(std::stoi(world.read_record().substr(7)));
}

TEST_F(StartUpdateHelper, UnsignedHelperIsNotCopied) {
  write_file(world.installed_helper(), read_file(test::test_program("hang")));
  // The unsigned program also serves as the offered start data. The expected sentence is still the
  // one about the signature, so the refusal does not depend on what that file holds.
  std::vector<std::string> arguments = {"--test-hand-off", world.id_text(),
                                        world.installed_helper().string()};
  test::ChildProcess old(world.launcher(), arguments, world.environment(), world.install(), errors);
  EXPECT_EQ(old.wait(), 2);
  EXPECT_NE(
      error_text().find("Die Windows-Signatur ist ungültig. Bitte reparieren oder das Setup erneut laden."),
      std::string::npos)
      << error_text();
  EXPECT_FALSE(fs::exists(world.stage() / "runner.exe"));
}

} // namespace
} // namespace tarnwick::install
