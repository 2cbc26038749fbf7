/*
 * Runs plan_download and download_blocks in this process, with block bodies served from memory.
 * The fixture cuts random content into blocks, keeps their compressed bodies in served_ and
 * returns a plan of those not yet stored. A test then replaces one input of the run, such as the
 * fetch function, the stop flag, the free space or the files on disk, and looks at the returned
 * status, the progress log and a fresh plan. Fetch functions run on the download's worker threads,
 * so those that keep state of their own guard it with a mutex or an atomic.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "install/download.hpp"
#include "install/engine_fixture.hpp"
#include "install/layout.hpp"

namespace tarnwick::install {
namespace {

using testing::BlockSource;
using testing::BuiltBlock;
using testing::ProgressLog;
using testing::TempDir;
namespace fs = std::filesystem;

// 2^50 bytes is far above what the plans given to run() need, so the free-space check passes in
// tests about something else.
constexpr std::uint64_t plenty = std::uint64_t{1} << 50;

// Holds one installation folder and everything a run needs. Tests that run several rounds must
// remove the folder themselves, because plan_of leaves out blocks that are already stored.
class Download : public ::testing::Test {
protected:
  void SetUp() override {
    installation_.root = dir_.path() / "Spiel";
    installation_.marker = "test-alpha-windows-x64:game";
  }

  // A plan over `count` distinct blocks in one file.
  UpdatePlan plan_of(std::size_t count, std::size_t block_size = 4096) {
    std::string content;
    // A different seed for each block gives different content and so different hashes. The seeds
    // are the same on every call, so plan_of(3) contains the block of plan_of(1).
    for (std::size_t i = 0; i < count; ++i) content += testing::random_bytes(block_size, 100 + i);
    std::map<std::string, std::string> files{{"data.pak", content}};
    UpdatePlan plan;
    // This call also fills served_, without which fetch() would find none of the blocks.
    plan.manifest = make_small_block_manifest(content, block_size);
    for (const auto& file : plan.manifest.files) plan.stored += file.size;
    // plan_download fills in the block list and the download size; until then the plan has only
    // the manifest and the stored size.
    return plan_download(std::move(plan), installation_);
  }

  // Cuts the content itself because make_release_file has a fixed block size of 1 MiB. Small
  // blocks let a test have many of them with little data.
  release::Manifest make_small_block_manifest(const std::string& content, std::size_t block_size) {
    release::Manifest m = testing::make_manifest({});
    release::ReleaseFile file;
    file.path = "data.pak";
    file.size = content.size();
    // make_block hashes the uncompressed bytes, so this is the hash of the whole file; the
    // compressed result is dropped.
    file.sha256 = testing::make_block(content).block.hash;
    for (std::size_t at = 0; at < content.size(); at += block_size) {
      BuiltBlock b = testing::make_block(std::string_view(content).substr(at, block_size));
      file.blocks.push_back(b.block);
      served_[b.block.hash] = b;
    }
    m.files.push_back(file);
    return m;
  }

  BlockSource fetch() {
    return [this](const release::Block& block) -> Result<std::string> {
      // Counts calls, including those that fail, so zero proves that a run was refused before it
      // asked for a block.
      fetches_.fetch_add(1);
      // find leaves the map unchanged, so several workers can look up blocks at once without a
      // lock.
      auto it = served_.find(block.hash);
      if (it == served_.end()) return fail("nicht gefunden");
      return it->second.compressed;
    };
  }

  Status run(const UpdatePlan& plan, const BlockSource& f) {
    return download_blocks(plan, installation_, testing::streamed(f), stop_, log_.callback(),
                           [](const fs::path&) -> Result<std::uint64_t> { return plenty; });
  }

  TempDir dir_;
  Installation installation_;
  std::map<std::string, BuiltBlock> served_;
  std::atomic<int> fetches_{0};
  // The flag keeps its value after a run. A test that runs again after a pause or cancel has to
  // clear it first.
  StopRequest stop_{0};
  ProgressLog log_;
};

TEST_F(Download, StoresEveryBlockAndReportsProgress) {
  UpdatePlan plan = plan_of(9);
  ASSERT_EQ(plan.blocks.size(), 9u);
  ASSERT_TRUE(run(plan, fetch()));
  for (const auto& block : plan.blocks) EXPECT_TRUE(read_stored_block(installation_, block));
  EXPECT_TRUE(plan_download(plan, installation_).blocks.empty());
  EXPECT_EQ(plan_download(plan, installation_).download, 0u);

  // One event with done at 0 opens the run, and one follows for each of the nine blocks.
  ASSERT_EQ(log_.events.size(), 10u);
  EXPECT_EQ(log_.events[0], (ProgressPayload{store::Component::game, "download", 0, plan.download, 0}));
  // Workers finish in no fixed order, so the events are compared as a set: nine different values,
  // the largest being the full download size.
  std::set<std::uint64_t> done;
  for (std::size_t i = 1; i < log_.events.size(); ++i) {
    EXPECT_EQ(log_.events[i].phase, "download");
    EXPECT_EQ(log_.events[i].total, plan.download);
    done.insert(log_.events[i].done);
    // The rate divides by at least 0.1 s.
    EXPECT_LE(log_.events[i].bytes_per_second, log_.events[i].done * 10);
  }
  EXPECT_EQ(done.size(), 9u);
  EXPECT_EQ(*done.rbegin(), plan.download);
}

TEST_F(Download, RunStartsByRemovingTemporaryFilesOfKilledRuns) {
  // This makes the folder a known installation. With files in it but no such preparation, the run
  // would be refused, as FolderOfAnotherInstallationIsRefusedBeforeAnything shows.
  ASSERT_TRUE(create_install_folders(installation_));
  const fs::path blocks = installation_.root / "blocks";
  // The unnamed stream closes at the end of the statement, so the file is complete before the run
  // starts.
  std::ofstream(blocks / ".tmpK1lled") << std::string(1000, 'x');
  std::ofstream(blocks / "notes.txt") << "keep";
  UpdatePlan plan = plan_of(2);
  ASSERT_TRUE(run(plan, fetch()));
  EXPECT_FALSE(fs::exists(blocks / ".tmpK1lled"));
  EXPECT_TRUE(fs::exists(blocks / "notes.txt"));
  for (const auto& block : plan.blocks) EXPECT_TRUE(read_stored_block(installation_, block));
}

TEST_F(Download, PlanWithoutBlocksSendsNothingAndStartsNoThread) {
  UpdatePlan plan = plan_of(0);
  ASSERT_TRUE(run(plan, fetch()));
  EXPECT_TRUE(log_.events.empty());
  EXPECT_EQ(fetches_.load(), 0);
  // A stop request counts even when there is nothing to download: the same empty plan that just
  // succeeded now reports the pause.
  request_stop(stop_, false);
  auto paused = run(plan, fetch());
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error().outermost(), "Download pausiert.");
}

TEST_F(Download, StartsOneThreadPerBlockUpToFour) {
  for (const auto& [block_count, thread_count] :
       std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {3, 3}, {10, 4}}) {
    const std::size_t blocks = block_count, threads = thread_count;
    SCOPED_TRACE(blocks);
    // Without this, the blocks of the previous round would still be stored. The round for 3 blocks
    // would then plan only 2, and the third thread would never come.
    fs::remove_all(installation_.root);
    UpdatePlan plan = plan_of(blocks);
    std::mutex mutex;
    std::condition_variable cv;
    std::set<std::thread::id> ids;
    BlockSource inner = fetch();
    // Each fetch waits until the expected number of threads is inside, so
    // the test sees them all at once; more threads would show up as extra ids.
    BlockSource counting = [&](const release::Block& block) {
      std::unique_lock lock(mutex);
      ids.insert(std::this_thread::get_id());
      cv.notify_all();
      // ids only grows, so once the condition holds it stays true and later fetches pass straight
      // through. With too few threads the wait ends after ten seconds and the size check below
      // fails, instead of the test hanging.
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return ids.size() >= threads; });
      lock.unlock();
      return inner(block);
    };
    ASSERT_TRUE(run(plan, counting));
    EXPECT_EQ(ids.size(), threads);
  }
}

TEST_F(Download, FreeSpaceMustCoverDownloadStoredAndReserve) {
  UpdatePlan plan = plan_of(3);
  // The sum is the compressed size of the missing blocks, the full size of the files (3 * 4096 =
  // 12,288 bytes) and a reserve of 32 MiB. One byte less is refused, and exactly this amount is
  // enough.
  const std::uint64_t needed = plan.download + plan.stored + 33'554'432;
  auto with_space = [&](std::uint64_t free) {
    return download_blocks(plan, installation_, testing::streamed(fetch()), stop_, log_.callback(),
                           [free](const fs::path&) -> Result<std::uint64_t> { return free; });
  };
  auto short_by_one = with_space(needed - 1);
  ASSERT_FALSE(short_by_one);
  EXPECT_EQ(short_by_one.error().outermost(),
            "Zu wenig freier Speicher. Bitte Platz schaffen oder einen anderen Ordner wählen.");
  EXPECT_EQ(fetches_.load(), 0);
  EXPECT_TRUE(log_.events.empty());
  EXPECT_TRUE(with_space(needed));

  // The real query: an absurd size is refused, an ordinary one passes.
  fs::remove_all(installation_.root);
  UpdatePlan huge = plan;
  // 2^62 bytes is more than a real disk offers, yet small enough that adding the other two amounts
  // doesn't overflow 64 bits.
  huge.stored = std::uint64_t{1} << 62;
  const platform::Seams system = platform::system_seams();
  auto refused = download_blocks(huge, installation_, testing::streamed(fetch()), stop_, log_.callback(),
                                 system.free_space);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outermost(),
            "Zu wenig freier Speicher. Bitte Platz schaffen oder einen anderen Ordner wählen.");
  EXPECT_TRUE(download_blocks(plan, installation_, testing::streamed(fetch()), stop_, log_.callback(),
                              system.free_space));
}

TEST_F(Download, PauseAndCancelFromAnotherThreadKeepOnlyVerifiedBlocks) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    fs::remove_all(installation_.root);
    // The pause of the first round is still set in stop_ and would end the second run at once.
    clear_stop(stop_);
    UpdatePlan plan = plan_of(40);
    BlockSource inner = fetch();
    std::atomic<int> started{0};
    // With at most four workers and 5 ms per fetch, 40 blocks take at least 50 ms. The stop after
    // the eighth start therefore comes while many blocks are still waiting.
    BlockSource slow = [&](const release::Block& block) {
      started.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return inner(block);
    };
    std::jthread stopper([&] {
      while (started.load() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      request_stop(stop_, cancel);
    });
    auto status = run(plan, slow);
    stopper.join();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().outermost(), cancel ? "Download abgebrochen." : "Download pausiert.");

    // Exactly the blocks not stored are listed again, and every stored one
    // is whole.
    UpdatePlan again = plan_download(plan, installation_);
    std::set<std::string> missing;
    for (const auto& b : again.blocks) missing.insert(b.hash);
    std::size_t stored = 0;
    for (const auto& b : plan.blocks) {
      const bool present = fs::exists(stored_block_path(installation_, b));
      // Exactly one of the two must hold: a block is either on disk or listed as missing.
      EXPECT_NE(present, missing.contains(b.hash));
      if (present) {
        ++stored;
        EXPECT_TRUE(read_stored_block(installation_, b));
      }
    }
    EXPECT_GE(stored, 8u); // every fetch that started was stored
    EXPECT_LT(stored, 40u);
  }
}

TEST_F(Download, FolderOfAnotherInstallationIsRefusedBeforeAnything) {
  UpdatePlan plan = plan_of(2);
  // write_bytes creates the folder too, so the installation root exists with a file in it but was
  // never set up as an installation.
  testing::write_bytes(installation_.root / "notes.txt", "mine");
  auto status = run(plan, fetch());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().outermost(),
            "Dieser Ordner gehört zu einer anderen Installation. Bitte einen anderen Ort wählen.");
  EXPECT_EQ(fetches_.load(), 0);
  // The refusal also has to come before the run creates folders of its own in a place that isn't
  // its own.
  EXPECT_FALSE(fs::exists(installation_.root / "blocks"));
}

TEST_F(Download, BadBlocksAreNeverStored) {
  UpdatePlan plan = plan_of(1);
  const release::Block block = plan.blocks[0];
  const std::string good = served_[block.hash].compressed;
  std::string altered = good;
  // Flipping one bit keeps the length, so the size alone can't reveal the damage.
  altered[altered.size() / 2] ^= 0x40;
  // A frame that declares and unpacks to far more than the block's size.
  const BuiltBlock bomb = testing::make_block(std::string(block.size * 64, 'A'));
  std::string bomb_frame = bomb.compressed;
  // 4096 * 64 equal characters compress to very little. Zero bytes fill the frame up to the length
  // of the real body, so it has the expected compressed size.
  bomb_frame.resize(good.size(), '\0');
  // This is an intact frame of the right unpacked size, but its content has a different hash from
  // the one the plan names.
  const std::string other = testing::make_block(testing::random_bytes(block.size, 999)).compressed;

  // A refused body leaves nothing on disk, so the same plan still fits the next case.
  for (const auto& [name, bytes] :
       std::vector<std::pair<std::string, std::string>>{{"truncated", good.substr(0, good.size() - 1)},
                                                        {"altered", altered},
                                                        {"bomb", bomb_frame},
                                                        {"another block", other}}) {
    SCOPED_TRACE(name);
    const std::string served = bytes;
    auto status = run(plan, [&](const release::Block&) -> Result<std::string> { return served; });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().outermost(),
              "Ein Datenblock ist beschädigt. Bitte den Download erneut starten.");
    // All four cases share one outer message; the cause beneath it must be kept as well.
    EXPECT_TRUE(status.error().has_cause());
    EXPECT_FALSE(fs::exists(stored_block_path(installation_, block)));
    EXPECT_EQ(plan_download(plan, installation_).blocks.size(), 1u);
  }
}

TEST_F(Download, DamagedStoredBlocksAreDownloadedAgain) {
  UpdatePlan plan = plan_of(3);
  ASSERT_TRUE(run(plan, fetch()));
  const fs::path truncated = stored_block_path(installation_, plan.blocks[0]);
  // Dropping the first byte changes the file's size, whereas the second block below keeps its size
  // and differs in a single bit. Planning must notice both, so finding a file of the right name
  // and length isn't enough.
  testing::write_bytes(truncated, served_[plan.blocks[0].hash].compressed.substr(1));
  std::string altered = served_[plan.blocks[1].hash].compressed;
  altered.back() ^= 1;
  testing::write_bytes(stored_block_path(installation_, plan.blocks[1]), altered);

  UpdatePlan again = plan_download(plan, installation_);
  ASSERT_EQ(again.blocks.size(), 2u);
  // The size to download is recomputed from the two damaged blocks; the intact third one adds
  // nothing.
  EXPECT_EQ(again.download, plan.blocks[0].compressed_size + plan.blocks[1].compressed_size);
  ASSERT_TRUE(run(again, fetch()));
  EXPECT_TRUE(plan_download(plan, installation_).blocks.empty());
}

TEST_F(Download, RepeatedAndReusedBlocksAreFetchedOnce) {
  UpdatePlan plan = plan_of(3);
  // The second file repeats the first's blocks, one of them twice.
  release::ReleaseFile copy = plan.manifest.files[0];
  copy.path = "copy.pak";
  copy.blocks.push_back(copy.blocks[0]);
  plan.manifest.files.push_back(copy);
  // The first file has blocks 0, 1, 2 and the copy 0, 1, 2, 0. Block 2 is marked as reusable, so
  // after removing repeats only 0 and 1 remain to be fetched.
  plan.reuse[plan.manifest.files[0].blocks[2].hash] = ReusedBlock{"/elsewhere", 0};
  plan = plan_download(std::move(plan), installation_);
  ASSERT_EQ(plan.blocks.size(), 2u);
  ASSERT_TRUE(run(plan, fetch()));
  EXPECT_EQ(fetches_.load(), 2);
}

TEST_F(Download, FetchErrorsAndBrokenWorkersEndTheRun) {
  UpdatePlan plan = plan_of(12);
  // The fetch function's message must come out as the outermost one, not wrapped in a general
  // download error.
  auto refused = run(plan, [](const release::Block&) -> Result<std::string> {
    return fail("Der Download ist vorübergehend nicht verfügbar. Bitte gleich erneut prüfen.");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outermost(),
            "Der Download ist vorübergehend nicht verfügbar. Bitte gleich erneut prüfen.");

  std::atomic<int> calls{0};
  auto broken = run(plan, [&](const release::Block&) -> Result<std::string> {
    calls.fetch_add(1);
    // An exception that left a thread's function would end the whole process. The run has to catch
    // it in the worker and turn it into an ordinary error.
    throw std::runtime_error("boom");
  });
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().outermost(), "Der Download wurde unterbrochen.");
  EXPECT_EQ(calls.load(), 4); // each of the four workers broke off at its first block
}

TEST_F(Download, ErrorOfTheFirstStartedThreadWinsOverEarlierOnes) {
  // Four blocks give four workers, and each worker is held inside its first fetch until all have
  // arrived, so each handles exactly one block.
  UpdatePlan plan = plan_of(4);
  // Linux hands out thread ids in ascending order, so the lowest id among
  // the four is the first thread started. It fails last; its error must
  // still be the one reported.
  std::mutex mutex;
  std::condition_variable cv;
  // Linux numbers threads in the order they start.
#if defined(_WIN32)
  std::vector<std::thread::id> inside;
#else
  std::vector<pid_t> inside;
#endif
  int others_failed = 0;
  BlockSource fetch = [&](const release::Block&) -> Result<std::string> {
#if defined(_WIN32)
    const std::thread::id me = std::this_thread::get_id();
#else
    const pid_t me = ::gettid();
#endif
    std::unique_lock lock(mutex);
    inside.push_back(me);
    cv.notify_all();
    // The ids can be compared only when all four are known; before that, a later thread could take
    // itself for the lowest.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside.size() >= 4; });
    if (me != *std::min_element(inside.begin(), inside.end())) {
      ++others_failed;
      cv.notify_all();
      return fail("später gestartet");
    }
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return others_failed == 3; });
    lock.unlock();
    // The counter rises before the other fetches return. The pause gives their errors time to
    // reach the download code, so that this one really is the last.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fail("zuerst gestartet");
  };
  auto status = run(plan, fetch);
  ASSERT_FALSE(status);
  EXPECT_EQ(inside.size(), 4u);
  EXPECT_EQ(status.error().outermost(), "zuerst gestartet");
}

TEST_F(Download, UnwritableStoreIsReported) {
  UpdatePlan plan = plan_of(1);
  // The root must be set up first, or the run would refuse the folder as belonging to another
  // installation and never reach the write.
  ASSERT_TRUE(create_install_folders(installation_));
  // A folder where the block file should go makes the rename fail.
  fs::create_directories(stored_block_path(installation_, plan.blocks[0]) / "x");
  auto status = run(plan, fetch());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().outermost(),
            "Schreiben fehlgeschlagen. Bitte Speicherplatz und Schreibzugriff prüfen.");
}

TEST(StopRequest, ValuesAndMessages) {
  StopRequest stop{0};
  EXPECT_FALSE(stop_requested(stop));
  EXPECT_TRUE(check_pause_cancel(stop));
  request_stop(stop, false);
  // The flag holds 0 for no stop, 1 for pause and 2 for cancel.
  EXPECT_EQ(stop.load(), 1);
  EXPECT_TRUE(stop_requested(stop));
  EXPECT_EQ(check_pause_cancel(stop).error().outermost(), "Download pausiert.");
  // A cancel replaces a pause that was requested earlier.
  request_stop(stop, true);
  EXPECT_EQ(stop.load(), 2);
  EXPECT_EQ(check_pause_cancel(stop).error().outermost(), "Download abgebrochen.");
  // A value other than the three known ones counts as a stop and is reported as a cancel.
  stop.store(7);
  EXPECT_EQ(check_pause_cancel(stop).error().outermost(), "Download abgebrochen.");
  clear_stop(stop);
  EXPECT_FALSE(stop_requested(stop));
}

} // namespace
} // namespace tarnwick::install
