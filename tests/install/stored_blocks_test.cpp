// Which blocks count as stored when an update is planned: exactly what
// read_stored_block accepts, found with one listing of the blocks folder.
//
// Every walk of the folder rules asks the file system once through statfs,
// so this program counts those calls with a statfs of its own, which takes
// the place of the C library's: a plan must not walk the rules for blocks
// that are not stored.

#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "config/build_config.hpp"
#include "files/file_rules.hpp"
#include "install/assembly.hpp"
#include "install/download.hpp"
#include "install/engine_fixture.hpp"

namespace {
std::atomic<int> statfs_calls{0};
} // namespace

extern "C" int statfs(const char* path, struct statfs* info) noexcept {
  statfs_calls.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int>(::syscall(SYS_statfs, path, info));
}

namespace tarnwick::install {
namespace {

namespace fs = std::filesystem;
using testing::BuiltBlock;

class StoredBlocksTest : public ::testing::Test {
protected:
  void SetUp() override {
    installation_.root = dir_.path() / "Spiel";
    installation_.marker = "test-alpha-windows-x64:game";
  }

  // A manifest of one file of `count` distinct small blocks.
  release::Manifest manifest_of(std::size_t count) {
    release::Manifest m = testing::make_manifest({});
    release::ReleaseFile file;
    file.path = "data.pak";
    std::string content;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string data = testing::random_bytes(512, 300 + i);
      BuiltBlock b = testing::make_block(data);
      file.blocks.push_back(b.block);
      built_.push_back(b);
      content += data;
    }
    file.size = content.size();
    file.sha256 = testing::make_block(content).block.hash;
    m.files.push_back(file);
    return m;
  }

  fs::path blocks() const { return installation_.root / "blocks"; }
  void store(const BuiltBlock& b) { testing::write_bytes(blocks() / b.block.hash, b.compressed); }

  std::set<std::string> planned(const release::Manifest& manifest) {
    UpdatePlan plan;
    plan.manifest = manifest;
    plan = plan_download(std::move(plan), installation_);
    std::set<std::string> hashes;
    for (const auto& b : plan.blocks) hashes.insert(b.hash);
    return hashes;
  }

  testing::TempDir dir_;
  Installation installation_;
  std::vector<BuiltBlock> built_;
};

TEST_F(StoredBlocksTest, APlanWalksTheFolderRulesOnlyForBlocksThatAreThere) {
  const release::Manifest manifest = manifest_of(200);
  const std::string envelope = "{}";
  config::BuildConfig config;
  config.environment = "test";
  config.channel = "alpha";

  statfs_calls = 0;
  ASSERT_TRUE(files::validate_install_folder(dir_.path()));
  ASSERT_GE(statfs_calls.load(), 1) << "the count must see the folder rules' calls";

  const auto count_calls = [&](const auto& work) {
    statfs_calls = 0;
    work();
    return statfs_calls.load();
  };
  // No installation folder yet, then three stored blocks among 200.
  int calls = count_calls([&] {
    auto plan =
        build_update_plan(manifest, envelope, store::Component::game, config, installation_, std::nullopt);
    ASSERT_TRUE(plan) << plan.error().full_text();
    EXPECT_EQ(plan->blocks.size(), 200u);
  });
  EXPECT_LE(calls, 10);

  ASSERT_TRUE(create_install_folders(installation_));
  for (std::size_t i : {3u, 50u, 199u}) store(built_[i]);
  calls = count_calls([&] {
    auto plan =
        build_update_plan(manifest, envelope, store::Component::game, config, installation_, std::nullopt);
    ASSERT_TRUE(plan) << plan.error().full_text();
    EXPECT_EQ(plan->blocks.size(), 197u);
  });
  EXPECT_LE(calls, 20);
  calls = count_calls([&] { EXPECT_EQ(planned(manifest).size(), 197u); });
  EXPECT_LE(calls, 20);
}

TEST_F(StoredBlocksTest, StoredMeansWhatReadingTheBlockAccepts) {
  const release::Manifest manifest = manifest_of(8);
  ASSERT_TRUE(create_install_folders(installation_));
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere);

  store(built_[0]); // complete and verified: stored
  std::string truncated = built_[1].compressed;
  truncated.pop_back();
  testing::write_bytes(blocks() / built_[1].block.hash, truncated);
  std::string altered = built_[2].compressed;
  altered[altered.size() / 2] ^= 0x10;
  testing::write_bytes(blocks() / built_[2].block.hash, altered);
  std::string upper = built_[3].block.hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  testing::write_bytes(blocks() / upper, built_[3].compressed);
  fs::create_directories(blocks() / built_[4].block.hash);
  testing::write_bytes(elsewhere / built_[5].block.hash, built_[5].compressed);
  fs::create_symlink(elsewhere / built_[5].block.hash, blocks() / built_[5].block.hash);
  testing::write_bytes(blocks() / (built_[6].block.hash + ".tmp"), built_[6].compressed);
  // built_[7] is not there at all.

  const StoredBlocks stored(installation_);
  for (std::size_t i = 0; i < built_.size(); ++i) {
    const release::Block& b = built_[i].block;
    EXPECT_EQ(stored.holds(b), i == 0) << i;
    EXPECT_EQ(stored.holds(b), static_cast<bool>(read_stored_block(installation_, b))) << i;
  }
  EXPECT_EQ(planned(manifest).size(), 7u);
  EXPECT_FALSE(planned(manifest).contains(built_[0].block.hash));

  // A blocks folder that is a link, or a file, holds nothing.
  for (const bool as_link : {true, false}) {
    fs::remove_all(blocks());
    if (as_link) {
      fs::create_directories(elsewhere / "blocks");
      testing::write_bytes(elsewhere / "blocks" / built_[0].block.hash, built_[0].compressed);
      fs::create_directory_symlink(elsewhere / "blocks", blocks());
    } else {
      testing::write_bytes(blocks(), "not a folder");
    }
    EXPECT_FALSE(StoredBlocks(installation_).holds(built_[0].block)) << as_link;
    EXPECT_EQ(planned(manifest).size(), 8u) << as_link;
  }
}

} // namespace
} // namespace tarnwick::install
