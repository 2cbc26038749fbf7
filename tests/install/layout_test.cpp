/*
 * Checks where an installation lies and how its folder is marked, cleaned and removed, using real
 * files and links in a temporary folder. Creating writes a marker with the scope and kind, and the
 * deleting calls work on an existing folder only if that marker matches. Within a marked folder
 * they remove names of the known forms and leave other entries alone. Most tests therefore set up
 * a folder, make one call, compare the outermost error text and then list what is left.
 */
#include "install/layout.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace tarnwick::install {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

const std::string other_installation =
    "Dieser Ordner gehört zu einer anderen Installation. Bitte einen anderen Ort wählen.";
// Markers in these tests are this scope plus ":game" or ":launcher", so two installations can
// differ in scope, in kind or in both.
const std::string scope = "prod-alpha-windows-x64";
// The parsed value is taken at program start, so the text must be a valid id.
const Uuid id_a = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid id_b = *Uuid::parse("22222222-2222-4222-8222-222222222222");
// 60 + 4 = 64 characters, the length of a SHA-256 in hex. The mixed case at the end tests that
// both upper and lower case digits are accepted in a block name.
const std::string hex64 = std::string(60, 'a') + "09Ff";

// The names directly inside a folder, not those further down. A directory is listed in no fixed
// order, hence the sort; expected lists must be in byte order, with a leading dot before digits
// and capitals before small letters.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Works on paths alone, so none of these folders has to exist.
TEST(Layout, WhereTheInstallationsLie) {
  store::LauncherStore alpha{"/data/Tarnwick/prod-alpha-windows-x64", scope};
  store::LauncherStore stable{"/data/Tarnwick/prod-stable-windows-x64", "prod-stable-windows-x64"};
  store::Preferences no_parent;
  store::Preferences with_parent;
  with_parent.parent = fs::path("/games");

  EXPECT_EQ(game_installation(alpha, no_parent),
            (Installation{"/data/Tarnwick/prod-alpha-windows-x64/Spiel", scope + ":game"}));
  // Below a chosen parent the stable channel gets the plain name and alpha adds its scope, so both
  // can share one parent without meeting in the same folder.
  EXPECT_EQ(game_installation(stable, with_parent).root, fs::path("/games/Tarnwick"));
  EXPECT_EQ(game_installation(alpha, with_parent).root, fs::path("/games/Tarnwick-prod-alpha-windows-x64"));
  EXPECT_EQ(install_base_folder(alpha, no_parent), alpha.data_dir);
  EXPECT_EQ(install_base_folder(alpha, with_parent), fs::path("/games"));

  // Takes no preferences: launcher updates stay in the data folder wherever the game is placed.
  Installation updates = launcher_updates_installation(alpha);
  EXPECT_EQ(updates,
            (Installation{"/data/Tarnwick/prod-alpha-windows-x64/LauncherUpdates", scope + ":launcher"}));
  EXPECT_EQ(version_dir(updates, id_a), updates.root / "versions/11111111-1111-4111-8111-111111111111");
  EXPECT_EQ(package_dir(updates, id_a),
            updates.root / "versions/11111111-1111-4111-8111-111111111111/package");
}

class InstallFolder : public ::testing::Test {
protected:
  TempFolder tmp;
  // Describes the folder without creating it, so each test decides what is there first. It is
  // built from tmp, which must stay declared above it.
  Installation game{tmp / "Spiel", scope + ":game"};
  fs::path marker() const { return game.root / ".tarnwick-install"; }
};

TEST_F(InstallFolder, MarkerCases) {
  // A missing or empty folder passes, as there is nothing in it that could belong to someone else.
  EXPECT_TRUE(ensure_install_marker(game)); // missing
  fs::create_directory(game.root);
  EXPECT_TRUE(ensure_install_marker(game)); // empty

  // The marker must match byte for byte, so a line ending, the other kind, another scope and an
  // empty file are all refused. The last entry is the right marker with 257 - 22 - 5 = 230 spaces
  // behind it, 257 characters in all, so a correct beginning is not enough.
  const std::string refused[] = {
      scope + ":game\n",
      scope + ":game\r\n",
      scope + ":launcher",
      "dev-internal-windows-x64:game",
      "",
      std::string(257, 'x'),
      scope + ":game" + std::string(257 - scope.size() - 5, ' '),
  };
  for (const auto& content : refused) {
    test::write_file(marker(), content);
    auto s = ensure_install_marker(game);
    ASSERT_FALSE(s) << content;
    EXPECT_EQ(s.error().outermost(), other_installation) << content;
  }
  test::write_file(marker(), scope + ":game");
  EXPECT_TRUE(ensure_install_marker(game));

  fs::remove(marker());
  // One unknown file makes the difference: the same folder without a marker was accepted while it
  // was empty.
  test::write_file(game.root / "foreign.txt", "x");
  auto unmarked = ensure_install_marker(game);
  ASSERT_FALSE(unmarked);
  EXPECT_EQ(unmarked.error().outermost(), other_installation);
  EXPECT_TRUE(unmarked.error().has_cause()); // why the marker could not be read

  // A folder in the marker's place can't be read as a marker and gives the same refusal.
  fs::create_directory(marker());
  EXPECT_EQ(ensure_install_marker(game).error().outermost(), other_installation);
}

TEST_F(InstallFolder, MarkerCheckAppliesTheFolderRulesFirst) {
  fs::create_directory(tmp / "real");
  // The link leads to an empty folder. If it were followed, the check would take it for a new
  // installation and accept it.
  fs::create_directory_symlink(tmp / "real", tmp / "Spiel");
  EXPECT_EQ(ensure_install_marker(game).error().outermost(),
            "Der Pfad enthält eine Verknüpfung oder eine Datei. Bitte einen anderen Ordner wählen.");
  EXPECT_EQ(create_install_folders(game).error().outermost(),
            "Der Pfad enthält eine Verknüpfung oder eine Datei. Bitte einen anderen Ordner wählen.");
  // Nothing may have been written through the link.
  EXPECT_TRUE(fs::is_empty(tmp / "real"));
}

TEST_F(InstallFolder, CreateWritesTheMarkerOnceAndTheFolders) {
  // The parents a and b don't exist yet and are created along the way.
  Installation deep{tmp / "a/b/Spiel", game.marker};
  ASSERT_TRUE(create_install_folders(deep));
  EXPECT_EQ(test::read_file(deep.root / ".tarnwick-install"), scope + ":game");
  EXPECT_EQ(names_in(deep.root), (std::vector<std::string>{".tarnwick-install", "blocks", "versions"}));
  // A second call finds its own marker and succeeds, so callers may repeat it before each run.
  ASSERT_TRUE(create_install_folders(deep));
  EXPECT_TRUE(ensure_install_marker(deep));

  // Another scope or kind never takes it over.
  Installation launcher{deep.root, scope + ":launcher"};
  EXPECT_EQ(create_install_folders(launcher).error().outermost(), other_installation);
  EXPECT_EQ(test::read_file(deep.root / ".tarnwick-install"), scope + ":game");
}

TEST_F(InstallFolder, CreateRefusesAForeignFolderAndWritesNothing) {
  test::write_file(game.root / "save.dat", "mine");
  // The check comes before the first write. A marker left behind here would make the foreign
  // folder look like ours next time.
  EXPECT_EQ(create_install_folders(game).error().outermost(), other_installation);
  EXPECT_EQ(names_in(game.root), (std::vector<std::string>{"save.dat"}));
}

TEST_F(InstallFolder, ClearDownloadsDeletesOnlyBlockNames) {
  ASSERT_TRUE(create_install_folders(game));
  const fs::path blocks = game.root / "blocks";
  std::string upper = hex64;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  test::write_file(blocks / hex64, "b");
  test::write_file(blocks / upper, "B");
  test::write_file(blocks / "notes.txt", "keep");
  test::write_file(blocks / hex64.substr(1), "63 digits");
  test::write_file(blocks / (hex64 + "0"), "65 digits");
  test::write_file(blocks / (hex64.substr(1) + "g"), "not hex");
  ASSERT_TRUE(clear_downloads(game));
  // The three near misses stay: one digit short, one too many, one letter outside hex. The shorter
  // names sort first because their 60th character is 0 where hex64 still has an a.
  EXPECT_EQ(names_in(blocks),
            (std::vector<std::string>{hex64.substr(1), hex64.substr(1) + "g", hex64 + "0", "notes.txt"}));

  // A folder under a block's name is reported as an error and not deleted. It is then removed so
  // that the link below can take the name.
  fs::create_directory(blocks / hex64);
  EXPECT_EQ(clear_downloads(game).error().outermost(), "Ungültige Verknüpfung in der Installation.");
  fs::remove(blocks / hex64);

  test::write_file(tmp / "outside", "outside");
  fs::create_symlink(tmp / "outside", blocks / hex64);
  EXPECT_EQ(clear_downloads(game).error().outermost(), "Ungültige Verknüpfung in der Installation.");
  // The refused link was not followed, so its target keeps its content.
  EXPECT_EQ(test::read_file(tmp / "outside"), "outside");

  Installation fresh{tmp / "fresh", game.marker};
  EXPECT_TRUE(clear_downloads(fresh)); // nothing there
  EXPECT_FALSE(fs::exists(fresh.root));
}

TEST_F(InstallFolder, TemporaryFilesOfKilledWritesAreRemovedAndNothingElse) {
  ASSERT_TRUE(create_install_folders(game));
  const fs::path blocks = game.root / "blocks";
  // The form is .tmp and exactly six letters or digits.
  for (const char* name : {".tmpAb3dE9", ".tmp000000", ".tmpzzzzzz"}) test::write_file(blocks / name, "half");
  // Names our temporary-file helper never makes, and entries that are no
  // plain file, stay.
  const std::vector<std::string> kept = {".tmp-bc3dE", ".tmpAb3dE",  ".tmpAb3dE9.exe", ".tmpAb3dE99",
                                         ".tmpFOLDER", ".tmpLINKED", "x.tmpAb3dE9"};
  // The two skipped names fit the form, with six letters each, and stay because they are made
  // below as a folder and a link.
  for (const std::string& name : kept)
    if (name != ".tmpFOLDER" && name != ".tmpLINKED") test::write_file(blocks / name, "keep");
  fs::create_directory(blocks / ".tmpFOLDER");
  test::write_file(tmp / "outside", "outside");
  fs::create_symlink(tmp / "outside", blocks / ".tmpLINKED");

  ASSERT_TRUE(remove_leftover_temporaries(game));
  // kept is written in sorted order so that it can be compared directly.
  EXPECT_EQ(names_in(blocks), kept);
  test::write_file(blocks / ".tmpQwErTy", "half");
  test::write_file(blocks / hex64, "b");
  // Clearing the downloads removes leftover temporaries along with the blocks, and spares the same
  // entries.
  ASSERT_TRUE(clear_downloads(game));
  EXPECT_EQ(names_in(blocks), kept);
  EXPECT_EQ(test::read_file(tmp / "outside"), "outside");
}

TEST_F(InstallFolder, PruneKeepsTheKeptVersionAndForeignNames) {
  ASSERT_TRUE(create_install_folders(game));
  test::write_file(version_dir(game, id_a) / "package/Driftmarch.exe", "a");
  test::write_file(version_dir(game, id_b) / "release.json", "b");
  test::write_file(game.root / "versions/backup/file", "keep");
  test::write_file(game.root / "versions/readme.txt", "keep");
  // Links inside a removed version are removed, not followed.
  test::write_file(tmp / "outside/keep.txt", "keep");
  fs::create_directory_symlink(tmp / "outside", version_dir(game, id_b) / "to_outside");

  // Folders named by an id other than id_a go; backup and readme.txt are no ids and stay.
  ASSERT_TRUE(prune_versions(game, id_a));
  EXPECT_EQ(names_in(game.root / "versions"),
            (std::vector<std::string>{"11111111-1111-4111-8111-111111111111", "backup", "readme.txt"}));
  EXPECT_EQ(test::read_file(tmp / "outside/keep.txt"), "keep");

  // With no version to keep, id_a goes as well.
  ASSERT_TRUE(prune_versions(game, std::nullopt));
  EXPECT_EQ(names_in(game.root / "versions"), (std::vector<std::string>{"backup", "readme.txt"}));
}

TEST_F(InstallFolder, AVersionFolderThatIsALinkIsRefusedBeforeAnythingIsDeleted) {
  ASSERT_TRUE(create_install_folders(game));
  test::write_file(tmp / "elsewhere/precious", "keep");
  fs::create_directory_symlink(tmp / "elsewhere", version_dir(game, id_a));
  EXPECT_EQ(remove_version_dir(game, id_a).error().outermost(),
            "Der Pfad enthält eine Verknüpfung oder eine Datei. Bitte einen anderen Ordner wählen.");
  // Pruning fails on the link too and does not pass over it in silence.
  EXPECT_FALSE(prune_versions(game, std::nullopt));
  EXPECT_EQ(test::read_file(tmp / "elsewhere/precious"), "keep");

  EXPECT_TRUE(remove_version_dir(game, id_b)); // not there: nothing to do
}

TEST_F(InstallFolder, DeletesNeedTheMarker) {
  // These names have the right form for a block and a version, so the absent marker is the one
  // thing that protects them.
  test::write_file(game.root / "blocks" / hex64, "foreign");
  test::write_file(version_dir(game, id_a) / "x", "foreign");
  EXPECT_EQ(clear_downloads(game).error().outermost(), other_installation);
  EXPECT_EQ(prune_versions(game, std::nullopt).error().outermost(), other_installation);
  EXPECT_EQ(remove_version_dir(game, id_a).error().outermost(), other_installation);
  EXPECT_EQ(uninstall_game(game).error().outermost(), other_installation);
  EXPECT_TRUE(fs::exists(game.root / "blocks" / hex64));
  EXPECT_TRUE(fs::exists(version_dir(game, id_a) / "x"));
}

TEST_F(InstallFolder, UninstallRemovesEverythingOfOurs) {
  EXPECT_TRUE(uninstall_game(game)); // does not exist: nothing created
  EXPECT_FALSE(fs::exists(game.root));

  ASSERT_TRUE(create_install_folders(game));
  test::write_file(game.root / "blocks" / hex64, "b");
  test::write_file(version_dir(game, id_a) / "package/Driftmarch.exe", "a");
  test::write_file(game.root / "active.json", "{}");
  // Killed writes of blocks and of active.json.
  test::write_file(game.root / "blocks/.tmpK1lled", "half");
  // The temporary for active.json lies in the root and not in blocks, so uninstalling has to look
  // in both places.
  test::write_file(game.root / ".tmpA5tive", "half");
  ASSERT_TRUE(uninstall_game(game));
  // With nothing foreign left, the root folder goes too.
  EXPECT_FALSE(fs::exists(game.root));
}

TEST_F(InstallFolder, UninstallKeepsForeignFilesAndTheirFolders) {
  ASSERT_TRUE(create_install_folders(game));
  test::write_file(game.root / "blocks" / hex64, "b");
  test::write_file(game.root / "blocks/notes.txt", "keep");
  test::write_file(version_dir(game, id_a) / "package/Driftmarch.exe", "a");
  test::write_file(game.root / "screenshots/one.png", "keep");
  test::write_file(game.root / "active.json", "{}");
  ASSERT_TRUE(uninstall_game(game));
  // The folder blocks stays because notes.txt is in it, while versions is empty and goes. The
  // marker is gone as well, so from now on the folder counts as foreign.
  EXPECT_EQ(names_in(game.root), (std::vector<std::string>{"blocks", "screenshots"}));
  EXPECT_EQ(names_in(game.root / "blocks"), (std::vector<std::string>{"notes.txt"}));
  EXPECT_EQ(test::read_file(game.root / "screenshots/one.png"), "keep");
}

TEST_F(InstallFolder, OnlyTheGameIsUninstalled) {
  Installation updates{tmp / "LauncherUpdates", scope + ":launcher"};
  ASSERT_TRUE(create_install_folders(updates));
  // The marker is valid here, so the refusal comes from the kind and has its own message.
  EXPECT_EQ(uninstall_game(updates).error().outermost(), "Ungültiger Spielordner.");
  EXPECT_TRUE(fs::exists(updates.root / ".tarnwick-install"));
}

} // namespace
} // namespace tarnwick::install
