// The account and update-check flows against the HTTPS test service, with
// releases signed at test time and a signed stand-in launcher folder.

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/account.hpp"
#include "core/uuid.hpp"
#include "install/active.hpp"
#include "install/handoff.hpp"
#include "install/layout.hpp"
#include "launcher/game_process.hpp"
#include "launcher/launcher_world.hpp"
#include "launcher/refresh_account.hpp"
#include "launcher/status_check.hpp"
#include "launcher/update_check.hpp"
#include "platform/credential_store.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "release/digest.hpp"
#include "store/floor.hpp"
#include "store/preferences.hpp"

// Fails with the whole error chain.
#define ASSERT_OK(...)                                                                                       \
  do {                                                                                                       \
    auto ok_result_ = (__VA_ARGS__);                                                                         \
    ASSERT_TRUE(ok_result_) << ok_result_.error().full_text();                                               \
  } while (0)

namespace tarnwick::launcher {
namespace {

namespace fs = std::filesystem;
using testing::LauncherWorld;
using testing::outcome;

// Starts from the default recipe and lets the caller alter just what the test is about. The
// callback runs before the function returns, so lambdas may capture locals by reference.
testing::BootstrapRecipe recipe_with(const std::function<void(testing::BootstrapRecipe&)>& change) {
  testing::BootstrapRecipe recipe;
  change(recipe);
  return recipe;
}

// Works like recipe_with, for stored settings. Being an expression, it can fill a row of a case
// table directly.
store::Preferences preferences_with(const std::function<void(store::Preferences&)>& change) {
  store::Preferences preferences;
  change(preferences);
  return preferences;
}

// Gives each test a world of its own with service, clock, store and launcher folder. The usual
// order is to publish releases and store a login, load the state, run a flow on it, and then
// compare the state with the requests the service counted. Tests that walk a table of cases build
// a separate world per case instead of using the shared member.
class Flows : public ::testing::Test {
protected:
  // Throws where the tests would use ASSERT, because that macro returns without a value and cannot
  // stand in a function that has a result. GoogleTest reports the exception as a failure of the
  // running test.
  LauncherState load() {
    auto state = world_.load_state();
    if (!state) throw std::runtime_error(state.error().full_text());
    return std::move(*state);
  }

  // Ada signed in from a stored login, the running launcher current, a game
  // release published.
  void publish_current_world() {
    // Both built releases are kept, since tests later compare envelopes, hashes and block lists
    // with them.
    launcher_ = world_.publish(world_.launcher_recipe());
    game_ = world_.publish(world_.game_recipe());
    world_.store_login(testing::ada_email);
  }

  std::size_t release_requests(std::string_view component) const {
    return world_service().count("GET",
                                 "/v1/releases/" + world_.config().channel + "/" + std::string(component));
  }
  const test::TestService& world_service() const { return const_cast<LauncherWorld&>(world_).service(); }

  // Collects the payloads in the order they were sent, so a comparison checks the sequence as well
  // as the contents.
  std::vector<std::string> progress_events() {
    std::vector<std::string> out;
    for (const auto& e : world_.app().events_named("progress")) out.push_back(e.payload);
    return out;
  }

  // The index counts from zero, so 1 names the second block. An unknown path or an index past the
  // end throws, which fails the test instead of comparing with a made-up hash.
  std::string block_hash(const std::string& path, std::size_t index) const {
    for (const auto& file : game_.manifest.files)
      if (file.path == path) return file.blocks.at(index).hash;
    throw std::runtime_error("no such file");
  }

  LauncherWorld world_;
  // Filled by publish_current_world. In a test that publishes by itself they stay empty, and
  // block_hash would find no file.
  test_support::BuiltRelease launcher_, game_;
};

// Both releases are published although no login is stored. The count of zero release requests
// therefore means that the flow did not ask, not that there was nothing to find.
TEST_F(Flows, SignedOutGetsFreshStartDataAndNothingPlanned) {
  world_.publish(world_.launcher_recipe());
  world_.publish(world_.game_recipe());
  LauncherState state = load();

  ASSERT_OK(refresh_account(state, world_.progress(), true));
  ASSERT_TRUE(state.bootstrap);
  EXPECT_GT(state.bootstrap->bootstrap.expires_at, world_.now());
  EXPECT_FALSE(state.bootstrap->bootstrap.maintenance);
  EXPECT_FALSE(state.plan);
  EXPECT_FALSE(state.ready_version);
  EXPECT_FALSE(state.automatic);
  EXPECT_EQ(world_.service().count("GET", "/v1/bootstrap"), 1u);
  EXPECT_EQ(world_.service().count("GET", "/v1/releases/*"), 0u);
  EXPECT_TRUE(world_.app().events().empty());

  // A refresh replaces the start data with what the service now serves.
  world_.serve_bootstrap(recipe_with([&](testing::BootstrapRecipe& s) { s.maintenance = true; }));
  // The service's answer changed between the two calls, so this fails if the refresh keeps start
  // data that is still valid instead of fetching it again.
  ASSERT_OK(refresh_account(state, world_.progress(), true));
  EXPECT_TRUE(state.bootstrap->bootstrap.maintenance);
}

TEST_F(Flows, UnverifiedOrNotEntitledPlayersGetNothingPlanned) {
  // The first pass has verified false and entitled true, the second the reverse. Each flag is thus
  // shown to block the plan on its own, while the other one is granted.
  for (bool verified : {false, true}) {
    SCOPED_TRACE(verified);
    publish_current_world();
    world_.service().set_verified(testing::ada_email, verified);
    world_.service().set_entitled(testing::ada_email, !verified);
    LauncherState state = load();
    // Cleared after loading and on each pass. Without this the second pass would count the first
    // one's account request as well, and the expected count of 1 would be wrong.
    world_.service().clear_requests();

    ASSERT_TRUE(refresh_account(state, world_.progress(), true)) << "refresh";
    // The account was fetched, so the flags are the service's current ones.
    const auto player = api::current_player(state.api);
    // The player is optional, so it has to be present before the flags are read through it.
    ASSERT_TRUE(player);
    EXPECT_EQ(player->verified, verified);
    EXPECT_EQ(player->entitled, !verified);
    EXPECT_EQ(world_.service().count("GET", "/v1/auth/me"), 1u);
    EXPECT_FALSE(state.plan);
    EXPECT_FALSE(state.ready_version);
    EXPECT_FALSE(state.automatic);
    EXPECT_EQ(world_.service().count("GET", "/v1/releases/*"), 0u);
  }
}

TEST_F(Flows, CurrentLauncherAndNoGameInstalledPlansTheGame) {
  publish_current_world();
  // A leftover stage of an earlier update and a foreign name beside it.
  const install::Installation updates = install::launcher_updates_installation(world_.store());
  ASSERT_TRUE(install::create_install_folders(updates));
  // The folder bears a random id in the place where versions are kept, so it looks like a stage
  // and is removed by the refresh below.
  const fs::path stale = install::version_dir(updates, platform::random_uuid().value());
  fs::create_directories(stale / "package");
  LauncherState state = load();

  ASSERT_OK(refresh_account(state, world_.progress(), true));
  ASSERT_TRUE(state.plan);
  EXPECT_EQ(state.plan->component, store::Component::game);
  EXPECT_EQ(state.plan->manifest.version, "1.0.0");
  EXPECT_FALSE(state.plan->update_of_installed_game);
  // Nothing is installed whose blocks could be reused, so the plan holds as many blocks as the
  // whole release.
  EXPECT_EQ(state.plan->blocks.size(), game_.blocks.size());
  EXPECT_FALSE(state.ready_version);
  // Nothing was started before: the page waits for the player.
  EXPECT_FALSE(state.automatic);

  // The accepted launcher envelope is stored byte for byte in the updates folder, while the stage
  // under the same root is gone.
  EXPECT_EQ(test::read_file(updates.root / "release.json"), launcher_.envelope);
  EXPECT_FALSE(fs::exists(stale));
  // One event for each component, launcher first, shows that the launcher is settled before the
  // game is looked at. The checks report no amounts, hence the zeros.
  EXPECT_EQ(progress_events(),
            (std::vector<std::string>{
                R"({"component":"launcher","phase":"check","done":0,"total":0,"bytesPerSecond":0})",
                R"({"component":"game","phase":"check","done":0,"total":0,"bytesPerSecond":0})"}));
  // Both floors were raised to the accepted releases.
  EXPECT_EQ(store::read_floor(world_.store(), store::Component::launcher)->payload_hash,
            release::sha256_hex(launcher_.manifest_json));
  EXPECT_EQ(store::read_floor(world_.store(), store::Component::game)->sequence, 1u);

  // An install that was started before makes the plan start on its own.
  state.preferences.pending = store::Component::game;
  // Pending stays set for both calls, and only the last argument differs: true lets the plan start
  // by itself, false leaves it to the player.
  ASSERT_OK(check_status(state, world_.progress(), true));
  EXPECT_TRUE(state.automatic);
  ASSERT_OK(check_status(state, world_.progress(), false));
  EXPECT_FALSE(state.automatic);
}

TEST_F(Flows, ConfirmingAnUpdateKeepsTheStageFolders) {
  publish_current_world();
  const install::Installation updates = install::launcher_updates_installation(world_.store());
  ASSERT_TRUE(install::create_install_folders(updates));
  const fs::path stage = install::version_dir(updates, platform::random_uuid().value());
  fs::create_directories(stage / "package");
  // This switch is what sets the test apart from the one before, where the same kind of stage
  // folder is removed. While an update start is being confirmed the stage has to survive, yet the
  // check still goes on to plan the game.
  world_.set_confirm_update_start(true);
  LauncherState state = load();

  ASSERT_OK(refresh_account(state, world_.progress(), true));
  EXPECT_TRUE(fs::exists(stage / "package"));
  EXPECT_TRUE(state.plan);
}

TEST_F(Flows, ALauncherFailingTheFileCheckGetsALauncherPlan) {
  struct Case {
    const char* name;
    std::function<void(LauncherWorld&)> damage;
    bool helper_block_fetched; // else its block is still found in place
  };
  // A file with one byte added still contains its released block at the same place, so a plan is
  // made with nothing to download. A changed byte spoils the block's hash and a missing file has
  // no block to offer, so in those cases it has to be fetched.
  const std::vector<Case> cases = {
      {"one byte longer",
       [](LauncherWorld& w) {
         w.write_launcher_file("TarnwickUpdate.exe", w.launcher_files().at("TarnwickUpdate.exe") + "x");
       },
       false},
      {"one byte changed",
       [](LauncherWorld& w) {
         std::string bytes = w.launcher_files().at("TarnwickUpdate.exe");
         // Flipping a bit changes the byte whatever its value was, and the file keeps its length,
         // so the hash has to reveal the damage.
         bytes[1000] ^= 1;
         w.write_launcher_file("TarnwickUpdate.exe", bytes);
       },
       true},
      {"file missing", [](LauncherWorld& w) { fs::remove(w.launcher_folder() / "TarnwickUpdate.exe"); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world per case keeps damage, floors and request counts from carrying over into the
    // next one.
    LauncherWorld world;
    const auto release = world.publish(world.launcher_recipe());
    world.publish(world.game_recipe());
    world.store_login(testing::ada_email);
    // The damage is done after publishing, so the release describes the intact files. In the
    // opposite order the release would list the damaged bytes, as the test with the unpinned
    // signer does on purpose.
    c.damage(world);
    auto state = world.load_state();
    ASSERT_TRUE(state);

    ASSERT_OK(refresh_account(*state, world.progress(), true));
    ASSERT_TRUE(state->plan);
    EXPECT_EQ(state->plan->component, store::Component::launcher);
    // The planned version equals the running one: this is a repair in place and not a step to a
    // newer release.
    EXPECT_EQ(state->plan->manifest.version, config::build_version());
    EXPECT_FALSE(state->plan->update_of_installed_game);
    EXPECT_TRUE(state->automatic);
    EXPECT_FALSE(state->ready_version);
    // At most the damaged program's blocks are fetched; the other is reused.
    std::set<std::string> wanted;
    // Collects every block of the damaged program, although a single changed byte spoils just one.
    // The two agree as long as that program fits into one block.
    for (const auto& file : release.manifest.files)
      if (file.path == "TarnwickUpdate.exe" && c.helper_block_fetched)
        for (const auto& block : file.blocks) wanted.insert(block.hash);
    std::set<std::string> planned;
    for (const auto& block : state->plan->blocks) planned.insert(block.hash);
    // Comparing sets ignores the order of the blocks and any hash listed twice. In the first case
    // both sets are empty although a plan exists.
    EXPECT_EQ(planned, wanted);
    // The game is not looked at while the launcher is behind.
    EXPECT_EQ(world.service().count("GET", "/v1/releases/" + world.config().channel + "/game"), 0u);
  }
}

TEST_F(Flows, AReleasedProgramWithAnUnpinnedSignerMakesTheLauncherNotCurrent) {
  test::SignerOptions other;
  other.common_name = "Someone Else";
  // The certificate comes from the same authority as the usual one and differs in its common name.
  const test::Signer unpinned = world_.authority().make_signer(other);
  world_.write_launcher_file("TarnwickUpdate.exe",
                             world_.authority().signed_copy(testing::random_bytes(5000, 2), unpinned));
  // The release lists exactly the bytes in the folder: only the signer is wrong.
  world_.publish(world_.launcher_recipe());
  world_.publish(world_.game_recipe());
  world_.store_login(testing::ada_email);
  LauncherState state = load();

  ASSERT_OK(refresh_account(state, world_.progress(), true));
  ASSERT_TRUE(state.plan);
  EXPECT_EQ(state.plan->component, store::Component::launcher);
}

TEST_F(Flows, ANewerLauncherReleaseIsPlanned) {
  // The version, the sequence and one program differ from the running launcher. No game release is
  // published here, so the check has to settle on the launcher before it would need one.
  test_support::ReleaseRecipe newer = world_.launcher_recipe();
  newer.version = "0.0.6";
  newer.sequence = 2;
  newer.files["TarnwickLauncher.exe"] = world_.authority().signed_copy(testing::random_bytes(310000, 9));
  world_.publish(newer);
  world_.store_login(testing::ada_email);
  LauncherState state = load();

  ASSERT_OK(refresh_account(state, world_.progress(), true));
  ASSERT_TRUE(state.plan);
  EXPECT_EQ(state.plan->component, store::Component::launcher);
  EXPECT_EQ(state.plan->manifest.version, "0.0.6");
}

TEST_F(Flows, MinimumLauncherAboveTheReleaseIsAnError) {
  publish_current_world();
  // The published launcher is the running one, and the service demands a higher version than that.
  // No update on offer could meet the demand, so the refresh ends with an error instead of a plan.
  world_.serve_bootstrap(recipe_with([&](testing::BootstrapRecipe& s) { s.min_launcher = "0.0.6"; }));
  LauncherState state = load();

  auto refreshed = refresh_account(state, world_.progress(), true);
  EXPECT_EQ(outcome(refreshed), launcher_update_pending_sentence);
  EXPECT_FALSE(state.plan);
  EXPECT_FALSE(state.ready_version);
  // The start data itself arrived intact and is kept. When fetching it fails, it is dropped, as
  // the test of the failed check shows.
  EXPECT_TRUE(state.bootstrap);
}

TEST_F(Flows, AnActiveVersionWithOneDamagedFileIsRepairedByItsBlocksOnly) {
  publish_current_world();
  LauncherState state = load();
  const install::Installation game = world_.game_installation(state);
  const install::Active active = world_.install_game(game, game_);
  // The second block of maps.pak changes.
  const fs::path maps = install::package_dir(game, active.id) / "data" / "maps.pak";
  std::string bytes = test::read_file(maps);
  // Blocks are 1048576 bytes long here, so offset 1048576 + 77 is byte 77 of the block with index
  // 1. The file keeps its size, and the other blocks still match.
  bytes[1048576 + 77] ^= 0x40;
  test::write_file(maps, bytes);

  ASSERT_OK(refresh_account(state, world_.progress(), true));
  EXPECT_FALSE(state.ready_version);
  ASSERT_TRUE(state.plan);
  EXPECT_EQ(state.plan->component, store::Component::game);
  // An active version exists, so this counts as an update although the release is the same one
  // that was installed.
  EXPECT_TRUE(state.plan->update_of_installed_game);
  ASSERT_EQ(state.plan->blocks.size(), 1u);
  EXPECT_EQ(state.plan->blocks[0].hash, block_hash("data/maps.pak", 1));
  // The download size is counted in compressed bytes. With one planned block it has to equal that
  // block's compressed size.
  EXPECT_EQ(state.plan->download, state.plan->blocks[0].compressed_size);
  // An update of the installed game starts on its own.
  EXPECT_TRUE(state.automatic);
}

TEST_F(Flows, AVerifiedActiveVersionIsReadyAndClearsPendingWork) {
  publish_current_world();
  LauncherState state = load();
  const install::Active active = world_.install_game(world_.game_installation(state), game_);
  state.preferences.pending = store::Component::game;
  state.preferences.paused = true;
  state.preferences.failed_update = 4;
  // The settings are saved as well as set in memory. Otherwise the file would hold none of these
  // marks, and the later look at it could not show that they were cleared there.
  ASSERT_TRUE(store::save_preferences(state.store, state.preferences));

  ASSERT_OK(refresh_account(state, world_.progress(), true));
  ASSERT_TRUE(state.ready_version);
  EXPECT_EQ(*state.ready_version, active);
  EXPECT_FALSE(state.plan);
  EXPECT_FALSE(state.automatic);
  const auto saved = store::load_preferences(world_.store());
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->pending);
  EXPECT_FALSE(saved->paused);
  EXPECT_FALSE(saved->failed_update);
  // Compares the whole record, so the file and the memory must agree in the remaining settings
  // too, not just in the cleared ones.
  EXPECT_EQ(*saved, state.preferences);
}

// The engine's crash child runs the game release's download, assembly and
// activation and is killed right after active.json names the new version,
// before the clean-up that follows it; in an update and in a fresh install.
TEST_F(Flows, TheStartAfterARunKilledBeforeItsCleanUpRemovesWhatItLeft) {
  publish_current_world();
  const fs::path source = world_.root() / "source";
  // The child process takes its blocks from this folder, so it needs no service.
  ASSERT_OK(test_support::write_blocks(game_, source));
  const fs::path plan = world_.root() / "plan.txt";
  {
    // The inner scope closes the stream, and so flushes it, before a child reads the plan. The
    // text has one release line, then each file line followed by the lines of its blocks in order.
    std::ofstream out(plan);
    out << "release " << game_.manifest.version << ' ' << game_.manifest.sequence << '\n';
    for (const auto& f : game_.manifest.files) {
      out << "file " << f.path << ' ' << f.size << ' ' << f.sha256 << '\n';
      for (const auto& b : f.blocks)
        out << "block " << b.hash << ' ' << b.size << ' ' << b.compressed_size << '\n';
    }
  }
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "update" : "fresh install");
    LauncherState state = load();
    const install::Installation game = world_.game_installation(state);
    // Both passes use the same folder. Removing it lets the update begin with just the version
    // installed next and nothing left from the fresh install.
    fs::remove_all(game.root);
    std::optional<install::Active> old;
    // The old version is installed from the same release as the new one, so the two can be told
    // apart by their ids alone.
    if (update) old = world_.install_game(game, game_);

    platform::ProcessStart start;
    start.program = TARNWICK_CRASH_CHILD;
    start.arguments = {"finish", game.root.string(), game.marker, source.string(), plan.string()};
    start.environment = platform::current_environment();
    // Tells the child at which point to die. The current environment is copied first, so the entry
    // comes on top of what the child would get anyway.
    start.environment->push_back("TARNWICK_CRASH_CHILD_DIE=activated");
    auto child = platform::start_process(start);
    ASSERT_TRUE(child) << child.error().full_text();
    // 128 + 9 = 137 stands for an end by signal 9, so the child was killed and did not finish. A
    // missing exit code becomes -1 and fails here too.
    ASSERT_EQ(platform::child_exit_code(child->process).value_or(-1), 128 + 9);
    const auto active = install::read_active(game);
    // The first condition rules out a read error, the second an installation without an active
    // version.
    ASSERT_TRUE(active && *active);
    // The leftovers must exist before the refresh, or the checks for a clean folder below would
    // pass without any clean-up having run.
    ASSERT_FALSE(fs::is_empty(game.root / "blocks"));
    if (old) {
      ASSERT_NE((*active)->id, old->id);
      ASSERT_TRUE(fs::exists(install::version_dir(game, old->id)));
    }

    ASSERT_OK(refresh_account(state, world_.progress(), true));
    ASSERT_TRUE(state.ready_version);
    EXPECT_EQ(*state.ready_version, **active);
    std::vector<std::string> versions;
    for (const auto& entry : fs::directory_iterator(game.root / "versions"))
      versions.push_back(entry.path().filename().string());
    // The old version's folder must be gone and the active one still there; one comparison covers
    // both.
    EXPECT_EQ(versions, std::vector<std::string>{(*active)->id.to_string()});
    // The folder for blocks stays, and just its contents are removed.
    EXPECT_TRUE(fs::is_empty(game.root / "blocks"));
  }
}

TEST_F(Flows, PausedDownloadsAndFailedLauncherUpdatesNeverStartOnTheirOwn) {
  struct Case {
    const char* name;
    bool launcher_behind;
    store::Preferences preferences;
    bool automatic;
  };
  // Serves both as the sequence of the newer launcher release and as the mark of a failed update.
  // A failure recorded at 2 holds back release 2, while one recorded at 1 does not.
  const std::uint64_t failed_sequence = 2;
  const std::vector<Case> cases = {
      {"paused game download", false, preferences_with([](store::Preferences& p) {
         p.pending = store::Component::game;
         p.paused = true;
       }),
       false},
      {"pending game download", false,
       preferences_with([](store::Preferences& p) { p.pending = store::Component::game; }), true},
      {"launcher update failed before", true,
       preferences_with([&](store::Preferences& p) { p.failed_update = failed_sequence; }), false},
      {"an older launcher update failed", true,
       preferences_with([&](store::Preferences& p) { p.failed_update = failed_sequence - 1; }), true},
      {"paused launcher download", true, preferences_with([](store::Preferences& p) {
         p.pending = store::Component::launcher;
         p.paused = true;
       }),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherWorld world;
    test_support::ReleaseRecipe launcher = world.launcher_recipe();
    // Raising version and sequence puts the launcher behind although its files are unchanged. In
    // the other cases it is current, and the plan is for the game.
    if (c.launcher_behind) {
      launcher.version = "0.0.6";
      launcher.sequence = failed_sequence;
    }
    world.publish(launcher);
    world.publish(world.game_recipe());
    world.store_login(testing::ada_email);
    auto state = world.load_state();
    ASSERT_TRUE(state);
    // Set in memory after loading, so the flow sees exactly these settings, whatever the world had
    // stored.
    state->preferences = c.preferences;

    ASSERT_OK(refresh_account(*state, world.progress(), true));
    ASSERT_TRUE(state->plan);
    EXPECT_EQ(state->plan->component,
              c.launcher_behind ? store::Component::launcher : store::Component::game);
    EXPECT_EQ(state->automatic, c.automatic);
  }
}

TEST_F(Flows, StartDataExpiringBetweenTwoCallsStopsTheUpdateCheck) {
  publish_current_world();
  world_.serve_bootstrap(
      recipe_with([&](testing::BootstrapRecipe& s) { s.expires_at = world_.now() + 1000; }));
  LauncherState state = load();
  ASSERT_OK(refresh_account(state, world_.progress(), true));
  ASSERT_TRUE(state.plan);

  // The expiry was set 1000 ms ahead, so the clock now stands exactly on it. That already counts
  // as expired, because the expiry must lie strictly ahead.
  world_.advance(std::chrono::milliseconds(1000));
  // Called directly, the update check does not fetch start data itself and so meets the expired
  // data. It also has to drop the plan made a moment ago.
  EXPECT_EQ(outcome(check_for_update(state, world_.progress())), "Bitte die Verbindung erneut prüfen.");
  EXPECT_FALSE(state.plan);
  EXPECT_FALSE(state.ready_version);
  // Still loaded, only no longer valid; the next refresh mends it.
  EXPECT_TRUE(state.bootstrap);
  world_.serve_bootstrap();
  ASSERT_OK(refresh_account(state, world_.progress(), true));
  EXPECT_TRUE(state.plan);
}

TEST_F(Flows, AFailedCheckLeavesNeitherPlanNorReadyVersion) {
  publish_current_world();
  LauncherState state = load();
  world_.install_game(world_.game_installation(state), game_);
  ASSERT_OK(refresh_account(state, world_.progress(), true));
  ASSERT_TRUE(state.ready_version);

  // The launcher release stays available, so the check fails at the game. The version found ready
  // before must not survive that failure.
  world_.service().remove_release(world_.config().channel, "game");
  EXPECT_FALSE(check_for_update(state, world_.progress()));
  EXPECT_FALSE(state.plan);
  EXPECT_FALSE(state.ready_version);

  // A failed start-data refresh drops the start data too.
  world_.service().script("GET", "/v1/bootstrap", {test::Reply::status_only(503)});
  EXPECT_FALSE(refresh_account(state, world_.progress(), true));
  EXPECT_FALSE(state.bootstrap);
}

TEST_F(Flows, RevokedReleaseKeysRefuseTheRelease) {
  publish_current_world();
  world_.serve_bootstrap(recipe_with(
      [&](testing::BootstrapRecipe& s) { s.revoked_release_keys = {world_.release_key().key_id}; }));
  LauncherState state = load();

  // The key that signed the release is on the revoked list in the start data. The player gets the
  // same sentence as for an expired or outdated release.
  EXPECT_EQ(outcome(refresh_account(state, world_.progress(), true)),
            "Das Update ist abgelaufen, ungültig oder veraltet.");
  EXPECT_FALSE(state.plan);
  // The launcher's own configuration keeps the key.
  EXPECT_EQ(state.config.release_keys.count(world_.release_key().key_id), 1u);
}

TEST_F(Flows, AGameBelowTheMinimumBuildIsRefused) {
  publish_current_world();
  // The demanded build is higher than the one in the published game release, so the release is
  // refused before a plan is made.
  world_.serve_bootstrap(recipe_with([&](testing::BootstrapRecipe& s) { s.min_build = 2; }));
  LauncherState state = load();

  EXPECT_EQ(outcome(refresh_account(state, world_.progress(), true)),
            "Für diese Spielversion gibt es noch kein passendes Update.");
  EXPECT_FALSE(state.plan);
}

// A stand-in game process: a copy of the process tests' small program, which
// sleeps a minute, named like the game.
platform::StartedProcess start_named(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  // The file name matters here, because the check compares the program behind the recorded id with
  // the game's name. An existing copy is overwritten.
  fs::copy_file(TARNWICK_TEST_CHILD, folder / name, fs::copy_options::overwrite_existing);
  platform::ProcessStart start;
  start.program = folder / name;
  start.arguments = {"sleep"};
  auto started = platform::start_process(start);
  if (!started) throw std::runtime_error(started.error().full_text());
  // The caller owns the process and has to end it; otherwise it would sleep on after the test.
  return std::move(*started);
}

TEST_F(Flows, ARunningGameStopsTheStatusCheckAndAStaleIdIsForgotten) {
  publish_current_world();
  LauncherState state = load();
  // Loads the start data alone, so the game can be recorded as running before any release has been
  // asked for.
  ASSERT_OK(refresh_bootstrap(state));
  platform::StartedProcess game = start_named(world_.root() / "game", "Driftmarch.exe");
  state.preferences.game_pid = game.process.pid();
  world_.service().clear_requests();

  // A running game is no error for the status check, which succeeds without asking for releases.
  // An operation that needs the game closed goes through ensure_game_not_running and is refused.
  ASSERT_OK(check_status(state, world_.progress(), true));
  EXPECT_EQ(world_.service().count("GET", "/v1/releases/*"), 0u);
  EXPECT_EQ(outcome(ensure_game_not_running(state)), "Bitte das Spiel zuerst beenden.");
  EXPECT_EQ(state.preferences.game_pid, game.process.pid());

  ASSERT_TRUE(platform::terminate_process(game.process));
  // Asking for the exit code waits until the process has ended. Without this the next check might
  // still find the game running.
  ASSERT_TRUE(platform::child_exit_code(game.process));
  EXPECT_TRUE(ensure_game_not_running(state));
  EXPECT_FALSE(state.preferences.game_pid);
  EXPECT_FALSE(store::load_preferences(world_.store())->game_pid);

  // An id that now belongs to another program is not the game.
  platform::StartedProcess other = start_named(world_.root() / "other", "sleeper");
  state.preferences.game_pid = other.process.pid();
  auto running = game_process_running(state);
  // The result and its answer are separate: first the check must have worked, then it must say no.
  // Testing the result alone would mistake "not running" for success or failure of the check.
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  EXPECT_FALSE(state.preferences.game_pid);
  (void)platform::terminate_process(other.process);
  (void)platform::child_exit_code(other.process);
}

TEST_F(Flows, InitializeLoadsTheStoredSettingsAndFailsOnABrokenFile) {
  store::Preferences saved;
  saved.game_window = store::GameWindowMode::open;
  ASSERT_TRUE(store::save_preferences(world_.store(), saved));
  LauncherState state = load();
  // Compares the whole record with the one saved before loading. The expectations after it show
  // that nothing else is carried over from a previous run.
  EXPECT_EQ(state.preferences, saved);
  EXPECT_FALSE(state.bootstrap);
  EXPECT_FALSE(state.plan);
  EXPECT_FALSE(state.ready_version);
  EXPECT_FALSE(state.automatic);
  EXPECT_FALSE(state.exit_for_update);
  EXPECT_EQ(state.config.channel, world_.config().channel);

  // A settings file that cannot be parsed makes loading fail; it is not replaced by default
  // settings.
  test::write_file(world_.store().data_dir / "settings.json", "{broken");
  EXPECT_FALSE(world_.load_state());
}

} // namespace
} // namespace tarnwick::launcher
