// The streaming download: blocks checked as their bodies arrive, and stored
// blocks finished while a thread waits for its next one.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "install/download.hpp"
#include "install/engine_fixture.hpp"
#include "install/layout.hpp"

namespace tarnwick::install {
namespace {

using testing::BuiltBlock;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StreamedDownload : public ::testing::Test {
protected:
  void SetUp() override {
    installation_.root = dir_.path() / "Spiel";
    installation_.marker = "test-alpha-windows-x64:game";
  }

  // A plan over `count` distinct blocks of 64 KiB in one file.
  UpdatePlan plan_of(std::size_t count) {
    UpdatePlan plan;
    plan.manifest = testing::make_manifest({});
    release::ReleaseFile file;
    file.path = "data.pak";
    std::string content;
    for (std::size_t i = 0; i < count; ++i) {
      BuiltBlock b = testing::make_block(testing::random_bytes(65536, 500 + i));
      content += b.data;
      file.blocks.push_back(b.block);
      served_[b.block.hash] = b;
    }
    file.size = content.size();
    file.sha256 = testing::make_block(content).block.hash;
    plan.manifest.files.push_back(file);
    plan.stored = file.size;
    return plan_download(std::move(plan), installation_);
  }

  // Hands the body on in pieces of 1000 bytes, as the network does.
  Status serve(const release::Block& block, std::string& body, const BlockArrived& arrived) {
    const std::string& bytes = served_.at(block.hash).compressed;
    body.clear();
    body.reserve(bytes.size()); // one buffer for all pieces, as the real fetch keeps it
    for (std::size_t at = 0; at < bytes.size(); at += 1000) {
      body.append(bytes, at, 1000);
      arrived(body);
    }
    return {};
  }

  Status run(const UpdatePlan& plan, const BlockStreamFetch& fetch) {
    return download_blocks(plan, installation_, fetch, stop_, log_.callback(),
                           [](const fs::path&) -> Result<std::uint64_t> { return std::uint64_t{1} << 50; });
  }

  std::size_t stored_count(const UpdatePlan& plan) {
    std::size_t n = 0;
    for (const auto& b : plan.blocks) n += fs::exists(stored_block_path(installation_, b)) ? 1 : 0;
    return n;
  }

  testing::TempDir dir_;
  Installation installation_;
  std::map<std::string, BuiltBlock> served_;
  StopRequest stop_{0};
  testing::ProgressLog log_;
};

TEST_F(StreamedDownload, StoresAndReportsEveryBlockCheckedInPieces) {
  UpdatePlan plan = plan_of(9);
  ASSERT_TRUE(run(plan, [&](const release::Block& b, std::string& body, const BlockArrived& arrived,
                            const BlockWaiting&) { return serve(b, body, arrived); }));
  EXPECT_TRUE(plan_download(plan, installation_).blocks.empty());
  const auto events = log_.of("download");
  ASSERT_EQ(events.size(), 10u);
  std::uint64_t furthest = 0;
  for (const auto& e : events) furthest = std::max(furthest, e.done);
  EXPECT_EQ(furthest, plan.download);

  // A body damaged on the way is refused with decode_block's cause.
  fs::remove_all(installation_.root);
  const release::Block first = plan.blocks[0];
  served_[first.hash].compressed[first.compressed_size / 2] ^= 0x40;
  auto damaged = run(plan, [&](const release::Block& b, std::string& body, const BlockArrived& arrived,
                               const BlockWaiting&) { return serve(b, body, arrived); });
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().outermost(), "Ein Datenblock ist beschädigt. Bitte den Download erneut starten.");
  EXPECT_FALSE(fs::exists(stored_block_path(installation_, first)));
}

TEST_F(StreamedDownload, BlocksStoredBeforeAStalledFetchAreInPlaceAndReported) {
  // Four blocks go through; the fifth waits until the four are stored and
  // reported, which only its waiting hook can bring about.
  UpdatePlan plan = plan_of(5);
  std::mutex mutex;
  int started = 0;
  bool seen_in_place = false;
  auto fetch = [&](const release::Block& b, std::string& body, const BlockArrived& arrived,
                   const BlockWaiting& waiting) -> Status {
    {
      std::lock_guard lock(mutex);
      if (++started <= 4) return serve(b, body, arrived);
    }
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < give_up) {
      waiting();
      if (log_.of("download").size() == 5 && stored_count(plan) == 4) {
        seen_in_place = true;
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    return serve(b, body, arrived);
  };
  ASSERT_TRUE(run(plan, fetch));
  EXPECT_TRUE(seen_in_place);
  EXPECT_EQ(stored_count(plan), 5u);
}

TEST_F(StreamedDownload, AnEarlierBlocksStoreFailureWinsOverTheNextFetch) {
  UpdatePlan plan = plan_of(5);
  ASSERT_TRUE(create_install_folders(installation_));
  // A folder in its place makes the first block's rename fail.
  const release::Block first = plan.blocks[0];
  fs::create_directories(stored_block_path(installation_, first) / "x");
  std::mutex mutex;
  std::condition_variable cv;
  std::thread::id first_thread;
  bool first_came_back = false;
  auto fetch = [&](const release::Block& b, std::string& body, const BlockArrived& arrived,
                   const BlockWaiting&) -> Status {
    std::unique_lock lock(mutex);
    if (b.hash == first.hash) {
      first_thread = std::this_thread::get_id();
      lock.unlock();
      return serve(b, body, arrived);
    }
    if (std::this_thread::get_id() == first_thread) {
      // The same thread's next block fails; the store failure came first.
      first_came_back = true;
      cv.notify_all();
      return fail("später");
    }
    // The other threads wait, so the first block's thread takes the last one.
    cv.wait_for(lock, 10s, [&] { return first_came_back; });
    lock.unlock();
    return serve(b, body, arrived);
  };
  // Where the first block's flush has already ended when its thread asks
  // for more (a busy machine), the thread sees the failure before it
  // fetches again; either way the store failure is what the run reports.
  auto status = run(plan, fetch);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().outermost(),
            "Schreiben fehlgeschlagen. Bitte Speicherplatz und Schreibzugriff prüfen.");
}

} // namespace
} // namespace tarnwick::install
