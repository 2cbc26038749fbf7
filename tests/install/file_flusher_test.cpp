#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "install/engine_fixture.hpp"
#include "install/file_flusher.hpp"
#include "platform/new_file.hpp"

namespace tarnwick::install {
namespace {

namespace fs = std::filesystem;

const std::string mismatch = "Die Datei stimmt nicht mit der Freigabe überein.";

// Three threads hand over more files than may wait at once, in no order;
// two digests are wrong, the later one handed over first. Every file ends
// flushed, closed and complete, and the failure of the lower index wins.
TEST(FileFlusher, FinishesEveryFileAndReportsTheLowestFailure) {
  testing::TempDir dir;
  constexpr std::size_t files = 30;
  FileFlusher flusher(4);
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < files / 3; ++k) {
        const std::size_t index = files - 1 - (k * 3 + t); // highest first
        auto file = platform::NewFile::create(dir.path() / std::to_string(index));
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write_all(testing::random_bytes(4096 + index, index)));
        const bool wrong = index == 7 || index == 20;
        flusher.submit(index, std::move(*file), wrong ? "bad" : "good", "good");
        flusher.poll();
      }
    });
  }
  threads.clear();
  auto failure = flusher.wait();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->index, 7u);
  EXPECT_EQ(failure->error.outermost(), mismatch);
  EXPECT_TRUE(flusher.failed_before(8));
  EXPECT_FALSE(flusher.failed_before(7));
  for (std::size_t index = 0; index < files; ++index)
    EXPECT_EQ(testing::read_bytes(dir.path() / std::to_string(index)),
              testing::random_bytes(4096 + index, index));
  EXPECT_FALSE(FileFlusher(8).wait()); // nothing handed over, nothing failed
}

} // namespace
} // namespace tarnwick::install
