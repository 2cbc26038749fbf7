#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_rules.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::files {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StagedFile, AppearsUnderItsNameOnlyWhenCommitted) {
  TempFolder dir;
  const fs::path target = dir.path() / "block";
  const std::string bytes(300'000, 'b');
  auto staged = stage_file_atomically(target, bytes);
  ASSERT_TRUE(staged) << staged.error().full_text();
  // Only the temporary file exists while the flush runs.
  EXPECT_FALSE(fs::exists(target));
  ASSERT_EQ(names_in(dir.path()).size(), 1u);
  EXPECT_TRUE(platform::is_temporary_file_name(names_in(dir.path())[0]));
  // The flush ends by itself; commit() then only renames.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!staged->flushed() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(staged->flushed());
  ASSERT_TRUE(std::move(*staged).commit());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"block"});
  EXPECT_EQ(read_all(target), bytes);

  // Committed at once, while the flush may still run: the same file.
  auto again = stage_file_atomically(target, "neu");
  ASSERT_TRUE(again);
  ASSERT_TRUE(std::move(*again).commit());
  EXPECT_EQ(read_all(target), "neu");
}

TEST(StagedFile, DroppedOrRefusedLeavesTheTargetAndNoTemporaryFile) {
  TempFolder dir;
  const fs::path target = dir.path() / "block";
  { std::ofstream(target) << "alt"; }
  { ASSERT_TRUE(stage_file_atomically(target, "neu")); } // dropped without commit
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"block"});
  EXPECT_EQ(read_all(target), "alt");

  // A folder in the target's place refuses the rename, as write_file_atomically does.
  const fs::path taken = dir.path() / "taken";
  fs::create_directories(taken / "x");
  auto staged = stage_file_atomically(taken, "neu");
  ASSERT_TRUE(staged);
  const Status committed = std::move(*staged).commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().outermost(),
            "Datei konnte nicht aktiviert werden. Bitte freien Speicher prüfen.");
  EXPECT_EQ(names_in(dir.path()).size(), 2u); // block and taken only

  // The folder rules come first.
  auto relative = stage_file_atomically("relative/block", "neu");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().outermost(), "Bitte einen absoluten Installationspfad wählen.");
}

} // namespace
} // namespace tarnwick::files
