// The engine against the HTTPS test service: releases made by the release
// builder, program files signed by the test authority, blocks fetched with
// the download service client.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/requests.hpp"
#include "config/publisher.hpp"
#include "config/trust.hpp"
#include "install/active.hpp"
#include "install/assembly.hpp"
#include "install/download.hpp"
#include "install/engine_fixture.hpp"
#include "install/plan_run.hpp"
#include "install/planning.hpp"
#include "release/component.hpp"
#include "release/digest.hpp"
#include "store/floor.hpp"
#include "support/release_builder.hpp"
#include "support/signing_authority.hpp"
#include "support/test_service.hpp"

namespace tarnwick::install {
namespace {

namespace fs = std::filesystem;
// 1,048,576 bytes, the size of a block. File sizes and offsets below are written in it so that
// block numbers can be read off: offset 3 * mib + 9 lies in the block with index 3.
constexpr std::uint64_t mib = 1 << 20;
using testing::ProgressLog;

// A fresh folder, key, service and client for each test, which plays both sides: publish() puts a
// release on the service, check_for_update() turns it into a plan, and download() or install()
// carries that plan out. Tests that need a different fetch or step call download_blocks() or
// run_plan() themselves.
class EngineService : public ::testing::Test {
protected:
  // A failed ASSERT in here keeps the test body from running, so tests may use client_ without
  // checking that it holds a value.
  void SetUp() override {
    key_ = test_support::make_key_pair("release-1");
    // A development build accepts the test authority's root; the pin of
    // its signer is still required.
    config_.environment = "dev";
    config_.channel = "internal";
    config_.release_keys = test_support::key_table(key_);
    config_.signer_pins = {authority_.code_signer().pin()};

    store_.data_dir = dir_.path() / "data";
    store_.scope = "dev-internal-windows-x64";
    fs::create_directories(store_.data_dir);
    installation_.root = dir_.path() / "Spiel";
    // The marker is the store's scope plus the kind, here dev-internal-windows-x64:game.
    installation_.marker = store_.scope + ":game";

    test::Account ada;
    ada.email = "ada@example.com";
    ada.password = "pw";
    ada.display_name = "Ada";
    service_.add_account(ada);
    service_.trust_in_process();
    api::ClientOptions options;
    options.api_base = service_.base_url();
    options.download_base = service_.base_url();
    options.connect_timeout = std::chrono::milliseconds(2000);
    options.request_timeout = std::chrono::milliseconds(10000);
    auto client = api::build_api_client(config_, Language::de, options, seams_);
    ASSERT_TRUE(client) << client.error().full_text();
    // The client needs the service's address and the finished config_, so it is built here and
    // moved into the optional.
    client_.emplace(std::move(*client));
    const auto issued = service_.issue_session("ada@example.com");
    // The session goes straight into the client's slot, so no test has to sign in first.
    client_->session_slot().put(
        api::Session{issued.access_token, issued.refresh_token, issued.expires_at, {}});

    // Signed once, so that two releases share the program's bytes.
    files_ = {{"Driftmarch.exe", authority_.signed_copy(testing::random_bytes(mib + 5000, 11))},
              {"data/maps.pak", testing::random_bytes(4 * mib, 12)},
              {"data/sound.pak", testing::random_bytes(700000, 13)}};
  }

  // Builds, signs and publishes a release; its blocks are served.
  test_support::BuiltRelease publish(const std::map<std::string, std::string>& files,
                                     std::uint64_t sequence) {
    test_support::ReleaseRecipe recipe;
    recipe.channel = config_.channel;
    recipe.files = files;
    recipe.sequence = sequence;
    // Sequence 3 gives version 1.0.3, which FreshInstallEndToEnd expects back.
    recipe.version = "1.0." + std::to_string(sequence);
    auto built = test_support::build_release(recipe, key_);
    for (const auto& [hash, bytes] : built.blocks) service_.add_block(hash, bytes);
    // Publishing again changes what the next fetch of the envelope returns, while a plan made
    // before stays on the older release. ReleaseReplacedDuringTheRunIsNotActivated depends on
    // that.
    service_.set_release(config_.channel, "game", built.envelope);
    return built;
  }

  // The launcher's fetch: each block checked while its body streams in.
  BlockStreamFetch fetch() {
    // The function holds just the fixture pointer, so it must not outlive the test. The download
    // calls it from several threads at once, each with its own block and body.
    return [this](const release::Block& block, std::string& body, const BlockArrived& arrived,
                  const BlockWaiting& waiting) {
      return api::fetch_block_into(*client_, block, body, arrived, waiting);
    };
  }

  // TRY passes the first error back, so a test sees a failed fetch, floor, check or plan as the
  // result of this one call. Tests leave `installed` out for a fresh install and pass
  // installed_of() for an update.
  Result<UpdatePlan> check_for_update(const std::optional<InstalledVersion>& installed = std::nullopt) {
    const std::string envelope = TRY(api::fetch_release_envelope(*client_, store::Component::game));
    // The update check reads against the floor without raising it.
    const release::Floor floor = TRY(store::read_floor(store_, store::Component::game));
    const release::Manifest manifest =
        TRY(config::verify_release(config_, envelope, false, floor, seams_.now()));
    return build_update_plan(manifest, envelope, store::Component::game, config_, installation_, installed);
  }

  // The download stage alone, without assembly or activation. The fetch is a parameter so that a
  // test can wrap it, as the thread count test does.
  Status download(const UpdatePlan& plan, const BlockStreamFetch& f) {
    return download_blocks(plan, installation_, f, stop_, progress_.callback(), seams_.free_space);
  }

  // Download, assembly and activation as the install run does them.
  Result<Active> install(const UpdatePlan& plan) {
    PlanRunSteps steps;
    steps.stream_block = fetch();
    steps.publisher = config::publisher_check(config_);
    // Runs late in the install to see whether the release is still the current one. It is also the
    // step that is handed store_, so the raised floor that FreshInstallEndToEnd finds after the
    // run comes from here.
    steps.refetch_release = [this]() -> Result<config::VerifiedRelease> {
      std::string again = TRY(api::fetch_release_envelope(*client_, store::Component::game));
      return config::verify_against_floor(config_, store_, store::Component::game, std::move(again),
                                          seams_.now());
    };
    steps.activate = [this](const Active& fresh) { return activate_game_version(installation_, fresh); };
    return run_plan(plan, installation_, steps, seams_, stop_, progress_.callback());
  }

  // Describes an installed version as the base of an update. Its folder must still exist, because
  // the signed release is read back from disk and its value taken directly; after an update has
  // pruned the version this can't be called for it.
  InstalledVersion installed_of(const Active& active) {
    return InstalledVersion{package_dir(installation_, active.id),
                            read_version_release(installation_, active).value()};
  }

  // Members are destroyed in reverse order: the client goes before the service it talks to, and
  // the folder goes after everything declared below it.
  testing::TempDir dir_;
  test::SigningAuthority authority_;
  test::TestService service_;
  test_support::KeyPair key_;
  config::BuildConfig config_;
  store::LauncherStore store_;
  Installation installation_;
  const platform::Seams seams_ = platform::system_seams();
  std::optional<api::ApiClient> client_;
  std::map<std::string, std::string> files_;
  // Starts with no stop requested. PauseAndCancelFromAnotherThread uses it for two runs and
  // therefore clears it at the start of each round.
  StopRequest stop_{0};
  ProgressLog progress_;
};

TEST_F(EngineService, FreshInstallEndToEnd) {
  const auto release = publish(files_, 3);
  auto plan = check_for_update();
  ASSERT_TRUE(plan) << plan.error().full_text();
  EXPECT_FALSE(plan->update_of_installed_game);
  EXPECT_TRUE(plan->reuse.empty());
  // release.blocks is keyed by hash, so equal counts mean that content occurring twice would be
  // planned once.
  EXPECT_EQ(plan->blocks.size(), release.blocks.size());
  std::uint64_t compressed = 0;
  for (const auto& [hash, bytes] : release.blocks) compressed += bytes.size();
  EXPECT_EQ(plan->download, compressed);

  auto active = install(*plan);
  ASSERT_TRUE(active) << active.error().full_text();
  EXPECT_EQ(active->version, "1.0.3");
  EXPECT_EQ(active->sequence, 3u);
  // The first star unwraps the result of reading, the second the optional that is empty while no
  // version is active.
  EXPECT_EQ(**read_active(installation_), *active);
  // As many requests as blocks: nothing was fetched twice.
  EXPECT_EQ(service_.count("GET", "/v1/blocks/*"), release.blocks.size());

  // The version holds exactly the released files (signed programs
  // included) and its signed release.
  const fs::path package = package_dir(installation_, active->id);
  for (const auto& [name, bytes] : release.files)
    EXPECT_EQ(testing::read_bytes(package / name), bytes) << name;
  EXPECT_EQ(*read_version_release(installation_, *active), release.envelope);
  EXPECT_TRUE(verify_installation(package, release.manifest, config::publisher_check(config_)));

  // The update check leaves the floor as it was, so sequence 3 here was set by the install run.
  auto floor = store::read_floor(store_, store::Component::game);
  ASSERT_TRUE(floor);
  EXPECT_EQ(floor->sequence, 3u);
  EXPECT_EQ(floor->payload_hash, release::sha256_hex(release.manifest_json));

  const auto downloads = progress_.of("download");
  // One event at zero bytes before the first block, then one for each block.
  ASSERT_EQ(downloads.size(), release.blocks.size() + 1);
  EXPECT_EQ(downloads.front(), (ProgressPayload{store::Component::game, "download", 0, compressed, 0}));
  // Blocks finish on several threads and their events may arrive out of order, so the highest
  // count is compared with the total and not the last one.
  std::uint64_t most = 0;
  for (const auto& e : downloads) most = std::max(most, e.done);
  EXPECT_EQ(most, compressed);
  const auto verifies = progress_.of("verify");
  ASSERT_FALSE(verifies.empty());
  EXPECT_EQ(verifies.back().done, plan->stored);
  EXPECT_EQ(progress_.of("activate").size(), 1u);
}

TEST_F(EngineService, UpdateOfOneBlockFetchesOnlyThatBlockEvenWithADamagedRelease) {
  publish(files_, 1);
  auto first = check_for_update();
  ASSERT_TRUE(first);
  auto old = install(*first);
  ASSERT_TRUE(old) << old.error().full_text();
  // Empties the block store. Otherwise the blocks of release 1 could come from there, and the test
  // would not show that they are reused from the installed files.
  ASSERT_TRUE(clear_downloads(installation_));

  auto files = files_;
  // Flips one bit and keeps the size, so just one block gets a new hash. The offset 3 * mib + 9 is
  // byte 9 of block 3.
  files["data/maps.pak"][3 * mib + 9] ^= 0x20;
  const auto v2 = publish(files, 2);
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    InstalledVersion base = installed_of(*old);
    // Half an envelope can't be read as a release, so the base version's own files have to show
    // which blocks can be reused.
    if (damaged) base.release = base.release.substr(0, base.release.size() / 2);
    auto plan = check_for_update(base);
    ASSERT_TRUE(plan) << plan.error().full_text();
    ASSERT_EQ(plan->blocks.size(), 1u);
    // The files are in map order, where the capital D of Driftmarch.exe sorts before data/, so
    // index 1 is data/maps.pak.
    EXPECT_EQ(plan->blocks[0].hash, v2.manifest.files[1].blocks[3].hash);
    EXPECT_TRUE(plan->update_of_installed_game);
    // The intact round ends after planning. Installing would prune the old version, and the
    // damaged round still needs its files.
    if (!damaged) continue;

    service_.clear_requests();
    auto fresh = install(*plan);
    ASSERT_TRUE(fresh) << fresh.error().full_text();
    EXPECT_EQ(service_.count("GET", "/v1/blocks/*"), 1u);
    for (const auto& [name, bytes] : v2.files)
      EXPECT_EQ(testing::read_bytes(package_dir(installation_, fresh->id) / name), bytes) << name;
    // The old version was pruned after activation.
    EXPECT_FALSE(fs::exists(version_dir(installation_, old->id)));
  }
}

TEST_F(EngineService, ReleaseReplacedDuringTheRunIsNotActivated) {
  publish(files_, 1);
  auto plan = check_for_update();
  ASSERT_TRUE(plan);
  auto files = files_;
  files["data/sound.pak"][10] ^= 1;
  // Replaces the release after the plan was made, so the refetch inside install() finds sequence 2
  // while the plan is for sequence 1.
  publish(files, 2);
  auto fresh = install(*plan);
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().outermost(), "Ein neueres Update ist verfügbar. Bitte erneut prüfen.");
  EXPECT_FALSE(*read_active(installation_));
  // The version had been assembled by then; the failed run must take its folder away again.
  EXPECT_TRUE(fs::is_empty(installation_.root / "versions"));
  // The phase is reported although the run ends without activating, so an activate event is no
  // proof of success.
  EXPECT_EQ(progress_.of("activate").size(), 1u);

  // A stop that arrives while the version is assembled ends before activation.
  publish(files_, 3);
  plan = check_for_update();
  ASSERT_TRUE(plan);
  PlanRunSteps steps;
  steps.stream_block = fetch();
  // The publisher check runs during assembly, which makes it a handy place to raise the stop at a
  // known moment.
  steps.publisher = [this](const fs::path& f) {
    request_stop(stop_, false);
    return config::verify_authenticode_publisher(f, config_);
  };
  // If the run got as far as this step or the next, the error would read "not reached" and the
  // comparison of the message below would fail.
  steps.refetch_release = []() -> Result<config::VerifiedRelease> { return fail("not reached"); };
  steps.activate = [](const Active&) -> Status { return fail("not reached"); };
  fresh = run_plan(*plan, installation_, steps, seams_, stop_, progress_.callback());
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().outermost(), "Download unterbrochen.");
  EXPECT_TRUE(fs::is_empty(installation_.root / "versions"));
}

TEST_F(EngineService, WrongBlockFromTheServiceIsRefusedAndNotStored) {
  const auto release = publish(files_, 1);
  auto plan = check_for_update();
  ASSERT_TRUE(plan);
  const release::Block target = plan->blocks[0];
  // Another block's bytes of the same length, then a cut copy.
  std::string wrong = release.blocks.at(plan->blocks[1].hash);
  // Cut or padded with x to the expected length, so the size can't give the wrong bytes away and
  // the content has to be checked.
  wrong.resize(target.compressed_size, 'x');
  std::string cut = release.blocks.at(target.hash).substr(0, target.compressed_size - 10);
  for (const std::string& body : {wrong, cut}) {
    // Scripts a reply for this one block; the other blocks keep their real bytes.
    service_.script("GET", "/v1/blocks/" + target.hash, {test::Reply::json(200, body)});
    auto status = download(*plan, fetch());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().outermost(),
              "Ein Datenblock ist beschädigt. Bitte den Download erneut starten.");
    EXPECT_FALSE(fs::exists(stored_block_path(installation_, target)));
    // Planning again looks at what is stored, so the refused block must still be listed as
    // missing.
    const UpdatePlan again = plan_download(*plan, installation_);
    EXPECT_TRUE(std::any_of(again.blocks.begin(), again.blocks.end(),
                            [&](const release::Block& b) { return b.hash == target.hash; }));
  }
}

TEST_F(EngineService, PauseAndCancelFromAnotherThread) {
  std::map<std::string, std::string> many;
  // Each of these files is smaller than 1 MiB and so makes one block; the different seeds keep the
  // 24 hashes apart.
  for (int i = 0; i < 24; ++i)
    many["data/part" + std::to_string(i) + ".pak"] = testing::random_bytes(200000, 50 + i);
  many["Driftmarch.exe"] = files_["Driftmarch.exe"];
  publish(many, 1);
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    clear_stop(stop_);
    ASSERT_TRUE(clear_downloads(installation_));
    auto plan = check_for_update();
    ASSERT_TRUE(plan);
    // More delayed replies than there are blocks, so each request is slowed and work is left when
    // the stop arrives.
    std::vector<test::Reply> slow(40, test::Reply::delayed(std::chrono::milliseconds(20)));
    service_.script("GET", "/v1/blocks/*", slow);
    std::atomic<int> stored{0};
    std::thread stopper;
    auto status = download_blocks(
        *plan, installation_, fetch(), stop_,
        [&](ProgressPayload p) {
          // Skips the opening event with done at 0. Events come from several threads, but the
          // atomic counter reaches 4 in just one call, so a single stopper is started.
          if (p.done > 0 && ++stored == 4) stopper = std::thread([&] { request_stop(stop_, cancel); });
        },
        seams_.free_space);
    // Joined before the assertions, because an ASSERT that returns early would destroy a joinable
    // thread and end the program.
    if (stopper.joinable()) stopper.join();
    service_.clear_scripts();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().outermost(), cancel ? "Download abgebrochen." : "Download pausiert.");
    const UpdatePlan again = plan_download(*plan, installation_);
    std::set<std::string> missing;
    for (const auto& b : again.blocks) missing.insert(b.hash);
    // Each block is either missing from the new plan's point of view or readable from the store,
    // never both or neither. A half-written block would break this.
    for (const auto& b : plan->blocks)
      EXPECT_NE(missing.contains(b.hash), static_cast<bool>(read_stored_block(installation_, b))) << b.hash;
    // The stop is requested at the fourth finished block, so at least four must have been kept,
    // for a cancel as well as for a pause.
    EXPECT_GE(plan->blocks.size() - again.blocks.size(), 4u);
    EXPECT_GT(again.blocks.size(), 0u);
  }
}

TEST_F(EngineService, ThreeMissingBlocksStartThreeThreadsAndTenStartFour) {
  // Nine full blocks and one byte; the tenth block also has room for what signing adds.
  std::map<std::string, std::string> files{
      {"Driftmarch.exe", authority_.signed_copy(testing::random_bytes(9 * mib + 1, 21))}};
  const auto release = publish(files, 1);
  ASSERT_EQ(release.blocks.size(), 10u);
  auto full = check_for_update();
  ASSERT_TRUE(full);
  for (std::size_t missing : {3u, 10u}) {
    SCOPED_TRACE(missing);
    ASSERT_TRUE(clear_downloads(installation_));
    ASSERT_TRUE(create_install_folders(installation_));
    // Store all but `missing` blocks, so that the replan leaves that many.
    for (std::size_t i = missing; i < full->blocks.size(); ++i)
      testing::write_bytes(stored_block_path(installation_, full->blocks[i]),
                           release.blocks.at(full->blocks[i].hash));
    const UpdatePlan plan = plan_download(*full, installation_);
    ASSERT_EQ(plan.blocks.size(), missing);
    // The engine uses at most four threads and no more than there are blocks: 3 missing give 3, 10
    // give 4.
    const std::size_t expected = std::min<std::size_t>(missing, 4);
    std::mutex mutex;
    std::condition_variable cv;
    std::set<std::thread::id> threads;
    const BlockStreamFetch inner = fetch();
    auto status = download(plan, [&](const release::Block& block, std::string& body,
                                     const BlockArrived& arrived, const BlockWaiting& waiting) {
      {
        // Holds each thread until the expected number has come. Without this a quick thread could
        // fetch several blocks before the next one starts, and the count would depend on timing.
        // The set never shrinks, so later calls pass at once; the limit of 10 seconds turns a
        // missing thread into a failed count and not a hang.
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return threads.size() >= expected; });
      }
      // The lock is released by the end of the block above, so the fetches themselves run side by
      // side.
      return inner(block, body, arrived, waiting);
    });
    ASSERT_TRUE(status) << status.error().full_text();
    // Equality also tests the upper limit, since a fifth thread would have added its id.
    EXPECT_EQ(threads.size(), expected);
    EXPECT_TRUE(plan_download(plan, installation_).blocks.empty());
  }
}

} // namespace
} // namespace tarnwick::install
