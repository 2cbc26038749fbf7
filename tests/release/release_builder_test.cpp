/*
 * Tests the release builder against the real verifier and block decoder. The first test follows a
 * game release from its recipe to the signed envelope, back through verify_manifest, and from the
 * blocks to whole files and onto disk. The second covers keys made from a seed and a launcher
 * release signed with one of them.
 */
#include "support/release_builder.hpp"

#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "release/block.hpp"
#include "release/digest.hpp"
#include "release/manifest.hpp"

namespace tarnwick::test_support {
namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ReleaseBuilder, BuildsAVerifiableReleaseWhoseBlocksReassembleTheFiles) {
  KeyPair key = make_key_pair("builder");
  ReleaseRecipe recipe;
  recipe.files["Driftmarch.exe"] = "program";
  // Two full blocks and 123 bytes more: three blocks, the last one short.
  std::string pak(2 * block_bytes + 123, '\0');
  std::mt19937 rng(4);
  // In each 4096 bytes the first half is 'a' and the second random, so the blocks compress yet
  // differ from each other. The fixed seed gives the same data on every run.
  for (std::size_t i = 0; i < pak.size(); ++i) pak[i] = static_cast<char>(i % 4096 < 2048 ? 'a' : rng());
  recipe.files["data/base.pak"] = pak;
  recipe.files["data/copy.pak"] = pak; // same blocks again
  recipe.files["empty.txt"] = "";
  std::vector<std::string> seen;
  recipe.transform = [&](const std::string& path, std::string bytes) {
    seen.push_back(path);
    if (path.ends_with(".exe")) bytes += "|signed";
    return bytes;
  };
  recipe.zstd_checksum = true;
  BuiltRelease built = build_release(recipe, key);

  EXPECT_EQ(seen,
            (std::vector<std::string>{"Driftmarch.exe", "data/base.pak", "data/copy.pak", "empty.txt"}));
  EXPECT_EQ(built.files.at("Driftmarch.exe"), "program|signed");
  // empty.txt adds no block, so the count is 1 + 3.
  EXPECT_EQ(built.blocks.size(), 4u); // program, three of the pak, shared by the copy

  // The sequence floor is 1; time 0 leaves expiry untested.
  auto verified =
      release::verify_manifest(built.envelope, key_table(key), "alpha", "game", "windows-x64", 1, 0);
  ASSERT_TRUE(verified) << verified.error().full_text();
  EXPECT_EQ(manifest_json(*verified), built.manifest_json);

  // Blocks are joined in manifest order. For empty.txt the inner loop does not run, and the empty
  // string is compared and hashed.
  for (const auto& file : verified->files) {
    std::string assembled;
    for (const auto& block : file.blocks) {
      auto data = release::decode_block(block, built.blocks.at(block.hash));
      ASSERT_TRUE(data) << data.error().full_text();
      assembled += *data;
    }
    EXPECT_EQ(assembled, built.files.at(file.path)) << file.path;
    EXPECT_EQ(release::sha256_hex(assembled), file.sha256);
  }

  auto folder = std::filesystem::temp_directory_path() /
                ("tarnwick-builder-" + std::to_string(std::random_device{}()) + "-" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(&built)));
  ASSERT_TRUE(write_blocks(built, folder / "blocks"));
  for (const auto& [hash, frame] : built.blocks) EXPECT_EQ(read_all(folder / "blocks" / hash), frame);
  std::filesystem::remove_all(folder);
}

TEST(ReleaseBuilder, SeededKeysAreReproducibleAndLauncherReleasesVerify) {
  KeyPair a = key_pair_from_seed("k", std::string(32, 's'));
  KeyPair b = key_pair_from_seed("k", std::string(32, 's'));
  EXPECT_EQ(a.public_key_text, b.public_key_text);
  EXPECT_EQ(a.public_key_text.size(), 43u);
  EXPECT_EQ(sign_envelope("payload", a), sign_envelope("payload", b)); // Ed25519 is deterministic

  ReleaseRecipe recipe;
  recipe.component = "launcher";
  recipe.channel = "internal";
  recipe.version = "0.0.6";
  recipe.min_launcher = "0.0.5";
  recipe.files["TarnwickLauncher.exe"] = "launcher";
  recipe.files["TarnwickUpdate.exe"] = "update";
  // Signed with a but verified with the table of b, which works only because equal seeds gave
  // equal key pairs.
  BuiltRelease built = build_release(recipe, a);
  auto r =
      release::verify_manifest(built.envelope, key_table(b), "internal", "launcher", "windows-x64", 0, 0);
  EXPECT_TRUE(r) << r.error().full_text();
}

} // namespace
} // namespace tarnwick::test_support
