// The install-folder rules in their Windows form: drive, verbatim, share
// and device prefixes and UTF-16 names. Junctions and symbolic links on the
// way are refused by their reparse-point attribute, which wine does not
// model: that rule is Windows-only (the Linux stand-in tests it with links).

#include "files/file_rules.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace tarnwick::files {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

constexpr const char* not_absolute = "Bitte einen absoluten Installationspfad wählen.";
constexpr const char* not_local = "Bitte ein lokales Windows-Laufwerk verwenden.";
constexpr const char* in_steam_library = "Bitte einen Ort außerhalb der Steam-Bibliothek wählen.";
constexpr const char* link_or_file =
    "Der Pfad enthält eine Verknüpfung oder eine Datei. Bitte einen anderen Ordner wählen.";

// Only the outermost message is compared, so a row shows which rule decided and not which system
// error lay behind it.
std::string verdict(const fs::path& folder) {
  auto checked = validate_install_folder(folder);
  return checked ? std::string("ok") : checked.error().outermost();
}

TEST(WindowsFolderRules, PrefixesAndComponents) {
  TempFolder tmp;
  // The wide text is joined by hand because the rows need exact prefixes and separators; operator/
  // could add a separator or replace the left side.
  const std::wstring base = tmp.path().native();
  test::write_file(tmp / "file.txt", "x");
  const struct {
    std::wstring path;
    std::string expected;
  } cases[] = {
      {L"C:Games", not_absolute},
      {L"\\Games", not_absolute},
      {L"/Games", not_absolute},
      {L"Games\\Tarnwick", not_absolute},
      {L"C:\\Games\\..\\Tarnwick", not_absolute},
      {L"\\\\?\\C:\\Games\\..\\Tarnwick", not_absolute},
      {L"\\\\server\\share\\Games", not_local},
      {L"//server/share/Games", not_local},
      {L"\\\\?\\UNC\\server\\share\\Games", not_local},
      {L"\\\\.\\C:\\Games", not_local},
      {L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\Games", not_local},
      {base + L"\\Spiele\\SteamLibrary\\Tarnwick", in_steam_library},
      {base + L"\\Games\\STEAMAPPS", in_steam_library},
      {base + L"\\Games\\steamapps2", "ok"},
      {base + L"\\Spiele \u00dcber\\Tarnwick", "ok"},
      {base + L"/forward/slashes", "ok"},
      {base + L"\\.\\dot\\.", "ok"},
      {L"\\\\?\\" + base + L"\\Games", "ok"},
      {base + L"\\file.txt\\Games", link_or_file},
      {base + L"\\file.txt", link_or_file},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(fs::path(c.path)), c.expected) << fs::path(c.path).string();
}

TEST(WindowsFolderRules, FilesInAFolderWithAnUmlaut) {
  TempFolder tmp;
  // Paths are UTF-16 on Windows, so the wide literal is taken without a conversion.
  const fs::path folder = tmp / L"Spiele \u00dcber";
  fs::create_directory(folder);
  ASSERT_TRUE(write_file_atomically(folder / L"settings.json", "{}"));
  // The content is two bytes long, so 2 is the smallest limit that admits the file and 1 the
  // largest that refuses it.
  EXPECT_EQ(read_file_limited(folder / L"settings.json", 2).value(), "{}");
  auto too_large = read_file_limited(folder / L"settings.json", 1);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().outermost(), "Die Datei überschreitet die zulässige Größe.");
  // Nothing but the target is left in the folder.
  std::size_t entries = 0;
  // The loop counts the entries with the target's name, and the distance below counts all entries.
  // Both being 1 means that no temporary file remains.
  for (const auto& entry : fs::directory_iterator(folder))
    entries += entry.path().filename() == L"settings.json";
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // A folder where a file is expected gets the same message as a link, as on Linux.
  EXPECT_EQ(check_install_file(folder).error().outermost(), "Ungültige Verknüpfung in der Installation.");
  EXPECT_EQ(check_install_file(folder / L"missing").error().outermost(),
            "Eine Datei der Installation fehlt.");
  auto no_folder = write_file_atomically(folder / L"missing" / L"file", "x");
  ASSERT_FALSE(no_folder);
  ASSERT_NE(no_folder.error().find_system(), nullptr);
  // The comparison with errc goes by meaning, so the expectation needs no Windows error number.
  EXPECT_EQ(*no_folder.error().find_system(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(folder / L"missing"));
}

} // namespace
} // namespace tarnwick::files
