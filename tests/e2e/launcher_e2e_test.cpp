// The real launcher of a development build, its real page in the real web
// view, against the development service, driven through the page: what a
// player does, step by step, with a screenshot of each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e_world.hpp"

namespace tarnwick::e2e {
namespace {

namespace fs = std::filesystem;

std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

bool same_bytes(const fs::path& a, const fs::path& b) { return read_text(a) == read_text(b); }

// The page counts every progress event it gets from now on.
void record_progress(const World& world) {
  world.page().eval("window.e2eProgress = [];"
                    "await window.tarnwick.listen('progress', p => window.e2eProgress.push(p));"
                    "return true;");
}

// Starts the launcher and waits until the page is online with the news.
void start_online(World& world, Process** launcher = nullptr) {
  Process& started = world.start_launcher();
  if (launcher != nullptr) *launcher = &started;
  ASSERT_TRUE(world.wait_for_window()) << read_text(world.root() / "launcher.log");
  // The page follows the system's language; the tests read its German
  // texts, so they choose German in the settings as a player would.
  world.page().eval("const s = document.querySelector('#language');"
                    "if (s.value !== 'de') { s.value = 'de'; s.dispatchEvent(new Event('change')); }"
                    "return true;");
  ASSERT_TRUE(world.wait_for_page("return document.querySelector('#status').dataset.state === 'ok';"))
      << world.page().text("#status-label");
  ASSERT_TRUE(world.wait_for_text("#title", "Willkommen bei Driftmarch")) << world.page().text("#title");
}

void sign_in(World& world) {
  ASSERT_TRUE(world.wait_for_page("return !document.querySelector('#auth').hidden;"));
  world.page().type("#mail", world.email());
  world.page().type("#password", world.password());
  world.page().click("#submit");
  ASSERT_TRUE(world.wait_for_text("#player", "Hallo, Demo")) << world.page().text("#message");
}

bool window_visible(const World& world) {
  try {
    return world.page().window().value("visible", false);
  } catch (const std::exception&) {
    return false;
  }
}

bool game_running(const World& world) {
  for (pid_t pid : processes_inside(world.root()))
    if (program_of(pid).filename() == "Driftmarch.exe") return true;
  return false;
}

// Plays until the game has recorded its launch data; the window goes to the
// tray meanwhile.
void play(World& world) {
  std::error_code ec;
  fs::remove(world.launch_record(), ec);
  fs::remove(world.game_exit_marker(), ec);
  ASSERT_EQ(world.page().text("#action-label"), "Spielen");
  world.page().click("#action");
  ASSERT_TRUE(wait_until([&] { return fs::exists(world.launch_record()); }, 60s))
      << world.page().text("#message");
  ASSERT_TRUE(wait_until([&] { return !window_visible(world); }, 30s));
}

void end_game(World& world) {
  { std::ofstream(world.game_exit_marker()) << "end"; }
  ASSERT_TRUE(wait_until([&] { return !game_running(world); }, 30s));
  std::error_code ec;
  fs::remove(world.game_exit_marker(), ec);
}

// Asks for a fresh check, as the status button does; an offered update of
// the installed game or of the launcher then starts by itself.
void refresh(World& world) { world.page().click("#status"); }

TEST(LauncherEndToEnd, PlayerInstallsPlaysAndUpdatesTheGame) {
  World world(test_name());
  ASSERT_NO_FATAL_FAILURE(start_online(world));
  world.screenshot("start-online-news");

  ASSERT_NO_FATAL_FAILURE(sign_in(world));
  ASSERT_TRUE(world.wait_for_text("#headline", "Spiel installieren"));
  world.screenshot("signed-in");

  // Install: four blocks go through, the others wait, so the progress shows.
  record_progress(world);
  std::size_t mark = world.request_log().size();
  world.hold_blocks(4);
  world.page().click("#action");
  ASSERT_TRUE(wait_until([&] { return world.block_held_since(mark); }, 60s));
  ASSERT_TRUE(world.wait_for_page("return !document.querySelector('#transfer').hidden &&"
                                  " document.querySelector('#bar').value > 0;"));
  EXPECT_EQ(world.page().text("#stage"), "Herunterladen");
  world.screenshot("install-progress");
  world.release_blocks();
  ASSERT_TRUE(world.wait_for_text("#message", "Tarnwick ist spielbereit.", 120s))
      << world.page().text("#message");
  ASSERT_TRUE(world.wait_for_text("#headline", "Bereit zum Spielen"));
  world.screenshot("ready-to-play");
  const Json progress = world.page().eval("return window.e2eProgress;");
  const auto game = world.service_state()["game"];
  EXPECT_EQ(world.blocks_answered_since(mark), game["blocks"].get<std::size_t>());
  std::uint64_t downloaded = 0, total = 0;
  // Four download threads emit on their own, so events may reach the page
  // out of order; the furthest one must reach the total.
  for (const Json& p : progress)
    if (p["phase"] == "download") {
      downloaded = std::max(downloaded, p["done"].get<std::uint64_t>());
      total = p["total"].get<std::uint64_t>();
    }
  EXPECT_GT(total, 0u);
  EXPECT_EQ(downloaded, total);

  // Play: the game gets the ticket on its input, the window goes to the tray
  // and comes back when the game ends.
  ASSERT_NO_FATAL_FAILURE(play(world));
  const Json launch = Json::parse(read_text(world.launch_record()));
  EXPECT_NE(launch["input"].get<std::string>().find("\"tk-"), std::string::npos) << launch.dump();
  world.screenshot("playing-window-in-tray");
  ASSERT_NO_FATAL_FAILURE(end_game(world));
  ASSERT_TRUE(wait_until([&] { return window_visible(world); }, 30s));
  ASSERT_TRUE(world.wait_for_text("#headline", "Bereit zum Spielen"));
  world.screenshot("game-ended-window-back");

  // A second start while the first launcher runs (its window in the tray
  // while the game runs) brings the first window back and ends.
  ASSERT_NO_FATAL_FAILURE(play(world));
  Process& second = world.start_launcher();
  EXPECT_EQ(second.wait_for_exit(60s), std::optional<int>(0));
  ASSERT_TRUE(wait_until([&] { return window_visible(world); }, 30s));
  world.screenshot("second-start-window-back");
  ASSERT_NO_FATAL_FAILURE(end_game(world));
  ASSERT_TRUE(world.wait_for_text("#headline", "Bereit zum Spielen"));

  // A newer game release: the update fetches only the blocks that changed.
  world.publish_game_update();
  mark = world.request_log().size();
  refresh(world);
  const std::string second_version = world.service_state()["game"]["version"];
  ASSERT_TRUE(world.wait_for_text("#description", "Tarnwick " + second_version + " ist installiert.", 120s))
      << world.page().text("#message");
  EXPECT_EQ(world.page().text("#message"), "Tarnwick ist spielbereit.");
  EXPECT_EQ(world.blocks_answered_since(mark), world.service_state()["game"]["newBlocks"].get<std::size_t>());
  world.screenshot("game-updated");

  // Pause and resume.
  world.publish_game_update();
  mark = world.request_log().size();
  world.hold_blocks(0);
  refresh(world);
  ASSERT_TRUE(wait_until([&] { return world.block_held_since(mark); }, 60s));
  ASSERT_TRUE(world.wait_for_page("return !document.querySelector('#transfer').hidden &&"
                                  " !document.querySelector('#pause').disabled;"));
  world.page().click("#pause");
  world.release_blocks();
  ASSERT_TRUE(world.wait_for_text("#message", "Download pausiert.")) << world.page().text("#message");
  ASSERT_TRUE(world.wait_for_text("#action-label", "Fortsetzen"));
  world.screenshot("paused");
  world.page().click("#action");
  const std::string third_version = world.service_state()["game"]["version"];
  ASSERT_TRUE(world.wait_for_text("#description", "Tarnwick " + third_version + " ist installiert.", 120s))
      << world.page().text("#message");
  world.screenshot("resumed-and-installed");

  // Cancel.
  world.publish_game_update();
  mark = world.request_log().size();
  world.hold_blocks(0);
  refresh(world);
  ASSERT_TRUE(wait_until([&] { return world.block_held_since(mark); }, 60s));
  ASSERT_TRUE(world.wait_for_page("return !document.querySelector('#transfer').hidden &&"
                                  " !document.querySelector('#cancel').disabled;"));
  world.page().click("#cancel");
  world.release_blocks();
  ASSERT_TRUE(world.wait_for_text("#message", "Download abgebrochen.")) << world.page().text("#message");
  world.screenshot("cancelled");
}

// Hands the launcher over to the update helper for the published launcher
// release; the old launcher exits.
void update_launcher(World& world, Process& old_launcher) {
  world.publish_launcher_update();
  const std::size_t mark = world.request_log().size();
  world.hold_blocks(1);
  refresh(world);
  ASSERT_TRUE(wait_until([&] { return world.block_held_since(mark); }, 60s));
  ASSERT_TRUE(
      world.wait_for_page("return !document.querySelector('#transfer').hidden &&"
                          " document.querySelector('#component').textContent === 'Tarnwick Launcher' &&"
                          " document.querySelector('#bar').value > 0;"));
  world.screenshot("launcher-update-download");
  world.release_blocks();
  ASSERT_TRUE(old_launcher.wait_for_exit(120s)) << read_text(world.root() / "launcher.log");
  EXPECT_EQ(old_launcher.exit_code(), std::optional<int>(0));
  world.forget_socket();
}

fs::path only_stage_folder(const World& world) {
  const fs::path versions = world.data_folder() / "LauncherUpdates" / "versions";
  fs::path found;
  for (const auto& entry : fs::directory_iterator(versions))
    if (entry.is_directory()) found = entry.path();
  return found;
}

// The launcher processes running the program file of the install folder.
std::vector<pid_t> launchers_running(const World& world) {
  std::vector<pid_t> out;
  for (pid_t pid : processes_inside(world.app_folder()))
    if (program_of(pid) == world.launcher_program()) out.push_back(pid);
  return out;
}

bool helper_running(const World& world) {
  for (pid_t pid : processes_inside(world.data_folder()))
    if (program_of(pid).filename() == "runner.exe") return true;
  return false;
}

// How many self-updates the next test goes through, each in a world of its
// own on the same session bus: TARNWICK_E2E_SELF_UPDATES (the stress run
// sets 20 or more), else 2.
int self_update_rounds() {
  const char* text = std::getenv("TARNWICK_E2E_SELF_UPDATES");
  const int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : 2;
}

// One self-update from start to the new launcher that stays.
void update_and_confirm(World& world) {
  Process* old_launcher = nullptr;
  ASSERT_NO_FATAL_FAILURE(start_online(world, &old_launcher));
  ASSERT_NO_FATAL_FAILURE(sign_in(world));
  EXPECT_EQ(world.page().text("#edition").rfind("0.0.5", 0), 0u) << world.page().text("#edition");
  world.screenshot("current-launcher");

  ASSERT_NO_FATAL_FAILURE(update_launcher(world, *old_launcher));
  // The helper swaps both files and starts the new launcher, which shows
  // its window and confirms; then the helper ends without rolling back.
  ASSERT_TRUE(world.wait_for_window(120s)) << read_text(world.root() / "launcher.log");
  ASSERT_TRUE(
      world.wait_for_page("return document.querySelector('#edition').textContent.startsWith('0.0.6');"))
      << world.page().text("#edition");
  const fs::path stage = only_stage_folder(world);
  ASSERT_TRUE(wait_until([&] { return read_text(stage / "confirmed") == "ok"; }, 60s));
  ASSERT_TRUE(wait_until([&] { return !helper_running(world); }, 60s));
  for (const char* file : {"TarnwickLauncher.exe", "TarnwickUpdate.exe"})
    EXPECT_TRUE(same_bytes(world.app_folder() / file, world.programs(TARNWICK_E2E_NEXT_VERSION) / file))
        << file;
  const auto running = launchers_running(world);
  ASSERT_EQ(running.size(), 1u);
  const auto arguments = arguments_of(running.front());
  ASSERT_EQ(arguments.size(), 3u);
  EXPECT_EQ(arguments[1], "--confirm-update");
  EXPECT_EQ(arguments[2], stage.filename().string());
  const Json settings = Json::parse(read_text(world.data_folder() / "settings.json"));
  EXPECT_TRUE(settings.value("failedUpdate", Json()).is_null()) << settings.dump();
  ASSERT_TRUE(world.wait_for_page("return document.querySelector('#status').dataset.state === 'ok';"));
  world.screenshot("new-launcher-confirmed");
  // The new launcher stays once the helper is gone.
  EXPECT_EQ(launchers_running(world), running);
}

// Every self-update leaves the new launcher running with its window, also
// when the previous world's launcher is still leaving the bus as the next
// one starts.
TEST(LauncherEndToEnd, LauncherUpdatesItselfAndTheNewOneConfirms) {
  const int rounds = self_update_rounds();
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("self-update " + std::to_string(round) + " of " + std::to_string(rounds));
    World world(test_name());
    ASSERT_NO_FATAL_FAILURE(update_and_confirm(world));
  }
}

TEST(LauncherEndToEnd, HelperRollsBackFromALauncherThatNeverConfirms) {
  World world(test_name(), WorldOptions{.hanging_launcher = true});
  Process* old_launcher = nullptr;
  ASSERT_NO_FATAL_FAILURE(start_online(world, &old_launcher));
  ASSERT_NO_FATAL_FAILURE(sign_in(world));
  ASSERT_NO_FATAL_FAILURE(update_launcher(world, *old_launcher));

  // The new launcher never confirms: after its 45 seconds the helper ends
  // it, puts the previous files back and starts the previous launcher.
  const fs::path stage = only_stage_folder(world);
  ASSERT_TRUE(wait_until([&] { return fs::exists(stage / "previous" / "TarnwickLauncher.exe"); }, 60s));
  ASSERT_TRUE(world.wait_for_window(180s)) << read_text(world.root() / "launcher.log");
  for (const char* file : {"TarnwickLauncher.exe", "TarnwickUpdate.exe"})
    EXPECT_TRUE(same_bytes(world.app_folder() / file, world.programs(TARNWICK_E2E_BASE_VERSION) / file))
        << file;
  EXPECT_FALSE(fs::exists(stage / "confirmed"));
  ASSERT_TRUE(
      world.wait_for_page("return document.querySelector('#edition').textContent.startsWith('0.0.5');"))
      << world.page().text("#edition");
  const auto sequence = world.service_state()["launcher"]["sequence"].get<std::uint64_t>();
  const Json settings = Json::parse(read_text(world.data_folder() / "settings.json"));
  EXPECT_EQ(settings.value("failedUpdate", Json()), Json(sequence)) << settings.dump();
  const auto running = launchers_running(world);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(arguments_of(running.front()).size(), 1u) << "the restored launcher starts without arguments";
  world.screenshot("rolled-back");
  // The helper reports the failed update in a message box beside it.
  world.screenshot("rolled-back-screen", true);
}

} // namespace
} // namespace tarnwick::e2e
