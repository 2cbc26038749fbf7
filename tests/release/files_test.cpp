/*
 * Checks the rules for the file list of a release on manifests built by hand, comparing each
 * result with an exact message or "ok". Helpers supply small, consistent files, so a case spells
 * out little more than what it breaks. Where an input breaks two rules, the expected message fixes
 * which check comes first. The tests move from single paths, digests and blocks to whole manifests
 * with their count, required programs, folder clashes and total size.
 */
#include "release/files.hpp"

#include <gtest/gtest.h>

#include "release/digest.hpp"

namespace tarnwick::release {
namespace {

// The one digest accepted for a file without content. Other cases use it simply as a well-formed
// digest.
const std::string empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// A file of one block whose digest stands for its content.
ReleaseFile single(std::string path, std::uint64_t size = 100, std::uint64_t compressed = 60) {
  // The hash of the path serves as the digest of both the file and its block, since the two must
  // agree when a file has a single block. Different paths thus also give different blocks, which
  // keeps their sizes from conflicting.
  std::string hash = sha256_hex(path);
  return ReleaseFile{std::move(path), hash, size, {Block{hash, size, compressed}}};
}

// Puts the required program at files[0], and later tests rely on that place when they replace or
// erase it.
Manifest game(std::vector<ReleaseFile> files) {
  Manifest m;
  m.component = "game";
  m.files.push_back(single("Driftmarch.exe"));
  for (auto& f : files) m.files.push_back(std::move(f));
  return m;
}

// Adds no file of its own, so a case can leave out or misname either of the two required programs.
Manifest launcher(std::vector<ReleaseFile> files) {
  Manifest m;
  m.component = "launcher";
  m.files = std::move(files);
  return m;
}

std::string message_of(const Status& s) { return s ? std::string("ok") : s.error().full_text(); }

TEST(ReleasePath, Table) {
  // The limit of 240 counts the whole path: 120 + 1 + 119 passes. Device names are matched in any
  // letter case on the part before the first dot, without trailing blanks, so "Con .log" and
  // "prn.a.b" are refused while "com10" and "console.txt" pass. One literal is split after \x9f
  // because the following e would be read as another hex digit.
  struct Case {
    std::string path;
    const char* message; // "ok" when it passes
  } cases[] = {
      {"Driftmarch.exe", "ok"},
      {"Data (1)+x_y-z.pak", "ok"},
      {"bin/win64/a b.dll", "ok"},
      {std::string(240, 'a'), "ok"},
      {std::string(120, 'a') + "/" + std::string(119, 'b'), "ok"},
      {std::string(241, 'a'), "ungültige Pfadlänge"},
      {"", "ungültige Pfadlänge"},
      {".hidden", "unzulässiger Windows-Pfad"},
      {"x.", "unzulässiger Windows-Pfad"},
      {"name ", "unzulässiger Windows-Pfad"},
      {" name", "unzulässiger Windows-Pfad"},
      {"a//b", "unzulässiger Windows-Pfad"},
      {"/a", "unzulässiger Windows-Pfad"},
      {"a/", "unzulässiger Windows-Pfad"},
      {"/", "unzulässiger Windows-Pfad"},
      {".", "unzulässiger Windows-Pfad"},
      {"a/../b", "unzulässiger Windows-Pfad"},
      {"a\\b", "unzulässiger Windows-Pfad"},
      {"c:x", "unzulässiger Windows-Pfad"},
      {"a*.pak", "unzulässiger Windows-Pfad"},
      {"a?.pak", "unzulässiger Windows-Pfad"},
      {"stra\xc3\x9f"
       "e.txt",
       "unzulässiger Windows-Pfad"},
      {std::string("a\0b", 3), "unzulässiger Windows-Pfad"},
      {"con.txt", "reservierter Windows-Gerätename"},
      {"Con .log", "reservierter Windows-Gerätename"},
      {"aux", "reservierter Windows-Gerätename"},
      {"lpt0", "reservierter Windows-Gerätename"},
      {"COM9.bin", "reservierter Windows-Gerätename"},
      {"prn.a.b", "reservierter Windows-Gerätename"},
      {"NUL", "reservierter Windows-Gerätename"},
      {"data/nul/x", "reservierter Windows-Gerätename"},
      {"console.txt", "ok"},
      {"com10", "ok"},
      {"lpt", "ok"},
      {"nul_x", "ok"},
      {"xcon", "ok"},
      // Components are checked left to right, each completely.
      {"aux/.x", "reservierter Windows-Gerätename"},
      {".x/aux", "unzulässiger Windows-Pfad"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(check_release_path(c.path)), c.message) << c.path;
}

TEST(Sha256TextAndBlock, Table) {
  EXPECT_TRUE(check_sha256_text(empty_digest));
  // Exactly 64 lower-case hex digits are required. The cases are empty, 63 and 65 long, upper
  // case, and of the right length with a g or a blank at the end.
  for (const std::string& bad :
       {std::string(), empty_digest.substr(1), empty_digest + "0",
        std::string("E3B0") + empty_digest.substr(4), std::string(63, 'a') + "g", std::string(63, 'a') + " "})
    EXPECT_EQ(message_of(check_sha256_text(bad)), "ungültiger SHA-256-Hash") << bad;

  // Both sizes are tried at and just beyond their limits: 1 to 1048576 for the block, 1 to 1114112
  // compressed. The last case also has zero sizes, and the hash message still comes first.
  struct Case {
    Block block;
    const char* message;
  } cases[] = {
      {{empty_digest, 1, 1}, "ok"},
      {{empty_digest, 1048576, 1114112}, "ok"},
      {{empty_digest, 1048577, 100}, "ungültige Blockgröße"},
      {{empty_digest, 0, 100}, "ungültige Blockgröße"},
      {{empty_digest, 100, 0}, "ungültige Blockgröße"},
      {{empty_digest, 100, 1114113}, "ungültige Blockgröße"},
      {{"E3B0" + empty_digest.substr(4), 0, 0}, "ungültiger SHA-256-Hash"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(check_block(c.block)), c.message) << c.block.size;
}

TEST(ManifestFiles, CountAndRequiredFiles) {
  std::vector<ReleaseFile> many;
  // Makes 4095 files, f1 to f4095; with the program that game adds, this is 4096, the largest
  // count allowed.
  for (int i = 1; i < 4096; ++i) many.push_back(single("f" + std::to_string(i)));
  Manifest full = game(many);
  ASSERT_EQ(full.files.size(), 4096u);
  EXPECT_EQ(message_of(check_manifest_files(full)), "ok");
  full.files.push_back(single("f4096"));
  EXPECT_EQ(message_of(check_manifest_files(full)), "ungültige Anzahl Dateien");
  Manifest none = game({});
  // game puts in the program even for an empty list, so it has to be removed by hand to reach a
  // count of zero.
  none.files.clear();
  EXPECT_EQ(message_of(check_manifest_files(none)), "ungültige Anzahl Dateien");

  // A launcher package holds exactly two files, in either order and with exact letter case. The
  // count is checked before paths, so "../x" is not reported as a bad path, and when both programs
  // are missing, TarnwickLauncher.exe is named first.
  struct Case {
    const char* what;
    Manifest manifest;
    const char* message;
  } cases[] = {
      {"launcher", launcher({single("TarnwickLauncher.exe"), single("TarnwickUpdate.exe")}), "ok"},
      {"launcher in either order", launcher({single("TarnwickUpdate.exe"), single("TarnwickLauncher.exe")}),
       "ok"},
      {"three launcher files, count before paths",
       launcher({single("TarnwickLauncher.exe"), single("TarnwickUpdate.exe"), single("../x")}),
       "unerwartete Dateien im Launcher-Paket"},
      {"one launcher file", launcher({single("TarnwickLauncher.exe")}),
       "unerwartete Dateien im Launcher-Paket"},
      {"update program in lower case",
       launcher({single("TarnwickLauncher.exe"), single("tarnwickupdate.exe")}),
       "TarnwickUpdate.exe fehlt oder ist leer"},
      {"launcher program first", launcher({single("a.exe"), single("b.exe")}),
       "TarnwickLauncher.exe fehlt oder ist leer"},
      {"empty launcher program",
       launcher({ReleaseFile{"TarnwickLauncher.exe", empty_digest, 0, {}}, single("TarnwickUpdate.exe")}),
       "TarnwickLauncher.exe fehlt oder ist leer"},
      {"game program in a folder",
       [] {
         Manifest m = game({single("bin/Driftmarch.exe")});
         // Removes the program that game added and leaves only the copy in bin, which doesn't
         // count because the whole path must match.
         m.files.erase(m.files.begin());
         return m;
       }(),
       "Driftmarch.exe fehlt oder ist leer"},
      {"empty game program",
       [] {
         Manifest m = game({});
         // Digest, size and block list of this empty file agree with each other, so it is refused
         // only because the program must have content.
         m.files[0] = ReleaseFile{"Driftmarch.exe", empty_digest, 0, {}};
         return m;
       }(),
       "Driftmarch.exe fehlt oder ist leer"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(check_manifest_files(c.manifest)), c.message) << c.what;
}

TEST(ManifestFiles, PerFileRules) {
  // Just two different well-formed digests; no content with these hashes is needed.
  std::string h1 = sha256_hex("one"), h2 = sha256_hex("two");
  // game adds Driftmarch.exe to each list, which is why "driftmarch.EXE" alone is already a
  // duplicate. Sizes are chosen so that one rule breaks at a time: in the conflict within one
  // file, 10 + 11 gives the declared 21, while 10 + 10 against 21 tests the sum. With several
  // blocks the file digest can't be derived from the list, so it is not compared here.
  struct Case {
    const char* what;
    std::vector<ReleaseFile> files;
    const char* message;
  } cases[] = {
      {"folded duplicate", {single("bin/a.dll"), single("BIN/A.DLL")}, "mehrdeutiger Dateipfad"},
      {"folded duplicate of the program", {single("driftmarch.EXE")}, "mehrdeutiger Dateipfad"},
      {"bad path before duplicate", {single("a"), single("A/")}, "unzulässiger Windows-Pfad"},
      {"upper-case file digest",
       {ReleaseFile{"a", "E3B0" + empty_digest.substr(4), 0, {}}},
       "ungültiger SHA-256-Hash"},
      {"bad block", {ReleaseFile{"a", h1, 0, {Block{h1, 0, 1}}}}, "ungültige Blockgröße"},
      {"same block, other compressed size",
       {ReleaseFile{"a", h1, 10, {Block{h1, 10, 100}}},
        ReleaseFile{"b", h2, 20, {Block{h2, 10, 5}, Block{h1, 10, 101}}}},
       "widersprüchliche Größen für denselben Block"},
      {"same block, other size, same file",
       {ReleaseFile{"a", h1, 21, {Block{h2, 10, 5}, Block{h2, 11, 5}}}},
       "widersprüchliche Größen für denselben Block"},
      {"same block repeated",
       {ReleaseFile{"a", h1, 30, {Block{h2, 10, 5}, Block{h2, 10, 5}, Block{h2, 10, 5}}}},
       "ok"},
      {"sizes do not add up",
       {ReleaseFile{"a", h1, 21, {Block{h2, 10, 5}, Block{h2, 10, 5}}}},
       "Dateigröße stimmt nicht mit Blockliste überein"},
      {"size without blocks",
       {ReleaseFile{"a", empty_digest, 1, {}}},
       "Dateigröße stimmt nicht mit Blockliste überein"},
      {"single block digest differs",
       {ReleaseFile{"a", h1, 10, {Block{h2, 10, 5}}}},
       "Datei- und Blockhash widersprechen sich"},
      {"empty file", {ReleaseFile{"a", empty_digest, 0, {}}}, "ok"},
      {"empty file with another digest", {ReleaseFile{"a", h1, 0, {}}}, "falscher Hash für leere Datei"},
      {"multi-block digest not compared here",
       {ReleaseFile{"a", h1, 20, {Block{h2, 10, 5}, Block{h2, 10, 5}}}},
       "ok"},
      {"file used as folder", {single("data"), single("Data/x.bin")}, "Datei zugleich als Ordner verwendet"},
      {"folder listed after its file",
       {single("a/b/c"), single("A/B")},
       "Datei zugleich als Ordner verwendet"},
      {"common prefix is no folder", {single("data"), single("database/x")}, "ok"},
      {"clash found after all files",
       {single("data"), single("data/x"), single("bad//path")},
       "unzulässiger Windows-Pfad"},
  };
  // The clash of files and folders is looked for after the single files are checked, so in the
  // last case the bad path wins although it is listed later.
  for (const auto& c : cases) EXPECT_EQ(message_of(check_manifest_files(game(c.files))), c.message) << c.what;
}

TEST(ManifestFiles, InstallationCap) {
  // 32 GiB exactly: the program (1 MiB) and one file of 32767 equal 1 MiB blocks.
  const std::uint64_t mib = 1 << 20;
  std::string h = sha256_hex("block");
  // The same block is listed 32767 times, which is allowed because digest and sizes agree each
  // time.
  ReleaseFile big{"data.pak", sha256_hex("whole"), 32767 * mib,
                  std::vector<Block>(32767, Block{h, mib, 1000})};
  Manifest m = game({big});
  // The program from game has 100 bytes. With 1 MiB instead, the total is 1 + 32767 = 32768 MiB,
  // exactly 32 GiB.
  m.files[0] = single("Driftmarch.exe", mib);
  EXPECT_EQ(message_of(check_manifest_files(m)), "ok");

  // Size and block list grow together by one byte, so they still add up and nothing but the cap is
  // exceeded.
  m.files[0].size = mib + 1;
  m.files[0].blocks.push_back(Block{sha256_hex("tail"), 1, 9});
  m.files[0].sha256 = sha256_hex("program");
  EXPECT_EQ(message_of(check_manifest_files(m)), "Installation zu groß");

  // A size beyond the cap fails before its block list is looked at.
  Manifest huge = game({ReleaseFile{"a", h, UINT64_MAX, {}}});
  // Added to the program's 100 bytes, this size would wrap around to 99 and look small. The empty
  // block list doesn't match the size either, so the message shows that the cap is checked first.
  EXPECT_EQ(message_of(check_manifest_files(huge)), "Installation zu groß");
}

} // namespace
} // namespace tarnwick::release
