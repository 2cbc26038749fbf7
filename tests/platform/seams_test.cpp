/*
 * Calls the functions in the set from system_seams() and checks by their results that they reach
 * the real clock, disk, program folder, credential store and browser opener.
 */
#include "platform/seams.hpp"

#include <gtest/gtest.h>

#include "platform/credential_store.hpp"
#include "platform/process.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::platform {
namespace {

// The set the programs start with reaches the real system in every seam.
TEST(SystemSeams, EachSeamIsTheSystemsOwn) {
  const Seams seams = system_seams();

  const std::uint64_t now = seams.now();
  // The clock counts milliseconds since the Unix epoch; a value in seconds would be about a
  // thousand times too small to pass.
  EXPECT_GT(now, 1'700'000'000'000u);
  EXPECT_LE(now, seams.now());

  test::TempFolder folder;
  // A folder that does not exist yet still gets an answer, so space can be checked before anything
  // is created.
  auto free = seams.free_space(folder.path() / "not yet there");
  ASSERT_TRUE(free) << free.error().full_text();
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(seams.free_space("relative/only")) << "the same rules as the volume query";

  auto program = own_executable_path();
  ASSERT_TRUE(program);
  auto launcher_folder = seams.launcher_folder();
  ASSERT_TRUE(launcher_folder) << launcher_folder.error().full_text();
  EXPECT_EQ(*launcher_folder, program->parent_path());

  EXPECT_EQ(seams.credentials, system_credential_store());
  EXPECT_FALSE(seams.open_browser("http://example.com/")) << "only https addresses are opened";
}

} // namespace
} // namespace tarnwick::platform
