// The launcher's data folder and settings on Windows: known folders from
// the system, and a chosen folder's UTF-8 text in settings.json naming the
// same folder when it is read back.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/known_folders.hpp"
#include "store/launcher_store.hpp"
#include "store/preferences.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::store {
namespace {

namespace fs = std::filesystem;

TEST(WindowsStore, TheScopeFolderLiesUnderLocalAppData) {
  const std::string scope =
      "test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-windows-x64";
  auto store = launcher_store(scope);
  ASSERT_TRUE(store) << store.error().full_text();
  EXPECT_EQ(store->data_dir, platform::local_app_data_folder().value() / "Tarnwick" / scope);
  EXPECT_TRUE(fs::is_directory(store->data_dir));
  fs::remove(store->data_dir);
}

TEST(WindowsStore, AChosenFolderWithAnUmlautSurvivesTheSettingsFile) {
  test::TempFolder tmp;
  LauncherStore store{tmp / "data", "prod-alpha-windows-x64"};
  fs::create_directory(store.data_dir);
  const fs::path chosen = tmp / L"Spiele \u00dcber";
  Preferences p;
  p.parent = chosen;
  ASSERT_TRUE(save_preferences(store, p));
  // The file holds UTF-8 text.
  const std::string text = test::read_file(store.data_dir / "settings.json");
  EXPECT_NE(text.find("\\Spiele \xc3\x9c"
                      "ber\""),
            std::string::npos)
      << text;

  auto back = load_preferences(store);
  ASSERT_TRUE(back) << back.error().full_text();
  ASSERT_TRUE(back->parent);
  EXPECT_EQ(back->parent->native(), chosen.native());

  // A name with a lone surrogate has no UTF-8 form.
  p.parent = fs::path(std::wstring(L"C:\\Spiele\\\xd800"));
  auto refused = save_preferences(store, p);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outermost(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(test::read_file(store.data_dir / "settings.json"), text);
}

TEST(WindowsStore, GameSettingsResetRemovesOnlyTheFile) {
  const fs::path folder = platform::roaming_app_data_folder().value() / "Driftmarch";
  fs::create_directories(folder);
  test::write_file(folder / "driftmarch.cfg", "windowed=1");
  ASSERT_TRUE(reset_game_settings());
  EXPECT_FALSE(fs::exists(folder / "driftmarch.cfg"));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(reset_game_settings()); // nothing there any more
  fs::create_directory(folder / "driftmarch.cfg");
  auto refused = reset_game_settings();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outermost(), "Ungültige Verknüpfung in der Installation.");
  fs::remove(folder / "driftmarch.cfg");
}

} // namespace
} // namespace tarnwick::store
