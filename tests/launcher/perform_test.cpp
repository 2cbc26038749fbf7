// Page requests through the dispatcher, as the shell sends them, against
// the HTTPS test service, with the stand-in game and update helper as real
// processes.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "install/active.hpp"
#include "install/download.hpp"
#include "install/layout.hpp"
#include "install/stop_request.hpp"
#include "launcher/perform.hpp"
#include "launcher/run_world.hpp"
#include "platform/own_process.hpp"
#include "platform/process.hpp"
#include "store/launcher_store.hpp"
#include "store/preferences.hpp"
#include "support/kernel_thread.hpp"
#include "support/scoped_env.hpp"

namespace tarnwick::launcher {
namespace {

namespace fs = std::filesystem;
using testing::ada_email;
using testing::ada_password;
using testing::RunWorld;
using testing::safety_limit;

#if defined(_WIN32)
// Where the launcher sends the game's output, and a passed variable naming
// a folder of the user's.
constexpr std::string_view null_device = "NUL";
constexpr const char* passed_folder_variable = "APPDATA";
#else
constexpr std::string_view null_device = "/dev/null";
constexpr const char* passed_folder_variable = "XDG_CONFIG_HOME";
#endif

// The game's own settings file, removed again at the end: on Windows it
// lies in the user's roaming folder, which every test shares.
struct GameSettingsFile {
  // Resolved when the guard is built, so a failing value() throws there and not in the destructor,
  // which then removes exactly the file the test wrote.
  fs::path file = store::game_settings_path().value();
  ~GameSettingsFile() {
    // The error_code overload keeps remove from throwing out of a destructor; a file that was
    // never written is no error either.
    std::error_code ignored;
    fs::remove(file, ignored);
  }
};

struct Progress {
  std::string component, phase;
  std::uint64_t done = 0, total = 0;
};

// `from` is the number of events an earlier call had already produced. Tests take it before an
// action and so see only that action's events, although the app keeps the whole list.
std::vector<Progress> progress_events(const testing::RecordingApp& app, std::size_t from = 0) {
  std::vector<Progress> out;
  const auto events = app.events_named("progress");
  for (std::size_t i = from; i < events.size(); ++i) {
    const auto p = nlohmann::json::parse(events[i].payload);
    out.push_back({p["component"], p["phase"], p["done"], p["total"]});
  }
  return out;
}

// Waits until a block of the running download was stored, counting the
// progress events from `from` on.
bool wait_for_stored_block(const testing::RecordingApp& app, std::size_t from) {
  // Waits for one event more in each round and then looks at everything since `from` again. With
  // from = 5 it waits for the 6th event, then the 7th, so it blocks instead of spinning. The limit
  // applies to each wait, not to the sum, and running into it gives false.
  for (std::size_t seen = from + 1;; ++seen) {
    if (!app.wait_for_event("progress", seen, safety_limit)) return false;
    for (const auto& p : progress_events(app, from))
      if (p.phase == "download" && p.done > 0) return true;
  }
}

// Repeats in a row collapse: download, download, verify becomes download, verify. A phase that
// returns later is listed again, so a wrong order stays visible. Events of other components in
// between do not split a run.
std::vector<std::string> phases_of(const std::vector<Progress>& events, const std::string& component) {
  std::vector<std::string> phases;
  for (const auto& p : events)
    if (p.component == component && (phases.empty() || phases.back() != p.phase)) phases.push_back(p.phase);
  return phases;
}

bool has(const std::vector<std::string>& list, const std::string& entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

// A game release of many small blocks, so that a run can be stopped midway.
test_support::ReleaseRecipe many_blocks(RunWorld& w, std::uint64_t sequence) {
  // Builds on the normal game recipe, so its files stay part of the release beside the 24 added
  // parts of 150000 bytes each. Sequence 2 gives version 1.0.2 and sequence 3 gives 1.0.3.
  test_support::ReleaseRecipe recipe = w.game_recipe();
  for (int i = 0; i < 24; ++i)
    recipe.files["data/part" + std::to_string(i) + ".pak"] =
        testing::random_bytes(150000, 100 + i + sequence);
  recipe.sequence = sequence;
  recipe.version = "1.0." + std::to_string(sequence);
  return recipe;
}

// The 80 ms before each block leave another thread time to step in while the download runs. The
// script holds 200 replies, far more than the 24 added files, so callers clear what is left over.
void slow_blocks(RunWorld& w) {
  w.world.service().script(
      "GET", "/v1/blocks/*",
      std::vector<test::Reply>(200, test::Reply::delayed(std::chrono::milliseconds(80))));
}

// Bytes of the release's blocks not stored in the installation.
std::uint64_t missing_bytes(const test_support::BuiltRelease& release, const fs::path& blocks) {
  // A stored block is a file named by its hash, so existence is enough to count it. The sum uses
  // the frame's size, the same measure as the view's download figure, not the size of the unpacked
  // files.
  std::uint64_t bytes = 0;
  for (const auto& [hash, frame] : release.blocks)
    if (!fs::exists(blocks / hash)) bytes += frame.size();
  return bytes;
}

// Nothing exists below this folder, so every block counts as missing and the sum is the size of a
// first download.
std::uint64_t all_bytes(const test_support::BuiltRelease& release) {
  return missing_bytes(release, "/nonexistent");
}

// One world goes through all steps, and each step starts from the state the one before left: the
// repair needs the install, the uninstall needs the failed logout. Steps cannot be moved or
// dropped on their own.
TEST(Perform, TheWholeRoad) {
  RunWorld w;
  auto& service = w.world.service();

  LauncherView view = w.view(action::Initialize{});
  EXPECT_EQ(view.error, std::nullopt);
  EXPECT_FALSE(view.player);
  EXPECT_FALSE(view.saved_login);
  EXPECT_TRUE(view.online);
  EXPECT_FALSE(view.target);
  EXPECT_EQ(view.environment, w.world.config().environment);
  EXPECT_EQ(view.launcher_version, "0.0.5");

  // Taken before the sign-in, because the check runs as part of it. The later mark,
  // before_install, leaves these events out, and comparing both lists shows which call did the
  // check.
  const std::size_t before_login = w.app().events_named("progress").size();
  view = w.view(action::Login{std::string(ada_email), std::string(ada_password)});
  ASSERT_EQ(view.error, std::nullopt);
  ASSERT_TRUE(view.player);
  EXPECT_EQ(view.player->display_name, "Ada");
  EXPECT_TRUE(view.saved_login);
  EXPECT_EQ(view.target, "1.0.0");
  EXPECT_EQ(view.component, store::Component::game);
  EXPECT_EQ(view.download, all_bytes(w.game));
  std::uint64_t stored = 0;
  for (const auto& [name, bytes] : w.game.files) stored += bytes.size();
  // Room is planned for the blocks and the unpacked files together, plus a fixed 33,554,432 bytes
  // (32 MiB). A release with 10 MiB of blocks and 15 MiB of files would ask for 57 MiB.
  EXPECT_EQ(view.space, view.download + stored + 33'554'432u);
  EXPECT_FALSE(view.installed);
  EXPECT_FALSE(view.automatic);

  // The plan is fresh: the install starts without asking the service again.
  service.clear_requests();
  const std::size_t before_install = w.app().events_named("progress").size();
  view = w.view(action::Install{});
  ASSERT_EQ(view.error, std::nullopt);
  EXPECT_EQ(view.message, "Tarnwick ist spielbereit.");
  EXPECT_TRUE(view.game_ready);
  EXPECT_EQ(view.installed, "1.0.0");
  EXPECT_FALSE(view.target);
  EXPECT_EQ(view.space, 0u);
  EXPECT_FALSE(view.paused);
  EXPECT_EQ(service.count("GET", "/v1/auth/me"), 0u);
  // As many requests as the release has blocks: none is fetched twice, even if several files use
  // it.
  EXPECT_EQ(service.count("GET", "/v1/blocks/*"), w.game.blocks.size());
  const auto install_events = progress_events(w.app(), before_install);
  EXPECT_EQ(phases_of(install_events, "game"), (std::vector<std::string>{"download", "verify", "activate"}));
  EXPECT_TRUE(phases_of(install_events, "launcher").empty());
  // The check came with the sign-in, for each component.
  const auto road_events = progress_events(w.app(), before_login);
  EXPECT_EQ(phases_of(road_events, "game"),
            (std::vector<std::string>{"check", "download", "verify", "activate"}));
  EXPECT_EQ(phases_of(road_events, "launcher"), (std::vector<std::string>{"check"}));
  // The blocks folder itself stays, since is_empty would throw on a missing one; only its content
  // is gone after activation.
  EXPECT_TRUE(fs::is_empty(w.world.game_installation(w.state()).root / "blocks"));

  // Play: one line of launch data, the fixed arguments, the game's folder,
  // and nothing of the launcher's environment.
  test::ScopedEnv secret("TARNWICK_TEST_SECRET", "kept-away");
  service.clear_requests();
  view = w.view(action::Play{});
  ASSERT_EQ(view.error, std::nullopt);
  EXPECT_TRUE(view.game_running);
  const auto record = w.wait_for_record();
  ASSERT_TRUE(record);
  const auto tickets = service.tickets();
  ASSERT_EQ(tickets.size(), 1u);
  // Compared as text, not as parsed JSON: the order of the keys and the closing line break are
  // part of what the game is given.
  EXPECT_EQ((*record)["input"], "{\"ticket\":\"" + tickets[0] + "\",\"apiUrl\":\"" +
                                    config::api_base_url(w.world.config()) + "\"}\n");
  EXPECT_EQ((*record)["arguments"], nlohmann::json::array({"--", "--launcher"}));
  EXPECT_EQ(fs::path(std::string((*record)["workingFolder"])), w.package());
  EXPECT_EQ((*record)["output"], null_device);
  EXPECT_EQ((*record)["errorOutput"], null_device);
  std::set<std::string> names;
  // Cuts each entry at its first equals sign, so "TARNWICK_LANGUAGE=de" becomes
  // "TARNWICK_LANGUAGE" and the checks below need not know the values.
  for (const std::string entry : (*record)["environment"]) names.insert(entry.substr(0, entry.find('=')));
  EXPECT_TRUE(names.contains("TARNWICK_LANGUAGE"));
  EXPECT_TRUE(names.contains(passed_folder_variable));
  EXPECT_FALSE(names.contains("TARNWICK_TEST_SECRET"));
  EXPECT_FALSE(names.contains("SSL_CERT_FILE"));
  EXPECT_FALSE(names.contains("PATH"));
  EXPECT_TRUE(has(std::vector<std::string>((*record)["environment"]), "TARNWICK_LANGUAGE=de"));
  // The window went to the tray.
  EXPECT_TRUE(w.app().tray_visible());
  EXPECT_FALSE(w.app().window_visible());

  // While it runs, status asks nobody.
  service.clear_requests();
  view = w.view(action::Status{});
  EXPECT_TRUE(view.game_running);
  EXPECT_TRUE(service.requests().empty());
  // The refusal arrives in the view's error field; the call itself succeeds, unlike a call made
  // while another action holds the lock.
  EXPECT_EQ(w.perform(action::Install{})->error, "Bitte das Spiel zuerst beenden.");

  w.end_game();
  // The awaited number counts all game-exited events since the world was made, so the second run
  // further down waits for 2.
  ASSERT_TRUE(w.app().wait_for_event("game-exited", 1, safety_limit));
  EXPECT_TRUE(w.app().window_visible());
  EXPECT_FALSE(w.app().tray_visible());
  view = w.view(action::Status{});
  EXPECT_FALSE(view.game_running);
  EXPECT_TRUE(view.game_ready);
  EXPECT_EQ(w.app().events_named("game-exited").size(), 1u);

  // The game's own setting asks for a window; the launcher stays open.
  const GameSettingsFile settings;
  // window_mode=0 is what turns into "--windowed" in the second record, placed before the first
  // "--". The guard already exists here, so the file goes even if a later ASSERT leaves the test.
  test::write_file(settings.file, "[options]\nwindow_mode=0\n");
  ASSERT_EQ(w.view(action::SetGameWindow{store::GameWindowMode::open}).error, std::nullopt);
  w.reset_game();
  // Counted after the mode was set and before Play, so any window or tray call made by the start
  // or the end of the game would change the number.
  const std::size_t calls_before = w.app().calls().size();
  ASSERT_EQ(w.view(action::Play{}).error, std::nullopt);
  const auto second = w.wait_for_record();
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["arguments"], nlohmann::json::array({"--windowed", "--", "--launcher"}));
  w.end_game();
  ASSERT_TRUE(w.app().wait_for_event("game-exited", 2, safety_limit));
  EXPECT_EQ(w.app().calls().size(), calls_before) << "open leaves the window alone";
  EXPECT_FALSE(w.view(action::Status{}).game_running);

  // Repair of a complete installation downloads nothing.
  service.clear_requests();
  view = w.view(action::Repair{});
  EXPECT_EQ(view.message, "Alle Spieldateien sind in Ordnung.");
  EXPECT_EQ(service.count("GET", "/v1/blocks/*"), 0u);

  // One damaged file: only its block comes again.
  const fs::path sound = w.package() / "data" / "sound.pak";
  std::string bytes = test::read_file(sound);
  // Flips a single bit and keeps the file's length, so a comparison of sizes alone would miss the
  // damage; repair has to look at the content.
  bytes[1000] ^= 1;
  test::write_file(sound, bytes);
  service.clear_requests();
  view = w.view(action::Repair{});
  EXPECT_EQ(view.error, std::nullopt);
  EXPECT_EQ(view.message, "Tarnwick ist spielbereit.");
  EXPECT_EQ(service.count("GET", "/v1/blocks/*"), 1u);
  EXPECT_EQ(test::read_file(w.package() / "data" / "sound.pak"), w.game.files.at("data/sound.pak"));

  const fs::path package = w.package();
  // A failing service still leaves no plan and no ready version.
  service.script("POST", "/v1/auth/logout", {test::Reply::status_only(500)});
  // The service answers 500 and the view reports an error, yet the player is gone all the same:
  // signing out locally does not depend on the service.
  view = w.view(action::Logout{false});
  EXPECT_TRUE(view.error);
  EXPECT_EQ(view.message, "");
  EXPECT_FALSE(view.target);
  EXPECT_FALSE(view.game_ready);
  EXPECT_FALSE(view.player);

  view = w.view(action::Uninstall{});
  EXPECT_EQ(view.message, "Die Spieldateien wurden entfernt. Deine Einstellungen bleiben erhalten.");
  EXPECT_FALSE(view.installed);
  EXPECT_FALSE(view.game_ready);
  EXPECT_FALSE(view.target) << "signed out: nothing is planned";
  EXPECT_FALSE(fs::exists(package));
}

TEST(Perform, PauseAndCancelFromAnotherThread) {
  RunWorld w;
  const auto release = w.world.publish(many_blocks(w, 2));
  w.world.store_login(ada_email);
  LauncherView view = w.view(action::Initialize{});
  ASSERT_EQ(view.target, "1.0.2");
  const fs::path blocks = w.world.game_installation(w.state()).root / "blocks";

  // Pause comes first on purpose: the cancel round then starts with the blocks the pause kept, and
  // has to remove those as well as its own.
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    slow_blocks(w);
    // Must be read before the thread starts; otherwise events of the new run could fall below the
    // mark and be overlooked.
    const std::size_t mark = w.app().events_named("progress").size();
    tl::expected<LauncherView, std::string> result;
    std::thread run([&] { result = w.perform(action::Install{}); });
    // Kept in a variable instead of asserted here: a failing ASSERT would return while the thread
    // is still joinable, and the destructor of such a std::thread ends the whole program. All
    // checks therefore wait until after join.
    const bool stored = wait_for_stored_block(w.app(), mark);
    // The second request meanwhile is refused at once.
    const auto busy = w.perform(action::Status{});
    install::request_stop(w.desktop.stop_request(), cancel);
    run.join();
    w.world.service().clear_scripts();
    ASSERT_TRUE(stored);
    EXPECT_EQ(busy, tl::unexpected(std::string("Bitte den aktuellen Vorgang abwarten.")));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->error, std::nullopt);
    EXPECT_EQ(result->target, "1.0.2");
    if (!cancel) {
      EXPECT_EQ(result->message, "Download pausiert.");
      EXPECT_TRUE(result->paused);
      EXPECT_LT(result->download, all_bytes(release));
      EXPECT_GT(result->download, 0u);
      // The planned download is what the disk lacks: if blocks of 1 MB out of 4 MB were stored
      // before the pause, the view must say 3 MB.
      EXPECT_EQ(result->download, missing_bytes(release, blocks));
      // The pause is also written to the settings file, so it is known beyond this process; the
      // cancel round expects the entry to be gone again.
      EXPECT_EQ(store::load_preferences(w.world.store()).value().pending, store::Component::game);
    } else {
      EXPECT_EQ(result->message, "Download abgebrochen.");
      EXPECT_FALSE(result->paused);
      EXPECT_EQ(result->download, all_bytes(release));
      EXPECT_EQ(missing_bytes(release, blocks), all_bytes(release));
      EXPECT_FALSE(store::load_preferences(w.world.store()).value().pending);
    }
    EXPECT_FALSE(result->installed);
  }
}

// What the service says right before activation decides: a replaced
// release, or start data whose minimum build the release no longer meets.
TEST(Perform, ServiceChangedDuringTheDownload) {
  // Each round gets its own world, because the first one leaves a newer release and stored blocks
  // behind that would change the second.
  for (bool replaced : {true, false}) {
    SCOPED_TRACE(replaced);
    RunWorld w;
    w.world.publish(many_blocks(w, 2));
    w.world.store_login(ada_email);
    ASSERT_EQ(w.view(action::Initialize{}).target, "1.0.2");
    slow_blocks(w);
    const std::size_t mark = w.app().events_named("progress").size();
    tl::expected<LauncherView, std::string> result;
    std::thread run([&] { result = w.perform(action::Install{}); });
    const bool stored = wait_for_stored_block(w.app(), mark);
    // The change is made while the slowed download is still running, so the plan was built on the
    // old answer and only the question before activation can notice the new one.
    if (replaced) {
      w.world.publish(many_blocks(w, 3));
    } else {
      testing::BootstrapRecipe raised;
      raised.min_build = 2;
      w.world.serve_bootstrap(raised);
    }
    // Cleared before join here, so that the remaining blocks come without delay; the run is meant
    // to reach its end, not to be stopped.
    w.world.service().clear_scripts();
    run.join();
    ASSERT_TRUE(stored);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->error, replaced ? "Ein neueres Update ist verfügbar. Bitte erneut prüfen."
                                      : "Für diese Spielversion gibt es noch kein passendes Update.");
    EXPECT_EQ(result->message, "");
    EXPECT_TRUE(result->paused);
    EXPECT_FALSE(result->installed);
    EXPECT_FALSE(result->game_ready);
    EXPECT_EQ(result->target, "1.0.2") << "the plan is back, with what is still missing";
    // Every block was already stored and stays stored after the refusal, so the restored plan has
    // nothing left to fetch.
    EXPECT_EQ(result->download, 0u);
    const install::Installation game = w.world.game_installation(w.state());
    EXPECT_TRUE(fs::is_empty(game.root / "versions")) << "the assembled version is gone";
    EXPECT_FALSE(install::read_active(game).value());
    // The refusal falls in the activate phase, after download and verify, which shows that the
    // service is asked at the last step.
    EXPECT_EQ(phases_of(progress_events(w.app(), mark), "game").back(), "activate");
    if (replaced) {
      // The failed run still names 1.0.2; only a new check replaces the plan with the newer
      // release.
      EXPECT_EQ(w.view(action::Refresh{}).target, "1.0.3") << "the next check offers it";
    }
  }
}

TEST(Perform, LauncherUpdateHandsOverToTheHelperAndExits) {
  RunWorld w;
  test_support::ReleaseRecipe recipe = w.world.launcher_recipe();
  // 0.0.6 lies above the 0.0.5 that the running launcher reports, which makes this release an
  // update.
  recipe.version = "0.0.6";
  recipe.sequence = 2;
  recipe.files["TarnwickLauncher.exe"] = w.world.authority().signed_copy(testing::random_bytes(310000, 77));
  const auto release = w.world.publish(recipe);
  w.world.store_login(ada_email);

  LauncherView view = w.view(action::Initialize{});
  ASSERT_EQ(view.error, std::nullopt);
  // No game is installed at this point, yet the launcher's own update is the one offered. It is
  // also marked automatic, which the game's install in TheWholeRoad is not.
  EXPECT_EQ(view.component, store::Component::launcher);
  EXPECT_EQ(view.target, "0.0.6");
  EXPECT_TRUE(view.automatic);
  // Planning alone must not end the program; the exit code is set only by the Install below.
  EXPECT_FALSE(w.app().exit_code());

  view = w.view(action::Install{});
  ASSERT_EQ(view.error, std::nullopt);
  EXPECT_EQ(view.message, "Der Launcher startet neu.");
  EXPECT_TRUE(view.exit_for_update);
  EXPECT_EQ(w.app().exit_code(), 0);

  const fs::path versions = w.world.store().data_dir / "LauncherUpdates" / "versions";
  std::vector<fs::path> stages(fs::directory_iterator(versions), fs::directory_iterator{});
  ASSERT_EQ(stages.size(), 1u);
  const fs::path stage = stages[0];
  const auto helper = nlohmann::json::parse(test::read_file(stage / "helper-record.json"));
  // The helper gets two arguments: the id of this process, which plays the launcher here, and the
  // name of the stage folder, not its full path.
  EXPECT_EQ(helper["arguments"], nlohmann::json::array({std::to_string(platform::current_process_id()),
                                                        stage.filename().string()}));
  EXPECT_EQ(fs::path(std::string(helper["workingFolder"])), stage);
  EXPECT_EQ(helper["language"], "de");
  // The helper program is copied into the stage, so the one in the launcher's folder can be
  // replaced while the copy runs.
  EXPECT_EQ(test::read_file(stage / "runner.exe"),
            test::read_file(w.world.launcher_folder() / "TarnwickUpdate.exe"));
  EXPECT_EQ(test::read_file(stage / "package" / "TarnwickLauncher.exe"),
            release.files.at("TarnwickLauncher.exe"));
  EXPECT_EQ(test::read_file(stage / "release.json"), release.envelope);
  EXPECT_FALSE(test::read_file(stage / "bootstrap.json").empty());
  // The running launcher's own files are the helper's business.
  EXPECT_NE(test::read_file(w.world.launcher_folder() / "TarnwickLauncher.exe"),
            release.files.at("TarnwickLauncher.exe"));
}

// An application handle whose folder chooser fails abnormally.
class ThrowingApp : public testing::RecordingApp {
public:
  // Throws instead of returning a failed Result, which is the case the dispatcher cannot turn into
  // a view.
  Result<std::optional<fs::path>> choose_folder(std::string_view, const fs::path&) override {
    throw std::runtime_error("dialog crashed");
  }
};

TEST(Perform, BusyFailedLoadAndPoisonedLock) {
  RunWorld w;
  // A first load that fails is tried again by the next call.
  const fs::path settings = w.world.store().data_dir / "settings.json";
  // Cut off in the middle of an object, so loading the settings fails. The refusal must carry that
  // reason and not the busy sentence, which would tell the user to wait for nothing.
  test::write_file(settings, "{kaputt");
  const auto refused = w.perform(action::Status{});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error(), "Bitte den aktuellen Vorgang abwarten.");
  fs::remove(settings);
  EXPECT_TRUE(w.perform(action::Status{}));

  {
    // The lock lives only in this block; were it still held below, the throwing action would be
    // refused before reaching the chooser.
    auto held = w.desktop.try_lock();
    ASSERT_TRUE(held);
    install::request_stop(w.desktop.stop_request(), true);
    EXPECT_EQ(w.perform(action::Status{}),
              tl::unexpected(std::string("Bitte den aktuellen Vorgang abwarten.")));
    EXPECT_EQ(w.desktop.stop_request().load(), install::stop_cancel)
        << "a refused call leaves the stop alone";
  }

  ThrowingApp app;
  // The exception passes through to the caller, and the lock it unwinds stays marked as poisoned.
  // From then on each tried action, even Initialize, gets the busy sentence, because the state may
  // be half changed.
  EXPECT_THROW((void)run_perform_action(app, w.desktop, action::ChooseFolder{}, Language::de),
               std::runtime_error);
  EXPECT_TRUE(w.desktop.poisoned());
  for (const Action& a : {Action{action::Status{}}, Action{action::Initialize{}}})
    EXPECT_EQ(w.perform(a), tl::unexpected(std::string("Bitte den aktuellen Vorgang abwarten.")));
}

TEST(Perform, ARecordedIdOfAProcessWithoutAProgramFileIsNotTheGame) {
  // A kernel thread is a live process id without a program file, so a check for mere existence
  // would take it for a running game.
  const auto kernel = test::kernel_thread_id();
  if (!kernel) GTEST_SKIP() << "no kernel thread is visible here";
  RunWorld w;
  w.world.store_login(ada_email);
  // As a launcher ended while the game ran leaves it; the id now names a
  // kernel thread, whose program path nobody can read.
  store::Preferences recorded;
  recorded.game_pid = *kernel;
  ASSERT_TRUE(store::save_preferences(w.world.store(), recorded));
  const Action actions[] = {action::Initialize{},
                            action::Login{std::string(ada_email), std::string(ada_password)},
                            action::Status{}};
  for (const Action& a : actions) {
    SCOPED_TRACE(a.index());
    // Initialize reads the id from the settings saved above. That action clears it, so for the
    // later ones it is put back both in memory and on disk.
    if (!std::holds_alternative<action::Initialize>(a)) {
      w.state().preferences.game_pid = *kernel;
      ASSERT_TRUE(store::save_preferences(w.world.store(), w.state().preferences));
    }
    const LauncherView view = w.view(a);
    EXPECT_EQ(view.error, std::nullopt);
    EXPECT_FALSE(view.game_running);
    // With a game believed to be running, the check for updates would be skipped and neither value
    // would be set.
    EXPECT_TRUE(view.game_ready || view.target) << "the update check ran";
    EXPECT_FALSE(store::load_preferences(w.world.store()).value().game_pid);
  }
}

// The folder chooser's next answer.
void choose(RunWorld& w, const fs::path& folder) {
  testing::RecordingApp::Setup setup;
  setup.chosen_folder = folder;
  w.app().configure(setup);
}

TEST(Perform, ChooseFolder) {
  RunWorld w;
  w.world.store_login(ada_email);
  LauncherView view = w.view(action::Initialize{});
  const std::string directory = view.directory;
  const fs::path base = w.world.store().data_dir;

  // Cancelled: nothing changes.
  view = w.view(action::ChooseFolder{}, Language::en);
  EXPECT_EQ(view.error, std::nullopt);
  EXPECT_EQ(view.message, "");
  EXPECT_EQ(view.directory, directory);
  EXPECT_EQ(w.app().calls().back(), "choose:Choose a folder for Tarnwick|" + base.string());

  // A folder the rules refuse.
  choose(w, fs::path("relative/Spiele"));
  view = w.view(action::ChooseFolder{});
  EXPECT_TRUE(view.error);
  EXPECT_EQ(view.directory, directory);

  // A folder whose installation place holds someone else's files: the old
  // choice stays.
  const fs::path foreign = w.world.root() / "Fremd";
  // The installation never goes straight into the chosen folder but into "Tarnwick-" plus the
  // scope below it, so the foreign file has to lie there to be in the way.
  const fs::path foreign_install = foreign / ("Tarnwick-" + w.world.store().scope);
  test::write_file(foreign_install / "notes.txt", "mine");
  choose(w, foreign);
  view = w.view(action::ChooseFolder{});
  EXPECT_TRUE(view.error);
  EXPECT_EQ(view.directory, directory);
  EXPECT_EQ(test::read_file(foreign_install / "notes.txt"), "mine");

  const fs::path games = w.world.root() / "Spiele";
  fs::create_directories(games);
  choose(w, games);
  view = w.view(action::ChooseFolder{});
  EXPECT_EQ(view.error, std::nullopt);
  EXPECT_EQ(view.directory, (games / ("Tarnwick-" + w.world.store().scope)).string());
  // Only the chosen parent is saved, while the view shows the full installation folder derived
  // from it.
  EXPECT_EQ(store::load_preferences(w.world.store()).value().parent, games);
  EXPECT_EQ(view.target, "1.0.0") << "signed in: checked again for the new place";

  // With an active installation the folder cannot change.
  ASSERT_EQ(w.view(action::Install{}).message, "Tarnwick ist spielbereit.");
  choose(w, w.world.root() / "Anders");
  view = w.view(action::ChooseFolder{});
  EXPECT_EQ(view.error, "Bitte vor dem Ordnerwechsel zuerst die bestehende Installation entfernen.");
  EXPECT_EQ(view.directory, (games / ("Tarnwick-" + w.world.store().scope)).string());

  // So can it not with a damaged active.json, which shows a sentence of ours,
  // not the parser's text.
  test::write_file(games / ("Tarnwick-" + w.world.store().scope) / "active.json", "{\"id\":");
  view = w.view(action::ChooseFolder{});
  EXPECT_EQ(view.error, "Eine Datei ist beschädigt. Bitte die Installation reparieren.");
  EXPECT_EQ(view.directory, (games / ("Tarnwick-" + w.world.store().scope)).string());
}

TEST(Perform, SetGameWindowAndAFailedSave) {
  RunWorld w;
  LauncherView view = w.view(action::SetGameWindow{store::GameWindowMode::minimize});
  EXPECT_EQ(view.error, std::nullopt);
  EXPECT_EQ(view.game_window, store::GameWindowMode::minimize);
  EXPECT_EQ(store::load_preferences(w.world.store()).value().game_window, store::GameWindowMode::minimize);

  // settings.json cannot be replaced while a folder sits in its place.
  const fs::path settings = w.world.store().data_dir / "settings.json";
  fs::remove(settings);
  // The folder has content, so neither a rename over it nor a simple delete can clear the way for
  // the new settings file.
  fs::create_directories(settings / "blocker");
  view = w.view(action::SetGameWindow{store::GameWindowMode::open});
  EXPECT_TRUE(view.error);
  EXPECT_EQ(view.message, "");
  EXPECT_FALSE(view.automatic);
  // The failed save leaves the old mode in the view too, so memory and disk do not drift apart.
  EXPECT_EQ(view.game_window, store::GameWindowMode::minimize);
}

// The tray's quit while the game runs: the launcher (here the world with its
// handle) goes before the game, whose end then reaches nobody.
TEST(Perform, TrayQuitWhileTheGameRunsLeavesNoWatcherBehind) {
  // Declared outside the block so that the handle outlives the world and can still end the game
  // afterwards.
  std::optional<platform::ProcessHandle> game;
  {
    RunWorld w;
    ASSERT_EQ(w.view(action::Login{std::string(ada_email), std::string(ada_password)}).error, std::nullopt);
    ASSERT_EQ(w.view(action::Install{}).error, std::nullopt);
    ASSERT_EQ(w.view(action::Play{}).error, std::nullopt);
    ASSERT_TRUE(w.wait_for_record());
    // Opened while the game is surely alive. The handle keeps naming this process, whereas a bare
    // id could be given to another one after the game's end.
    auto opened = platform::open_process(w.state().preferences.game_pid.value());
    ASSERT_TRUE(opened && *opened);
    game = std::move(**opened);
    const auto tray = w.app().tray();
    ASSERT_TRUE(tray);
    tray->on_menu("quit");
    EXPECT_EQ(w.app().exit_code(), 0);
    EXPECT_TRUE(w.app().events_named("game-exited").empty());
  }
  // The game ends only now, with the world gone.
  ASSERT_TRUE(platform::terminate_process(*game));
  ASSERT_TRUE(platform::wait_for_exit(*game, safety_limit).value_or(false));
}

TEST(Perform, FailuresStillAnswerWithTheWholeView) {
  RunWorld w;
  w.world.store_login(ada_email);
  LauncherView view = w.view(action::Steam{});
  EXPECT_EQ(view.error, "Die Steam-Anmeldung ist derzeit nicht verfügbar.");
  EXPECT_EQ(view.message, "");
  EXPECT_FALSE(view.automatic);
  // A failed action says nothing about the connection, so online stays true beside the error.
  EXPECT_TRUE(view.online);

  // Start data that has expired since the last refresh.
  w.world.advance(std::chrono::hours(2));
  view = w.view(action::SteamCode{"abc"});
  EXPECT_EQ(view.error, "Bitte die Verbindung erneut prüfen.");
  view = w.view(action::Play{});
  // No game is installed in this world either, so only the presence of an error is checked, not
  // its sentence.
  EXPECT_TRUE(view.error);
  EXPECT_FALSE(view.game_running);
}

} // namespace
} // namespace tarnwick::launcher
