/*
 * Runs releases through planning, download, assembly and activation in a temporary installation,
 * then damages, stops or races single steps and checks what is reported and what stays on disk.
 * release_of builds a signed release and adds its blocks to served_, from which the fake fetch
 * answers while noting each hash in fetched_. A plan has to be downloaded before it is assembled,
 * and a version becomes the installed one only through write_active. The block store outlives an
 * install, so tests that count downloads or reuse clear it first. The Floors fixture adds a
 * launcher store to check that an older release is refused.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <thread>

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "config/trust.hpp"
#include "install/assembly.hpp"
#include "install/download.hpp"
#include "install/engine_fixture.hpp"
#include "install/planning.hpp"
#include "platform/clock.hpp"
#include "release/digest.hpp"
#include "store/floor.hpp"
#include "store/launcher_store.hpp"
#include "support/release_builder.hpp"

namespace tarnwick::install {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;
constexpr std::uint64_t mib = 1 << 20;

// Passes any file, so that random bytes can stand for the executable and only sizes, hashes and
// digests decide.
const config::PublisherCheck accept_all = [](const fs::path&) -> Status { return {}; };

class Assembly : public ::testing::Test {
protected:
  void SetUp() override {
    key_ = test_support::make_key_pair("release-1");
    config_.environment = "test";
    config_.channel = "alpha";
    config_.release_keys = test_support::key_table(key_);
    installation_.root = dir_.path() / "Spiel";
    installation_.marker = "test-alpha-windows-x64:game";
    // Blocks hold at most one MiB, so these files give 3 + 3 + 1 = 7 blocks: the executable ends
    // in a block of 100 bytes, a.pak fills three exactly, and b.pak is one short block. The counts
    // in the tests rest on these sizes and on the different seeds, which keep the blocks distinct.
    base_files_ = {{"Driftmarch.exe", testing::random_bytes(2 * mib + 100, 1)},
                   {"data/a.pak", testing::random_bytes(3 * mib, 2)},
                   {"data/b.pak", testing::random_bytes(5000, 3)}};
  }

  // Blocks gather in served_ over several calls, so a later download can be answered for any
  // release built so far. Sequence 2 gives version "1.0.2".
  test_support::BuiltRelease release_of(const std::map<std::string, std::string>& files,
                                        std::uint64_t sequence) {
    test_support::ReleaseRecipe recipe;
    recipe.files = files;
    recipe.sequence = sequence;
    recipe.version = "1.0." + std::to_string(sequence);
    auto built = test_support::build_release(recipe, key_);
    for (const auto& [hash, bytes] : built.blocks) served_[hash] = bytes;
    return built;
  }

  // The lock keeps fetched_ whole when blocks are asked for from several threads. at() throws for
  // a hash that no release_of call has produced, so a request for an unknown block can't pass
  // unnoticed.
  BlockStreamFetch fetch() {
    return testing::streamed([this](const release::Block& block) -> Result<std::string> {
      std::lock_guard lock(mutex_);
      fetched_.push_back(block.hash);
      return served_.at(block.hash);
    });
  }

  std::optional<InstalledVersion> installed(const Active& active) {
    auto bytes = read_version_release(installation_, active);
    EXPECT_TRUE(bytes);
    return InstalledVersion{package_dir(installation_, active.id), bytes.value_or("")};
  }

  // Without a base the planner knows of no installed files, and blocks can come only from the
  // store or the download.
  Result<UpdatePlan> plan_for(const test_support::BuiltRelease& built,
                              const std::optional<InstalledVersion>& base = std::nullopt) {
    return build_update_plan(built.manifest, built.envelope, store::Component::game, config_, installation_,
                             base);
  }

  // The free-space callback reports 2^50 bytes, so the disk of the test machine has no say in the
  // result.
  Status download(const UpdatePlan& plan) {
    return download_blocks(
        plan, installation_, fetch(), stop_, [](ProgressPayload) {},
        [](const fs::path&) -> Result<std::uint64_t> { return std::uint64_t{1} << 50; });
  }

  // The default clock is read anew at each call; the expiry test passes its own time instead.
  Result<Active> assemble(
      const UpdatePlan& plan, const ProgressCallback& progress = [](ProgressPayload) {},
      std::uint64_t now = platform::system_now_unix_millis()) {
    return assemble_version(plan, installation_, accept_all, stop_, progress, now);
  }

  // Plans, downloads, assembles and activates.
  Active install(const test_support::BuiltRelease& built,
                 const std::optional<InstalledVersion>& base = std::nullopt) {
    auto plan = plan_for(built, base);
    // EXPECT_ is used since ASSERT_ needs a function that returns void, and this one hands back
    // the activated version.
    EXPECT_TRUE(plan) << plan.error().full_text();
    EXPECT_TRUE(download(*plan));
    auto active = assemble(*plan);
    EXPECT_TRUE(active) << active.error().full_text();
    EXPECT_TRUE(write_active(installation_, *active));
    return *active;
  }

  // A missing versions folder gives the empty set, the same as an empty one, so tests for "nothing
  // left behind" needn't know whether it was ever made.
  std::set<std::string> version_folders() {
    std::set<std::string> names;
    if (fs::exists(installation_.root / "versions"))
      for (const auto& e : fs::directory_iterator(installation_.root / "versions"))
        names.insert(e.path().filename().string());
    return names;
  }

  // Looks up just the given files; others in the package don't make it fail.
  void expect_package(const Active& active, const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : files)
      EXPECT_EQ(testing::read_bytes(package_dir(installation_, active.id) / name), content) << name;
  }

  TempDir dir_;
  test_support::KeyPair key_;
  config::BuildConfig config_;
  Installation installation_;
  std::map<std::string, std::string> base_files_;
  std::map<std::string, std::string> served_;
  // Guards fetched_ and the lookups in served_ during a download. release_of writes served_
  // without it, so build releases before a download starts, not beside it.
  std::mutex mutex_;
  std::vector<std::string> fetched_;
  // Shared by the downloads and assemblies of a test. A request stays set until clear_stop, so a
  // second run after a stop must clear it first.
  StopRequest stop_{0};
};

TEST_F(Assembly, UpdateOfOneBlockDownloadsOnlyThatBlockAndCopiesTheRest) {
  const auto v1 = release_of(base_files_, 1);
  const Active old = install(v1);
  // Leaves the installed package as the only local source of the unchanged blocks. fetched_ still
  // lists the blocks of the first install and is emptied for the same reason.
  ASSERT_TRUE(clear_downloads(installation_));
  fetched_.clear();

  auto files = base_files_;
  // XOR with a nonzero value surely changes the byte, and the file keeps its length, so the other
  // blocks stay at their offsets.
  files["data/a.pak"][mib + 17] ^= 0x55; // the second block of a.pak
  const auto v2 = release_of(files, 2);
  auto plan = plan_for(v2, installed(old));
  ASSERT_TRUE(plan) << plan.error().full_text();
  // Files are in byte order of their paths, where "D" comes before "d": the executable is file 0
  // and a.pak file 1.
  const release::Block changed = v2.manifest.files[1].blocks[1];
  ASSERT_EQ(v2.manifest.files[1].path, "data/a.pak");
  ASSERT_EQ(plan->blocks.size(), 1u);
  EXPECT_EQ(plan->blocks[0].hash, changed.hash);
  EXPECT_EQ(plan->download, changed.compressed_size);
  EXPECT_TRUE(plan->update_of_installed_game);
  // Every other block is found in the installed files at its offset.
  const fs::path old_package = package_dir(installation_, old.id);
  for (const auto& file : v2.manifest.files) {
    // A block's place is the sum of the sizes before it, so the third block of a.pak lies at 2
    // MiB. The sum has to advance over the changed block too, or the blocks after it would be
    // expected one MiB too early.
    std::uint64_t offset = 0;
    for (const auto& block : file.blocks) {
      if (block.hash != changed.hash) {
        ASSERT_TRUE(plan->reuse.contains(block.hash)) << file.path << " @" << offset;
        EXPECT_EQ(plan->reuse.at(block.hash), (ReusedBlock{old_package / file.path, offset}));
      }
      offset += block.size;
    }
  }

  ASSERT_TRUE(download(*plan));
  EXPECT_EQ(fetched_, std::vector<std::string>{changed.hash});
  auto fresh = assemble(*plan);
  ASSERT_TRUE(fresh) << fresh.error().full_text();
  expect_package(*fresh, files);
  EXPECT_EQ(fresh->version, "1.0.2");
  EXPECT_EQ(fresh->sequence, 2u);
  // The installed version is untouched.
  EXPECT_TRUE(verify_installation(old_package, v1.manifest, accept_all));
  // Assembly alone doesn't switch versions; active.json names the old one until write_active is
  // called.
  EXPECT_EQ(**read_active(installation_), old);
}

TEST_F(Assembly, UnreadableInstalledReleaseStillReusesBlocksAtTheNewOffsets) {
  const auto v1 = release_of(base_files_, 1);
  const Active old = install(v1);
  ASSERT_TRUE(clear_downloads(installation_));
  auto files = base_files_;
  files["data/a.pak"][mib + 1] ^= 1;
  const auto v2 = release_of(files, 2);
  const release::KeyTable trusted = config_.release_keys;

  // Two ways in which the installed release can't be used: its text breaks off, or it is intact
  // but the key table is empty, so no key vouches for it. In both, the planner must still find
  // blocks by looking in the installed files where the new release places them.
  struct Case {
    const char* name;
    std::string release;
    release::KeyTable keys;
  };
  for (const Case& c : {Case{"damaged", "{\"keyId\":", trusted},
                        Case{"revoked key", read_version_release(installation_, old).value(), {}}}) {
    SCOPED_TRACE(c.name);
    config_.release_keys = c.keys;
    auto plan = plan_for(v2, InstalledVersion{package_dir(installation_, old.id), c.release});
    ASSERT_TRUE(plan) << plan.error().full_text();
    // Only the changed block is left to download; the last block of a.pak still matches at 2 MiB.
    ASSERT_EQ(plan->blocks.size(), 1u);
    EXPECT_EQ(plan->reuse.at(v2.manifest.files[1].blocks[2].hash).offset, 2 * mib);
    EXPECT_EQ(plan->reuse.size(), 6u); // 3 + 3 + 1 distinct blocks, less the changed one
  }
}

TEST_F(Assembly, InstalledFilesWinOverStoredBlocks) {
  const auto v1 = release_of(base_files_, 1);
  const Active old = install(v1); // its blocks stay in the store
  auto plan = plan_for(v1, installed(old));
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->blocks.empty());
  // The seven blocks are both in the store and in the installed files; being listed in reuse shows
  // that the installed files were preferred.
  EXPECT_EQ(plan->reuse.size(), 7u);
  // Without the installed version, the stored blocks count as present.
  auto fresh = plan_for(v1);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->blocks.empty());
  // Stored blocks appear in neither list: there is nothing to fetch, and no installed file to copy
  // from.
  EXPECT_TRUE(fresh->reuse.empty());
  EXPECT_FALSE(fresh->update_of_installed_game);
}

TEST_F(Assembly, FailuresRemoveTheNewFolderAndLeaveTheInstalledVersion) {
  const auto v1 = release_of(base_files_, 1);
  const Active old = install(v1);
  ASSERT_TRUE(clear_downloads(installation_));
  auto files = base_files_;
  files["data/b.pak"][0] ^= 1;
  const auto v2 = release_of(files, 2);

  // prepare runs after the download and before assembly, so each case breaks something that
  // planning had found in order.
  struct Case {
    const char* name;
    std::function<void(UpdatePlan&)> prepare;
    std::string message;
  };
  // Only the single block of b.pak is new, so a.pak is copied from the installed version and its
  // changed byte 5 yields the "local file" message, while damage to blocks[0] yields the "stored
  // block" one. In the last case the blocks are good and only the digest over the whole of file 2,
  // b.pak, differs.
  const std::vector<Case> cases = {
      {"installed file changed after planning",
       [&](UpdatePlan&) {
         auto bytes = base_files_["data/a.pak"];
         bytes[5] ^= 1;
         testing::write_bytes(package_dir(installation_, old.id) / "data/a.pak", bytes);
       },
       "Die lokale Datei wurde geändert. Bitte reparieren."},
      {"stored block damaged",
       [&](UpdatePlan& plan) {
         const fs::path stored = stored_block_path(installation_, plan.blocks[0]);
         testing::write_bytes(stored, testing::read_bytes(stored).substr(3));
       },
       "Ein gespeicherter Block ist beschädigt. Bitte erneut versuchen."},
      {"stored block missing",
       [&](UpdatePlan& plan) { fs::remove(stored_block_path(installation_, plan.blocks[0])); },
       "Ein gespeicherter Block ist beschädigt. Bitte erneut versuchen."},
      {"file digest differs from the release",
       [](UpdatePlan& plan) { plan.manifest.files[2].sha256 = std::string(64, 'a'); },
       "Die Datei stimmt nicht mit der Freigabe überein."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the previous case: the installed files are written afresh and the stored block is
    // dropped. If that block stayed, the next plan would have nothing to download and the check
    // for one block would fail.
    testing::write_tree(package_dir(installation_, old.id), base_files_);
    ASSERT_TRUE(clear_downloads(installation_));
    auto plan = plan_for(v2, installed(old));
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->blocks.size(), 1u);
    ASSERT_TRUE(download(*plan));
    c.prepare(*plan);
    auto result = assemble(*plan);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().outermost(), c.message) << result.error().full_text();
    EXPECT_EQ(version_folders(), std::set<std::string>{old.id.to_string()});
    EXPECT_EQ(**read_active(installation_), old);
  }
}

TEST_F(Assembly, FinalVerificationChecksPublishersAndFailsCleanly) {
  const auto v1 = release_of(base_files_, 1);
  auto plan = plan_for(v1);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(download(*plan));
  std::vector<std::string> checked;
  auto refused = assemble_version(
      *plan, installation_,
      [&](const fs::path& file) -> Status {
        checked.push_back(file.filename().string());
        return fail("Die Signatur von Driftmarch.exe ist ungültig.");
      },
      stop_, [](ProgressPayload) {}, platform::system_now_unix_millis());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outermost(), "Die Signatur von Driftmarch.exe ist ungültig.");
  // The .pak files aren't handed to the publisher check. The refusal comes when the new folder
  // already exists, which is why its removal is checked next.
  EXPECT_EQ(checked, std::vector<std::string>{"Driftmarch.exe"});
  EXPECT_TRUE(version_folders().empty());
}

TEST_F(Assembly, ExpiredReleaseIsRefusedBeforeAnyFolderIsMade) {
  const auto v1 = release_of(base_files_, 1);
  auto plan = plan_for(v1);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(download(*plan));
  // The given clock decides, not the system's.
  auto result = assemble(
      *plan, [](ProgressPayload) {}, plan->manifest.expires_at);
  // The time passed equals expires_at, so the moment of expiry itself already counts as expired.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(), "Die Freigabe ist abgelaufen. Bitte erneut nach Updates suchen.");
  EXPECT_TRUE(version_folders().empty());
}

TEST_F(Assembly, PauseOrCancelDuringAssemblyRemovesTheFolder) {
  const auto v1 = release_of(base_files_, 1);
  auto plan = plan_for(v1);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(download(*plan));
  for (bool cancel : {false, true}) {
    // The first pass leaves its pause request set; without this the second would stop before its
    // third event.
    clear_stop(stop_);
    int events = 0;
    auto result = assemble(*plan, [&](ProgressPayload) {
      // A full run reports eight events, one at the start and one per block, so the third falls in
      // the middle of the work. The plain counter relies on progress calls not overlapping, as do
      // the vectors filled by other tests.
      if (++events == 3) request_stop(stop_, cancel);
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().outermost(), cancel ? "Download abgebrochen." : "Download pausiert.");
    EXPECT_TRUE(version_folders().empty());
  }
  // Stored blocks stay for the next run.
  EXPECT_TRUE(plan_download(*plan, installation_).blocks.empty());
}

TEST_F(Assembly, AFolderSwappedForALinkSendsNoBytesOutside) {
  std::map<std::string, std::string> files;
  // Many small files in one folder mean many separate openings under data/sub, each a chance for a
  // swap to fall in between.
  for (int i = 0; i < 300; ++i)
    files["data/sub/part" + std::to_string(i)] = testing::random_bytes(200, 40 + static_cast<unsigned>(i));
  const auto v1 = release_of(files, 1);
  auto plan = plan_for(v1);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(download(*plan));
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  // While the version is assembled, another process keeps swapping a folder
  // of it for a link to a folder outside and back, as fast as it can.
  std::atomic<bool> done{false};
  // Counts completed swaps and also releases the progress callback, which holds the assembly back
  // until the first one.
  std::atomic<int> swaps{0};
  // Each swap moves the folder to a name of its own: the assembly threads may
  // make the folder again between the move and the link, and a fixed name
  // would then be taken for good.
  std::thread swapper([&] {
    for (int n = 0; !done; ++n) {
      // The steps below take an error code, so one that loses the race against the assembly is
      // skipped and tried again in the next round instead of throwing out of the thread.
      std::error_code ec;
      for (const auto& version : fs::directory_iterator(installation_.root / "versions", ec)) {
        const fs::path sub = version.path() / "package/data/sub";
        const fs::path aside = version.path() / ("package/data/aside" + std::to_string(n));
        // symlink_status looks at the link itself. A status that follows links would report the
        // link as a folder, and it would be moved aside instead of removed.
        if (fs::is_directory(fs::symlink_status(sub, ec))) {
          fs::rename(sub, aside, ec);
          if (!ec) fs::create_directory_symlink(outside, sub, ec);
          // Reached with ec clear only if both the move and the link worked.
          if (!ec) ++swaps;
        } else if (fs::is_symlink(fs::symlink_status(sub, ec))) {
          fs::remove(sub, ec);
        }
      }
    }
  });
  // Once the first file is written, the assembly goes on only after the
  // first swap, so the swapping surely meets it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  (void)assemble(*plan, [&](ProgressPayload p) {
    while (p.done > 0 && swaps == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  });
  // Must come before join, which would otherwise wait for good. The assembly's result is ignored,
  // as it may succeed or fail here. Keep ASSERT_ out of the stretch since the thread began:
  // leaving the test with the thread unjoined would end the whole program.
  done = true;
  swapper.join();
  // Without a completed swap, an empty outside folder would prove nothing.
  EXPECT_GT(swaps.load(), 0);
  EXPECT_TRUE(fs::is_empty(outside)) << "release bytes were written outside the installation";
}

TEST_F(Assembly, ProgressCountsUnpackedBytesAndTwoRunsMakeTwoVersions) {
  const auto v1 = release_of(base_files_, 1);
  auto plan = plan_for(v1);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(download(*plan));
  std::vector<ProgressPayload> events;
  auto first = assemble(*plan, [&](ProgressPayload p) { events.push_back(std::move(p)); });
  ASSERT_TRUE(first);
  // 5,247,980 bytes: progress is measured in unpacked file sizes, not in compressed block sizes.
  const std::uint64_t stored = 2 * mib + 100 + 3 * mib + 5000;
  EXPECT_EQ(plan->stored, stored);
  // One event with zero done, then one for each block of the three files.
  ASSERT_EQ(events.size(), 1u + 3 + 3 + 1);
  EXPECT_EQ(events.front(), (ProgressPayload{store::Component::game, "verify", 0, stored, 0}));
  EXPECT_EQ(events.back(), (ProgressPayload{store::Component::game, "verify", stored, stored, 0}));
  EXPECT_EQ(*read_version_release(installation_, *first), v1.envelope);

  auto second = assemble(*plan);
  ASSERT_TRUE(second);
  // The id belongs to the run, not to the release, so assembling the same plan again doesn't touch
  // the first folder.
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(version_folders().size(), 2u);
  ASSERT_TRUE(write_active(installation_, *second));
  // Keeps the folder of the given id and removes the first run's.
  ASSERT_TRUE(prune_versions(installation_, second->id));
  EXPECT_EQ(version_folders(), std::set<std::string>{second->id.to_string()});
  expect_package(*second, base_files_);
}

// Files are assembled by several threads; what the player sees is still
// what one thread in release order would give.
TEST_F(Assembly, ThreadsReportTheFirstFailureInReleaseOrderAndDoneOnlyGrows) {
  // p0 is exactly one MiB and so a single block; p1 to p7 are 1000 to 7000 bytes longer and have a
  // short second block. Threads thus finish files at different moments.
  std::map<std::string, std::string> files = {{"Driftmarch.exe", testing::random_bytes(2 * mib + 7, 11)}};
  for (int i = 0; i < 8; ++i)
    files["data/p" + std::to_string(i) + ".pak"] = testing::random_bytes(mib + 1000 * i, 20 + i);
  const auto v1 = release_of(files, 1);
  auto plan = plan_for(v1);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(download(*plan));

  std::vector<std::uint64_t> done;
  auto assembled = assemble(*plan, [&](ProgressPayload p) { done.push_back(p.done); });
  ASSERT_TRUE(assembled) << assembled.error().full_text();
  // is_sorted lets equal neighbours pass: the count may repeat but not fall.
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  EXPECT_EQ(done.back(), plan->stored);
  expect_package(*assembled, files);

  // The third file's digest is wrong and the last file's block is gone: the
  // third file's error is reported, and no new folder is left.
  UpdatePlan broken = *plan;
  ASSERT_EQ(broken.manifest.files[2].path, "data/p1.pak");
  broken.manifest.files[2].sha256 = std::string(64, 'a');
  // Works because each file has its own seed: the removed block belongs to p7 alone, and p1 can
  // still be filled completely before its digest is found wrong.
  ASSERT_TRUE(fs::remove(stored_block_path(installation_, broken.manifest.files.back().blocks[0])));
  auto result = assemble(broken);
  ASSERT_FALSE(result);
  // The missing block may well be noticed first, as another thread can reach p7 early. The error
  // of the earlier file still has to win, or the message would change from run to run.
  EXPECT_EQ(result.error().outermost(), "Die Datei stimmt nicht mit der Freigabe überein.");
  // The folder of the successful first run remains, though it was never activated.
  EXPECT_EQ(version_folders(), std::set<std::string>{assembled->id.to_string()});
}

TEST_F(Assembly, CheckStoredBlockReadsExactlyOneVerifiedBlock) {
  const std::string content = testing::random_bytes(3 * mib, 5);
  const fs::path file = dir_.path() / "file.bin";
  testing::write_bytes(file, content);
  const auto second = testing::make_block(std::string_view(content).substr(mib, mib)).block;
  auto data = check_stored_block(file, mib, second);
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, content.substr(mib, mib));

  // A full MiB can still be read from here, so it is the hash that refuses it.
  auto wrong_offset = check_stored_block(file, mib + 1, second);
  ASSERT_FALSE(wrong_offset);
  EXPECT_EQ(wrong_offset.error().outermost(), "Block beschädigt");
  // Needs bytes up to 3 MiB + 1, one more than the file has.
  EXPECT_FALSE(check_stored_block(file, 2 * mib + 1, second)); // ends early
  EXPECT_EQ(check_stored_block(dir_.path() / "missing", 0, second).error().outermost(),
            "Eine Datei der Installation fehlt.");
}

class Floors : public Assembly {
protected:
  void SetUp() override {
    // Needed first: it makes the signing key and the configuration that release_of and the floor
    // check use.
    Assembly::SetUp();
    store_.data_dir = dir_.path() / "data";
    store_.scope = "test-alpha-windows-x64";
    fs::create_directories(store_.data_dir);
  }
  fs::path floor_file() const { return store_.data_dir / "game-floor.json"; }
  store::LauncherStore store_;
};

// The file's identity on its volume: a rewrite through a new file changes it.
std::uint64_t inode_of(const fs::path& path) {
#if defined(_WIN32)
  HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (file != INVALID_HANDLE_VALUE) {
    ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
  }
  // The high half is widened before the shift; shifting a 32-bit value by 32 is undefined.
  return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
#else
  // The struct keyword is required, since the function stat hides the type of the same name.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
#endif
}

TEST_F(Floors, RaisesTheFloorOnlyForAHigherSequence) {
  const auto v2 = release_of(base_files_, 2);
  auto accepted = config::verify_against_floor(config_, store_, store::Component::game, v2.envelope,
                                               platform::system_now_unix_millis());
  ASSERT_TRUE(accepted) << accepted.error().full_text();
  EXPECT_EQ(accepted->envelope, v2.envelope);
  EXPECT_EQ(accepted->manifest.sequence, 2u);
  auto floor = store::read_floor(store_, store::Component::game);
  ASSERT_TRUE(floor);
  EXPECT_EQ(floor->sequence, 2u);
  // The floor remembers the hash of the manifest text, not of the signed envelope around it.
  EXPECT_EQ(floor->payload_hash, release::sha256_hex(v2.manifest_json));

  // The same release again leaves the floor file as it is.
  const auto before = inode_of(floor_file());
  ASSERT_TRUE(config::verify_against_floor(config_, store_, store::Component::game, v2.envelope,
                                           platform::system_now_unix_millis()));
  EXPECT_EQ(inode_of(floor_file()), before);

  // An older release is a downgrade.
  const auto v1 = release_of(base_files_, 1);
  // Built with the same recipe and key as v2, apart from version and sequence; it is refused
  // because 1 lies below the floor of 2.
  auto older = config::verify_against_floor(config_, store_, store::Component::game, v1.envelope,
                                            platform::system_now_unix_millis());
  ASSERT_FALSE(older);
  EXPECT_EQ(older.error().outermost(), "Das Update ist abgelaufen, ungültig oder veraltet.");
  EXPECT_EQ(store::read_floor(store_, store::Component::game)->sequence, 2u);
}

TEST_F(Assembly, ReadVersionReleaseIsLimitedToEightMebibytes) {
  const auto v1 = release_of(base_files_, 1);
  const Active active = install(v1);
  // Exactly 8 MiB is still read. Blanks suffice, as the function returns the bytes without parsing
  // them.
  testing::write_bytes(version_dir(installation_, active.id) / "release.json", std::string(8 * mib, ' '));
  EXPECT_TRUE(read_version_release(installation_, active));
  testing::write_bytes(version_dir(installation_, active.id) / "release.json", std::string(8 * mib + 1, ' '));
  EXPECT_EQ(read_version_release(installation_, active).error().outermost(),
            "Die Datei überschreitet die zulässige Größe.");
}

TEST_F(Assembly, PlanningSkipsADamagedPlaceForALaterOneAndListsTheRestInHashOrder) {
  const std::string a = testing::random_bytes(mib, 31), b = testing::random_bytes(mib, 32);
  // The executable holds block a at 0 and again at 2 MiB, with b at 1 MiB between them.
  const auto v1 =
      release_of({{"Driftmarch.exe", a + b + a}, {"data/c.pak", testing::random_bytes(mib, 33)}}, 1);
  const Active old = install(v1);
  ASSERT_TRUE(clear_downloads(installation_));
  std::map<std::string, std::string> files = {{"Driftmarch.exe", a + b + a}, {"data/c.pak", ""}};
  // Five halves make 2.5 MiB, so c.pak has two full blocks and a half one, none of them in the
  // installed version.
  for (int i = 0; i < 5; ++i) files["data/c.pak"] += testing::random_bytes(mib / 2, 40 + i);
  const auto v2 = release_of(files, 2);
  // The first copy of block a no longer holds it; the second one does.
  std::string damaged = a + b + a;
  damaged[5] ^= 1;
  const fs::path exe = package_dir(installation_, old.id) / "Driftmarch.exe";
  testing::write_bytes(exe, damaged);

  auto plan = plan_for(v2, installed(old));
  ASSERT_TRUE(plan) << plan.error().full_text();
  const auto& blocks = v2.manifest.files[0].blocks;
  ASSERT_EQ(blocks.size(), 3u);
  // Three blocks give two entries, because the first and third share a hash. Block a maps to its
  // intact copy at 2 MiB.
  EXPECT_EQ(plan->reuse,
            (std::map<std::string, ReusedBlock, std::less<>>{{blocks[0].hash, ReusedBlock{exe, 2 * mib}},
                                                             {blocks[1].hash, ReusedBlock{exe, mib}}}));
  std::vector<std::string> listed, expected;
  std::uint64_t download = 0;
  for (const auto& block : plan->blocks) listed.push_back(block.hash);
  for (const auto& block : v2.manifest.files[1].blocks) {
    expected.push_back(block.hash);
    download += block.compressed_size;
  }
  // The plan lists downloads by hash and not by place in the file, so the expected list has to be
  // sorted before comparing.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(plan->download, download);

  // Assembly copies a from its second place and proves the result.
  ASSERT_TRUE(download_blocks(
      *plan, installation_, fetch(), stop_, [](ProgressPayload) {},
      [](const fs::path&) -> Result<std::uint64_t> { return std::uint64_t{1} << 50; }));
  // Block a is read from 2 MiB and written at both 0 and 2 MiB, so the new executable is whole
  // although the installed one is damaged.
  auto assembled = assemble(*plan);
  ASSERT_TRUE(assembled) << assembled.error().full_text();
  expect_package(*assembled, files);
}

// The reverse of the earlier failure order test: here the earlier file lacks a block and the later
// ones have wrong digests. Together they show that the place in the release decides, not the kind
// of failure.
TEST_F(Assembly, AFileThatFailsWhileFilledWinsOverALaterFileWhoseDigestDiffers) {
  std::map<std::string, std::string> files = {{"Driftmarch.exe", testing::random_bytes(mib + 3, 51)}};
  for (int i = 0; i < 10; ++i)
    files["data/q" + std::to_string(i) + ".pak"] = testing::random_bytes(mib / 2 + 100 * i, 60 + i);
  const auto v1 = release_of(files, 1);
  auto plan = plan_for(v1);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(download(*plan));
  // Files are in release order: the executable, then q0 .. q9. The block of
  // q1 is gone, and every later file's digest is wrong.
  UpdatePlan broken = *plan;
  ASSERT_EQ(broken.manifest.files[2].path, "data/q1.pak");
  ASSERT_TRUE(fs::remove(stored_block_path(installation_, broken.manifest.files[2].blocks[0])));
  // Indexes 3 to 10, that is q2 to q9; the executable and q0 stay good.
  for (std::size_t i = 3; i < broken.manifest.files.size(); ++i)
    broken.manifest.files[i].sha256 = std::string(64, 'a');
  auto result = assemble(broken);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(), "Ein gespeicherter Block ist beschädigt. Bitte erneut versuchen.");
  EXPECT_TRUE(version_folders().empty());
}

} // namespace
} // namespace tarnwick::install
