// The update helper program and the launcher stand-ins as real processes.

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "config/build_config.hpp"
#include "language/catalog.hpp"
#include "store/preferences.hpp"
#include "support/under_wine.hpp"
#include "update/child_process.hpp"
#include "update/hand_start_cases.hpp"
#include "update/update_world.hpp"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

struct Outcome {
  int code = -1;
  std::string errors;
  // The message under the product heading, as the report shows it.
  std::string message() const {
    const std::string heading = "Tarnwick " + std::string(config::build_version()) + "\n\n";
    if (!errors.starts_with(heading)) return "(no report) " + errors;
    std::string text = errors.substr(heading.size());
    if (text.ends_with('\n')) text.pop_back();
    return text;
  }
};

// Runs the helper for the old launcher, which closes once "prepared" is there.
Outcome run_helper(const UpdateWorld& world, const std::vector<std::string>& extra_environment = {},
                   std::optional<fs::path> helper = {}, std::optional<std::string> pid_argument = {},
                   std::optional<std::string> id_argument = {},
                   const std::function<void()>& once_prepared = nullptr) {
  ChildProcess launcher(world.launcher(), {"--test-wait-for-prepared", world.stage().string()},
                        world.environment(extra_environment), world.install());
  const fs::path errors = world.root() / "helper-errors.txt";
  ChildProcess run(
      helper.value_or(world.stage() / "runner.exe"),
      {pid_argument.value_or(std::to_string(launcher.pid())), id_argument.value_or(world.id_text())},
      world.environment(extra_environment), world.stage(), errors);
  if (once_prepared) {
    while (!run.poll() && !fs::exists(world.stage() / "prepared"))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!run.poll()) once_prepared();
  }
  Outcome outcome;
  outcome.code = run.wait();
  outcome.errors = read_file(errors);
  return outcome;
}

bool wait_for_record(const UpdateWorld& world, std::string_view line, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (world.read_record().find(std::string(line) + "\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void expect_old_files(const UpdateWorld& world) {
  EXPECT_TRUE(read_file(world.launcher()) == world.old_launcher()) << "launcher is not the old one";
  EXPECT_TRUE(read_file(world.installed_helper()) == world.old_helper()) << "helper is not the old one";
}

void expect_new_files(const UpdateWorld& world) {
  EXPECT_TRUE(read_file(world.launcher()) == world.new_launcher()) << "launcher is not the new one";
  EXPECT_TRUE(read_file(world.installed_helper()) == world.new_helper()) << "helper is not the new one";
}

store::Preferences load(const UpdateWorld& world) {
  auto preferences = store::load_preferences(world.store());
  EXPECT_TRUE(preferences) << preferences.error().full_text();
  return preferences.value_or(store::Preferences{});
}

std::uint64_t now_ms() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Neither the helper nor a new launcher of this update is still running.
void expect_nothing_of_the_update_running(const UpdateWorld& world) {
  EXPECT_TRUE(live_processes_with_argument(world.root(), world.id_text()).empty())
      << "a process of the update runs on";
}

// The helper started no launcher: none runs now, and none ran and ended
// (checked in this order, so one that ends in between is still seen).
void expect_not_restarted(const UpdateWorld& world) {
  EXPECT_TRUE(live_processes_running(world.launcher()).empty()) << "a launcher was started";
  EXPECT_EQ(world.read_record().find("started"), std::string::npos) << "a launcher was started";
}

constexpr std::string_view restored =
    "Das Update ist fehlgeschlagen. Die vorige Version wurde wiederhergestellt.";

TEST(SelfUpdate, HandOffSwapAndConfirmation) {
  UpdateWorld world("confirm");
  world.write_release();
  const fs::path offered = world.root() / "bootstrap-offered.json";
  write_file(offered, world.bootstrap());
  const fs::path errors = world.root() / "launcher-errors.txt";
  ChildProcess old(world.launcher(), {"--test-hand-off", world.id_text(), offered.string()},
                   world.environment(), world.install(), errors);
  ASSERT_EQ(old.wait(), 0) << read_file(errors);

  // The new launcher confirms and stays up until the helper has ended.
  ASSERT_TRUE(wait_for_record(world, "released confirm")) << world.read_record();
  expect_new_files(world);
  EXPECT_EQ(read_file(world.stage() / "previous" / "TarnwickLauncher.exe"), world.old_launcher());
  EXPECT_EQ(read_file(world.stage() / "previous" / "TarnwickUpdate.exe"), world.old_helper());
  EXPECT_EQ(read_file(world.stage() / "prepared"), "ok");
  EXPECT_EQ(read_file(world.stage() / "confirmed"), "ok");
  EXPECT_FALSE(fs::exists(world.store().data_dir / "settings.json"));
  EXPECT_EQ(world.read_record().find("started"), std::string::npos) << "nothing was restarted";
}

TEST(HelperRun, UpperCaseIdAndLeadingPlusNameTheSameUpdate) {
  UpdateWorld world("confirm");
  world.write_release();
  world.stage_for_helper();
  std::string upper = world.id_text();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ChildProcess launcher(world.launcher(), {"--test-wait-for-prepared", world.stage().string()},
                        world.environment(), world.install());
  const fs::path errors = world.root() / "helper-errors.txt";
  ChildProcess run(world.stage() / "runner.exe", {"+" + std::to_string(launcher.pid()), upper},
                   world.environment(), world.stage(), errors);
  EXPECT_EQ(run.wait(), 0) << read_file(errors);
  expect_new_files(world);
  // The new launcher is told the id in lower case.
  EXPECT_TRUE(wait_for_record(world, "released confirm")) << world.read_record();
  EXPECT_NE(world.read_record().find("confirmed confirm " + world.id_text() + "\n"), std::string::npos);
}

TEST(HelperRun, TemporaryProgramFilesOfAKilledHelperAreRemoved) {
  UpdateWorld world("confirm");
  world.write_release();
  world.stage_for_helper();
  write_file(world.install() / ".tmpK1lled.exe", "half a program");
  for (const char* name : {".tmpK1lled", ".tmpK1lle.exe", "notes.exe"})
    write_file(world.install() / name, "keep");
  const Outcome outcome = run_helper(world);
  EXPECT_EQ(outcome.code, 0) << outcome.errors;
  expect_new_files(world);
  EXPECT_FALSE(fs::exists(world.install() / ".tmpK1lled.exe"));
  for (const char* name : {".tmpK1lled", ".tmpK1lle.exe", "notes.exe"})
    EXPECT_EQ(read_file(world.install() / name), "keep") << name;
}

TEST(HelperRun, NewLauncherThatNeverConfirmsIsRolledBack) {
  UpdateWorld world("hang");
  world.write_release();
  world.stage_for_helper();
  store::Preferences before;
  before.game_window = store::GameWindowMode::open;
  before.pending = store::Component::launcher;
  ASSERT_TRUE(store::save_preferences(world.store(), before));

  const Outcome outcome = run_helper(world, {"TARNWICK_TEST_CONFIRM_MS=1500"});
  expect_nothing_of_the_update_running(world);
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.message(), restored);
  expect_old_files(world);
  const store::Preferences after = load(world);
  EXPECT_EQ(after.failed_update, std::optional<std::uint64_t>(7));
  EXPECT_FALSE(after.pending);
  EXPECT_EQ(after.game_window, store::GameWindowMode::open);
  // The restored launcher is started again, without arguments.
  EXPECT_TRUE(wait_for_record(world, "started old")) << world.read_record();
}

TEST(HelperRun, NewLauncherThatEndsEarlyIsRolledBack) {
  UpdateWorld world("exit");
  world.write_release();
  world.stage_for_helper();
  const Outcome outcome = run_helper(world);
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.message(), restored);
  expect_old_files(world);
  EXPECT_EQ(load(world).failed_update, std::optional<std::uint64_t>(7));
  EXPECT_TRUE(wait_for_record(world, "started old")) << world.read_record();
}

TEST(HelperRun, WithoutRollbackPermissionNewFilesStayAndPreviousIsLocked) {
  // The start data no longer allows this helper's own version.
  UpdateWorld world("hang");
  world.write_release({.version = "9.9.9"});
  world.stage_for_helper({.min_launcher = "9.9.9"});
  const Outcome outcome = run_helper(world, {"TARNWICK_TEST_CONFIRM_MS=1000"});
  expect_nothing_of_the_update_running(world);
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(
      outcome.message(),
      "Die vorige Version ist gesperrt. Bitte das neue Setup von der Downloadseite zur Reparatur starten.");
  expect_new_files(world);
  EXPECT_TRUE(fs::is_empty(world.stage() / "previous"));
  EXPECT_EQ(load(world).failed_update, std::optional<std::uint64_t>(7));
  expect_not_restarted(world);
}

TEST(HelperRun, SecondRunWithPreviousPresentChangesNothing) {
  UpdateWorld world("confirm");
  world.write_release();
  world.stage_for_helper();
  fs::create_directory(world.stage() / "previous");
  const Outcome outcome = run_helper(world);
  EXPECT_EQ(outcome.code, 1);
  // The folder left by the earlier run is a system error under the sentence of its kind.
  EXPECT_EQ(outcome.message(),
            "Eine Datei konnte nicht verarbeitet werden. Bitte erneut versuchen oder reparieren.")
      << outcome.errors;
  expect_old_files(world);
  EXPECT_TRUE(fs::is_empty(world.stage() / "previous"));
}

TEST(HelperRun, ChecksWhoStartedItAndFromWhere) {
  UpdateWorld world("confirm");
  world.write_release();
  world.stage_for_helper();

  // A signed copy of the helper elsewhere, with valid arguments.
  fs::create_directories(world.root() / "elsewhere");
  write_file(world.root() / "elsewhere" / "TarnwickUpdate.exe", world.old_helper());
  fs::permissions(world.root() / "elsewhere" / "TarnwickUpdate.exe", fs::perms::owner_all);
  EXPECT_EQ(run_helper(world, {}, world.root() / "elsewhere" / "TarnwickUpdate.exe").message(),
            "Ungültiger Update-Helfer.");

  // Another program's process id.
  {
#if defined(_WIN32)
    // A stand-in under another name that waits for a marker never written.
    fs::create_directories(world.root() / "other");
    const fs::path program = world.root() / "other" / "Other.exe";
    fs::copy_file(world.launcher(), program);
    ChildProcess other(program, {"--test-wait-for-prepared", (world.root() / "other").string()}, {}, "/");
#else
    ChildProcess other("/bin/sleep", {"30"}, {}, "/");
#endif
    EXPECT_EQ(run_helper(world, {}, {}, std::to_string(other.pid())).message(), "Unbekannter Launcher.");
  }
  // The launcher under a name in lower case.
  {
    fs::create_directories(world.root() / "lower");
    const fs::path lower = world.root() / "lower" / "tarnwicklauncher.exe";
    fs::copy_file(world.launcher(), lower);
    ChildProcess other(lower, {"--test-wait-for-prepared", (world.root() / "lower").string()}, {}, "/");
    EXPECT_EQ(run_helper(world, {}, {}, std::to_string(other.pid())).message(), "Unbekannter Launcher.");
  }
#if !defined(_WIN32)
  // A process that has ended. (Windows-only twin: under wine the id of an
  // ended process stays openable.)
  {
    pid_t gone = 0;
    {
      ChildProcess ended("/bin/true", {}, {}, "/");
      ended.wait();
      gone = ended.pid();
    }
    EXPECT_EQ(run_helper(world, {}, {}, std::to_string(gone)).message(),
              "Der Launcher ist bereits geschlossen.");
  }
#endif
  EXPECT_FALSE(fs::exists(world.stage() / "prepared"));
  expect_old_files(world);
  expect_not_restarted(world);
}

TEST(HelperRun, ReleaseMustBeTheOneTheLauncherAccepted) {
  struct Case {
    std::uint64_t floor;
    std::string message;
  };
  for (const Case& c : {Case{6, "Der neue Launcher ist nicht mehr freigegeben."},
                        Case{8, "Das Update ist abgelaufen, ungültig oder veraltet."}}) {
    UpdateWorld world("confirm");
    world.write_release();
    world.write_floor(c.floor, world.release_payload_hash());
    world.stage_for_helper();
    const Outcome outcome = run_helper(world);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.message(), c.message) << "floor " << c.floor;
    EXPECT_FALSE(fs::exists(world.stage() / "prepared"));
    expect_old_files(world);
    expect_not_restarted(world);
  }
}

TEST(HelperRun, LauncherMustCloseAndReleaseStayValidMeanwhile) {
  {
    UpdateWorld world("confirm");
    world.write_release();
    world.stage_for_helper();
    // The launcher holds its own program file open while it takes its time:
    // the helper replaces nothing while it runs.
    const Outcome outcome =
        run_helper(world, {"TARNWICK_TEST_EXIT_MS=300", "TARNWICK_TEST_EXIT_DELAY_MS=5000",
                           "TARNWICK_TEST_HOLD_PROGRAM=1"});
    EXPECT_EQ(outcome.message(), "Der laufende Launcher wurde nicht geschlossen.");
    EXPECT_EQ(read_file(world.stage() / "prepared"), "ok");
    expect_old_files(world);
    expect_not_restarted(world);
  }
  {
    UpdateWorld world("confirm");
    // The margin lets the first proof finish in time even on a slow, loaded
    // machine (sanitizer builds); the launcher closes only after the expiry.
    world.write_release({.expires_at = now_ms() + 12000});
    world.stage_for_helper();
    const Outcome outcome = run_helper(world, {"TARNWICK_TEST_EXIT_DELAY_MS=14000"});
    EXPECT_EQ(outcome.message(), "Die Updatefreigabe ist abgelaufen.");
    expect_old_files(world);
    EXPECT_FALSE(fs::exists(world.stage() / "previous"));
    expect_not_restarted(world);
  }
}

// What the launcher could still change while it closes is proven again.
TEST(HelperRun, ChangesWhileTheLauncherClosesAreRefused) {
  struct Case {
    std::string what;
    std::function<void(const UpdateWorld&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"package",
       [](const UpdateWorld& w) {
         write_file(w.package() / "TarnwickLauncher.exe", w.signed_program("helper-old"));
       },
       "Eine Datei hat sich geändert. Bitte reparieren."},
      {"start data", [](const UpdateWorld& w) { write_file(w.stage() / "bootstrap.json", "{}"); },
       "Die Signatur der Startdaten ist ungültig. Bitte das Setup aktualisieren."},
      {"floor", [](const UpdateWorld& w) { w.write_floor(8, "x"); },
       "Das Update ist abgelaufen, ungültig oder veraltet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateWorld world("confirm");
    world.write_release();
    world.stage_for_helper();
    const Outcome outcome =
        run_helper(world, {"TARNWICK_TEST_EXIT_DELAY_MS=1000"}, {}, {}, {}, [&] { c.change(world); });
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.message(), c.message);
    EXPECT_FALSE(fs::exists(world.stage() / "previous"));
    expect_old_files(world);
    expect_not_restarted(world);
  }
}

#if !defined(_WIN32)
// Links: wine makes none.
TEST(HelperRun, PreparedMarkerStaysInTheStageFolderWhenItsPathBecomesALink) {
  UpdateWorld world("confirm");
  world.write_release();
  world.stage_for_helper();
  const fs::path outside = world.root() / "outside";
  fs::create_directories(outside);
  // The launcher waits for the marker through the link, so it never sees it.
  const Outcome outcome =
      run_helper(world, {"TARNWICK_TEST_EXIT_MS=300", "TARNWICK_TEST_STAGE_LINK_TO=" + outside.string()});
  EXPECT_EQ(outcome.code, 1);
  EXPECT_TRUE(fs::is_empty(outside)) << "the marker went through the link";
  EXPECT_EQ(read_file(fs::path(world.stage().string() + ".moved") / "prepared"), "ok");
  expect_old_files(world);
  expect_not_restarted(world);
}
#endif

#if defined(_WIN32)
// A launcher file that cannot be replaced, by its read-only attribute
// (Windows-only: wine replaces it) or because another process holds it open
// without letting it be renamed over: the helper file already replaced is
// put back, the launcher file never changed, and the report says so.
TEST(HelperRun, LauncherFileThatCannotBeReplacedIsReportedAndTheHelperRestored) {
  struct Case {
    const char* what;
    bool read_only;
  };
  for (const Case& c : {Case{"read-only", true}, Case{"held open", false}}) {
    SCOPED_TRACE(c.what);
    // Wine renames over a file with the read-only attribute, as the Linux
    // rename underneath it does.
    if (c.read_only && under_wine()) continue;
    UpdateWorld world("confirm");
    world.write_release();
    world.stage_for_helper();
    std::ifstream held;
    if (c.read_only)
      fs::permissions(world.launcher(),
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    else
      held.open(world.launcher(), std::ios::binary);
    ASSERT_TRUE(c.read_only || held.is_open());
    const Outcome outcome = run_helper(world);
    held.close();
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.message(), restored);
    expect_old_files(world);
    EXPECT_EQ(world.read_record().find("confirmed"), std::string::npos) << "the new launcher ran";
    EXPECT_TRUE(wait_for_record(world, "started old")) << world.read_record();
    fs::permissions(world.launcher(), fs::perms::owner_write, fs::perm_options::add);
  }
}
#endif

// The package's launcher as the release lists it, so that only its
// signature can refuse it.
TEST(HelperRun, PackageProgramWithoutThePinnedSignatureIsRefusedBeforePrepared) {
  const std::string signature =
      "Die Windows-Signatur ist ungültig. Bitte reparieren oder das Setup erneut laden.";
  struct Case {
    const char* what;
    std::function<std::string(const UpdateWorld&)> program;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"another publisher", [](const UpdateWorld& w) { return w.unpinned_program("confirm"); },
       "Der Herausgeber der Datei stimmt nicht mit der Freigabe überein."},
      {"unsigned", [](const UpdateWorld&) { return read_file(test_program("confirm")); }, signature},
      {"changed after signing",
       [](const UpdateWorld& w) {
         std::string bytes = w.signed_program("confirm");
         bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x55);
         return bytes;
       },
       signature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateWorld world("confirm");
    world.set_new_launcher(c.program(world));
    world.write_release();
    world.stage_for_helper();
    const Outcome outcome = run_helper(world);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.message(), c.message);
    EXPECT_FALSE(fs::exists(world.stage() / "prepared"));
    expect_old_files(world);
    expect_not_restarted(world);
  }
}

#if !defined(_WIN32)
// On Windows the report is a message box (windows_helper_test.cpp).
TEST(HelperProgram, StartedByHandReportsInTheChosenLanguage) {
  const std::string heading = hand_start_heading();
  const std::vector<HandStartCase> cases = hand_start_cases();
  test::TempFolder scratch;
  for (const HandStartCase& c : cases) {
    ChildProcess helper(TARNWICK_PRODUCT_HELPER, {}, c.environment, scratch.path(), scratch / "errors.txt");
    EXPECT_EQ(helper.wait(), 1);
    EXPECT_EQ(read_file(scratch / "errors.txt"), heading + c.message + "\n");
  }
  EXPECT_NE(cases.back().message, hand_start_german);
}
#endif

// A kill -9 of the helper at any moment of the swap leaves each program file
// either completely old or completely new, and a launcher that starts.
TEST(HelperKill, EveryStepLeavesStartableLauncher) {
#if defined(_WIN32)
  // A file put in place by rename carries the time of its copy; reading it
  // would hold it open and stop the helper's rename.
  using ino_t = std::int64_t;
  auto inode = [](const fs::path& file) -> ino_t {
    std::error_code ec;
    return fs::last_write_time(file, ec).time_since_epoch().count();
  };
#else
  auto inode = [](const fs::path& file) -> ino_t {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_ino : 0;
  };
#endif
  auto has_temporary = [](const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.path().filename().string().starts_with(".tmp")) return true;
    return false;
  };
  std::mt19937 random(12345);
  struct Step {
    const char* name;
    std::function<bool(const UpdateWorld&, ino_t, ino_t)> reached;
  };
  const std::vector<Step> steps = {
      {"prepared", [](const UpdateWorld& w, ino_t, ino_t) { return fs::exists(w.stage() / "prepared"); }},
      {"backup folder",
       [](const UpdateWorld& w, ino_t, ino_t) { return fs::exists(w.stage() / "previous"); }},
      {"temporary in backup",
       [&](const UpdateWorld& w, ino_t, ino_t) { return has_temporary(w.stage() / "previous"); }},
      {"helper backed up", [](const UpdateWorld& w, ino_t,
                              ino_t) { return fs::exists(w.stage() / "previous" / "TarnwickUpdate.exe"); }},
      {"temporary in install",
       [&](const UpdateWorld& w, ino_t, ino_t) { return has_temporary(w.install()); }},
      {"helper replaced",
       [&](const UpdateWorld& w, ino_t helper, ino_t) { return inode(w.installed_helper()) != helper; }},
      {"launcher replaced",
       [&](const UpdateWorld& w, ino_t, ino_t launcher) { return inode(w.launcher()) != launcher; }},
      {"confirmed", [](const UpdateWorld& w, ino_t, ino_t) { return fs::exists(w.stage() / "confirmed"); }},
  };
  for (const Step& step : steps) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(step.name) + ", round " + std::to_string(round));
      UpdateWorld world("confirm");
      world.write_release();
      world.stage_for_helper();
      const ino_t helper_inode = inode(world.installed_helper());
      const ino_t launcher_inode = inode(world.launcher());
      ChildProcess launcher(world.launcher(), {"--test-wait-for-prepared", world.stage().string()},
                            world.environment(), world.install());
      ChildProcess helper(world.stage() / "runner.exe", {std::to_string(launcher.pid()), world.id_text()},
                          world.environment(), world.stage());
      // Later rounds wait a little after the step was seen, to land inside
      // the step that follows it.
      const auto delay = std::chrono::microseconds(round == 0 ? 0 : random() % 3000);
      while (!helper.poll()) {
        if (step.reached(world, helper_inode, launcher_inode)) {
          std::this_thread::sleep_for(delay);
          helper.kill();
          break;
        }
      }
      helper.wait();

      const std::string launcher_now = read_file(world.launcher());
      const std::string helper_now = read_file(world.installed_helper());
      EXPECT_TRUE(launcher_now == world.old_launcher() || launcher_now == world.new_launcher());
      EXPECT_TRUE(helper_now == world.old_helper() || helper_now == world.new_helper());
      // Whatever is in place starts.
      ChildProcess start(world.launcher(), {}, world.environment(), world.install());
      EXPECT_EQ(start.wait(), 0);
    }
  }
}

} // namespace
} // namespace tarnwick::test
