/*
 * Runs launcher_store and reset_game_settings on real files in a temporary folder and checks both
 * the returned messages and what is left on disk. XDG_DATA_HOME steers the store's folder and
 * XDG_CONFIG_HOME the game's settings folder, so each override has to stand before the call it is
 * meant for. Failures are compared by their outermost text, which makes the exact German wording
 * part of what is tested.
 */
#include "store/launcher_store.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::store {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

TEST(LauncherStore, CreatesTheScopeFolderUnderLocalData) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
  auto store = launcher_store("prod-alpha-windows-x64");
  ASSERT_TRUE(store) << store.error().full_text();
  EXPECT_EQ(store->data_dir, tmp / "data/Tarnwick/prod-alpha-windows-x64");
  EXPECT_EQ(store->scope, "prod-alpha-windows-x64");
  EXPECT_TRUE(fs::is_directory(store->data_dir));
  EXPECT_TRUE(launcher_store("prod-alpha-windows-x64")); // again, existing
}

TEST(LauncherStore, Failures) {
  TempFolder tmp;
  {
    // HOME has to go as well, because the XDG rules fall back to a folder below it when
    // XDG_DATA_HOME is unset.
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(launcher_store("s").error().outermost(), "Der Windows-Benutzerordner fehlt.");
  }
  {
    // The folder rules come first and are passed on unchanged.
    fs::create_directory(tmp / "real");
    // The link leads to an existing folder, so the refusal comes from the link itself and not from
    // a missing target.
    fs::create_directory_symlink(tmp / "real", tmp / "linked");
    ScopedEnv data("XDG_DATA_HOME", (tmp / "linked").string());
    EXPECT_EQ(launcher_store("s").error().outermost(),
              "Der Pfad enthält eine Verknüpfung oder eine Datei. Bitte einen anderen Ordner wählen.");
  }
  {
    fs::create_directory(tmp / "locked");
    // Without the write permission the folder can be entered, but nothing can be created in it.
    fs::permissions(tmp / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    ScopedEnv data("XDG_DATA_HOME", (tmp / "locked").string());
    auto store = launcher_store("s");
    // Root may write anywhere; then the folder is simply created.
    if (!store) {
      EXPECT_EQ(store.error().outermost(), "Der Launcher kann seinen Speicherordner nicht anlegen.");
      // The system's own error stays reachable below the launcher's message.
      EXPECT_NE(store.error().find_system(), nullptr);
    }
  }
}

TEST(GameSettingsReset, RemovesOnlyTheGameFile) {
  TempFolder tmp;
  ScopedEnv config("XDG_CONFIG_HOME", tmp.path().string());
  // Resetting what does not exist succeeds, and it must not create the game's folder on the way.
  EXPECT_TRUE(reset_game_settings()); // nothing there at all
  EXPECT_FALSE(fs::exists(tmp / "Driftmarch"));

  test::write_file(tmp / "Driftmarch/driftmarch.cfg", "[options]\nwindow_mode=0\n");
  test::write_file(tmp / "Driftmarch/other.cfg", "keep");
  ASSERT_TRUE(reset_game_settings());
  EXPECT_FALSE(fs::exists(tmp / "Driftmarch/driftmarch.cfg"));
  EXPECT_TRUE(fs::exists(tmp / "Driftmarch/other.cfg"));
  EXPECT_TRUE(reset_game_settings());

  fs::create_directory(tmp / "Driftmarch/driftmarch.cfg");
  EXPECT_EQ(reset_game_settings().error().outermost(), "Ungültige Verknüpfung in der Installation.");
  fs::remove(tmp / "Driftmarch/driftmarch.cfg");
  // The link names a neighbouring file that has to survive: the reset neither follows the link nor
  // deletes its target.
  fs::create_symlink(tmp / "Driftmarch/other.cfg", tmp / "Driftmarch/driftmarch.cfg");
  EXPECT_EQ(reset_game_settings().error().outermost(), "Ungültige Verknüpfung in der Installation.");
  EXPECT_TRUE(fs::exists(tmp / "Driftmarch/other.cfg"));
}

TEST(GameSettingsReset, NeedsARoamingFolder) {
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(reset_game_settings().error().outermost(), "Der Einstellungsordner ist nicht verfügbar.");
}

} // namespace
} // namespace tarnwick::store
