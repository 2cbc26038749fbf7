// Links and junctions on Windows: entries that lead elsewhere are seen as
// links and never followed. Wine makes none (CreateSymbolicLinkW reports
// success and creates nothing), so these tests run on Windows only.

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_system.hpp"
#include "platform/open_folder.hpp"
#include "support/temp_folder.hpp"
#include "support/under_wine.hpp"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsLinks, LinksAndJunctionsAreSeenAndNeverFollowed) {
  if (test::under_wine()) GTEST_SKIP() << "wine creates no links or junctions: Windows-only";
  test::TempFolder tmp;
  const fs::path real = tmp.path() / "real";
  fs::create_directories(real);
  test::write_file(real / "kept.pak", "kept");

  // Unprivileged links need the developer mode; without it there is
  // nothing to test.
  const DWORD unprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!::CreateSymbolicLinkW((tmp.path() / "folder-link").c_str(), real.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged))
    GTEST_SKIP() << "no right to create links here: " << ::GetLastError();
  ASSERT_TRUE(
      ::CreateSymbolicLinkW((tmp.path() / "file-link").c_str(), (real / "kept.pak").c_str(), unprivileged));
  const std::string junction =
      "mklink /J \"" + (tmp.path() / "junction").string() + "\" \"" + real.string() + "\" >NUL";
  ASSERT_EQ(std::system(junction.c_str()), 0);

  auto root = OpenFolder::open(tmp.path());
  ASSERT_TRUE(root) << root.error().full_text();
  for (const char* name : {"folder-link", "file-link", "junction"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(entry_kind(tmp.path() / name).value_or(EntryKind::missing), EntryKind::link);
    EXPECT_FALSE(OpenFolder::open(tmp.path() / name));
    EXPECT_FALSE(root->folder(name));
  }
  // Removing a tree through a junction or link removes nothing behind it.
  EXPECT_FALSE(remove_tree(tmp.path() / "junction"));
  EXPECT_FALSE(remove_tree(tmp.path() / "folder-link"));
  EXPECT_EQ(test::read_file(real / "kept.pak"), "kept");
}

} // namespace
} // namespace tarnwick::platform
