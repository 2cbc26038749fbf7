/*
 * Checks the install-folder rules, the single-file check, the size-limited read and the atomic
 * write against real files, links and folders on Linux. Each test starts from the same small tree,
 * which the fixture builds in a new temporary folder, and adds what it needs. Results are reduced
 * to their outermost message, or to ok, so a test states which rule decides when several could
 * apply. Most write tests also list the folder afterwards, because a leftover temporary file shows
 * up only there.
 */
#include "files/file_rules.hpp"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace tarnwick::files {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// These texts are compared in full, so rewording a message in the rules means changing it here as
// well.
const std::string not_absolute = "Bitte einen absoluten Installationspfad wählen.";
const std::string not_local = "Bitte ein lokales Windows-Laufwerk verwenden.";
const std::string steam = "Bitte einen Ort außerhalb der Steam-Bibliothek wählen.";
const std::string no_access = "Auf den Installationsordner kann nicht zugegriffen werden.";
const std::string link_or_file =
    "Der Pfad enthält eine Verknüpfung oder eine Datei. Bitte einen anderen Ordner wählen.";
const std::string no_folder = "Dateipfad ohne Verzeichnis.";
const std::string missing = "Eine Datei der Installation fehlt.";
const std::string bad_link = "Ungültige Verknüpfung in der Installation.";
const std::string too_large = "Die Datei überschreitet die zulässige Größe.";
const std::string not_activated = "Datei konnte nicht aktiviert werden. Bitte freien Speicher prüfen.";

// Success becomes "ok", so passing and failing rows fit the same table column. The value of a
// successful Result is dropped; tests that need it keep the result itself.
std::string message_of(const Status& s) { return s ? std::string("ok") : s.error().outermost(); }
template <class T> std::string message_of(const Result<T>& r) {
  return r ? std::string("ok") : r.error().outermost();
}

// Directory iteration has no fixed order, so the names are sorted before they are compared with a
// list. Links and folders count too, and a stray temporary file makes the comparison fail.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FileRules : public ::testing::Test {
protected:
  void SetUp() override {
    test::write_file(tmp / "file.txt", "x");
    fs::create_directories(tmp / "valid/sub");
    fs::create_directory_symlink(tmp / "valid", tmp / "link_to_valid");
    // gone is never created, so the link exists while its target does not. A check that followed
    // links would take the path for one that is merely missing, which is allowed.
    fs::create_symlink(tmp / "gone", tmp / "dangling");
    fs::create_directory_symlink("/proc/sys", tmp / "link_to_proc");
  }
  TempFolder tmp;
};

TEST_F(FileRules, ValidateFolderTable) {
  struct Case {
    fs::path path;
    std::string expected;
  };
  // Steam names match a whole component without regard to case: STEAMAPPS is refused, steamapps2
  // passes. A .. is refused even where valid/../valid leads back to an existing folder, while a .
  // is accepted. A trailing slash makes the system resolve a link, so link_to_valid/ needs its own
  // row. A name of 300 characters exceeds the 255 bytes that Linux file systems commonly allow, so
  // its lookup fails for a reason other than absence and it cannot pass like not-yet. The explicit
  // length 10 keeps the NUL in the string.
  const Case cases[] = {
      {tmp.path(), "ok"},
      {tmp / "valid/sub", "ok"},
      {tmp / "not-yet", "ok"},
      {tmp / "several/missing/folders", "ok"},
      {tmp / "Games/steamapps2", "ok"},
      {tmp / "valid/./sub/", "ok"},
      {"/", "ok"},
      {"relative/folder", not_absolute},
      {"", not_absolute},
      {tmp / "valid/../valid", not_absolute},
      {tmp / "..", not_absolute},
      {"/proc/sys/tarnwick", not_local},
      {"/sys/kernel/tarnwick", not_local},
      {tmp / "Spiele/SteamLibrary/Tarnwick", steam},
      {tmp / "Games/STEAMAPPS", steam},
      {tmp / "link_to_valid", link_or_file},
      {tmp / "link_to_valid/", link_or_file},
      {tmp / "link_to_valid/sub/deeper", link_or_file},
      {tmp / "dangling/below", link_or_file},
      // A link is a link, also where it leads off the local drives.
      {tmp / "link_to_proc/tarnwick", link_or_file},
      {tmp / "link_to_proc", link_or_file},
      {tmp / "file.txt", link_or_file},
      {tmp / "file.txt/as/folder", link_or_file},
      {tmp / std::string(300, 'n'), no_access},
      // The system would see the name cut at the NUL: here a Steam folder.
      {tmp / "Games" / std::string("steamapps\0", 10), no_access},
      // A name on the way that cannot be read does not hide a Steam name below it.
      {tmp / std::string(300, 'n') / "SteamLibrary", steam},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the path names the row that failed.
  for (const auto& c : cases) EXPECT_EQ(message_of(validate_install_folder(c.path)), c.expected) << c.path;
}

TEST_F(FileRules, SteamNameIsCheckedBeforeTheEntryItself) {
  // A Steam name decides even where the entry is a link.
  fs::create_directory_symlink(tmp / "valid", tmp / "SteamApps");
  // Without the Steam name this path would get the link message, as link_to_valid/sub/deeper does
  // in the table.
  EXPECT_EQ(message_of(validate_install_folder(tmp / "SteamApps/x")), steam);
}

TEST_F(FileRules, UnreadableAttributesKeepTheSystemCause) {
  auto s = validate_install_folder(tmp / std::string(300, 'n'));
  ASSERT_FALSE(s);
  // The German message does not say what went wrong, so the system error must stay reachable
  // behind it. The pointer is null when there is none, hence the check before it is dereferenced.
  ASSERT_NE(s.error().find_system(), nullptr);
  EXPECT_EQ(*s.error().find_system(), std::errc::filename_too_long);
}

TEST_F(FileRules, CheckInstallFileTable) {
  // A pipe is neither a regular file nor a folder. Opening one for reading normally blocks until a
  // writer appears, so a check that did so would hang here rather than fail.
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  fs::create_symlink(tmp / "file.txt", tmp / "file_link");
  struct Case {
    fs::path path;
    std::string expected;
  };
  // The folder part is judged first: link_to_valid/file and SteamLibrary/file get the folder
  // messages although neither file exists. The empty path is also relative, but the lack of a
  // folder decides. In the last row the 13 characters are file.txt, a NUL and .cfg; cut at the
  // NUL, the name would match the existing file.txt and pass, so it must count as missing.
  const Case cases[] = {
      {tmp / "file.txt", "ok"},
      {tmp / "valid/./../file.txt", not_absolute},
      {"/", no_folder},
      {"", no_folder},
      {"file.txt", not_absolute},
      {tmp / "missing.txt", missing},
      {tmp / "missing-folder/file.txt", missing},
      {tmp / "valid", bad_link},
      {tmp / "file_link", bad_link},
      {tmp / "dangling", bad_link},
      {tmp / "pipe", bad_link},
      {tmp / "link_to_valid/file", link_or_file},
      {tmp / "SteamLibrary/file", steam},
      {tmp / std::string("file.txt\0.cfg", 13), missing},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(check_install_file(c.path)), c.expected) << c.path;

  auto gone = check_install_file(tmp / "missing.txt");
  ASSERT_NE(gone.error().find_system(), nullptr);
  EXPECT_EQ(*gone.error().find_system(), std::errc::no_such_file_or_directory);
}

TEST_F(FileRules, ReadIsBoundedByTheLimit) {
  // The limit is inclusive: with 65536, a file of 65536 bytes is read and one of 65537 is refused.
  // A limit of 0 therefore still admits an empty file.
  test::write_file(tmp / "exact", std::string(65536, 'a'));
  test::write_file(tmp / "over", std::string(65537, 'a'));
  test::write_file(tmp / "empty", "");
  auto exact = read_file_limited(tmp / "exact", 65536);
  ASSERT_TRUE(exact) << exact.error().full_text();
  EXPECT_EQ(exact->size(), 65536u);
  EXPECT_EQ(message_of(read_file_limited(tmp / "over", 65536)), too_large);
  EXPECT_EQ(*read_file_limited(tmp / "empty", 0), "");
  EXPECT_EQ(message_of(read_file_limited(tmp / "file.txt", 0)), too_large);
  // Adding one to this limit would wrap to 0, so a read that asks for one byte more than the limit
  // to detect excess has to allow for it.
  EXPECT_EQ(*read_file_limited(tmp / "file.txt", UINT64_MAX), "x");
}

TEST_F(FileRules, ReadRefusesFoldersLinksAndMissingFiles) {
  fs::create_symlink(tmp / "file.txt", tmp / "file_link");
  EXPECT_EQ(message_of(read_file_limited(tmp / "valid", 100)), bad_link);
  // The limit of 100 is well above the one byte in file.txt, so the size cannot be what refuses
  // the link.
  EXPECT_EQ(message_of(read_file_limited(tmp / "file_link", 100)), bad_link);
  EXPECT_EQ(message_of(read_file_limited(tmp / "missing.txt", 100)), missing);
}

TEST_F(FileRules, WriteReplacesAndLeavesNoTemporaryFile) {
  fs::path target = tmp / "valid/settings.json";
  ASSERT_TRUE(write_file_atomically(target, "first"));
  ASSERT_TRUE(write_file_atomically(target, "second, longer"));
  EXPECT_EQ(test::read_file(target), "second, longer");
  // After 14 bytes, an empty write must leave an empty file: the content is replaced as a whole
  // and no old tail remains.
  ASSERT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(test::read_file(target), "");
  EXPECT_EQ(names_in(tmp / "valid"), (std::vector<std::string>{"settings.json", "sub"}));
  // Without a mode argument the owner gets no execute bit; a program has to ask for it.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::none);

  ASSERT_TRUE(write_file_atomically(tmp / "valid/program", "ELF", platform::FileMode::executable));
  EXPECT_NE(fs::status(tmp / "valid/program").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(FileRules, WriteIntoAMissingFolderCreatesNothing) {
  // The write does not create parent folders. The caller must have made them and otherwise gets
  // the system's not-found error.
  auto s = write_file_atomically(tmp / "absent/settings.json", "x");
  ASSERT_FALSE(s);
  ASSERT_NE(s.error().find_system(), nullptr);
  EXPECT_EQ(*s.error().find_system(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(tmp / "absent"));
}

TEST_F(FileRules, FailedRenameKeepsTheOldTargetAndRemovesTheTemporaryFile) {
  // The target is a folder with a file in it, which a rename of a file cannot replace. The write
  // thus fails at its last step, when the temporary file already exists and has to be removed.
  test::write_file(tmp / "valid/sub/keep", "old");
  auto s = write_file_atomically(tmp / "valid/sub", "new");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().outermost(), not_activated);
  EXPECT_NE(s.error().find_system(), nullptr);
  EXPECT_EQ(names_in(tmp / "valid"), (std::vector<std::string>{"sub"}));
  EXPECT_EQ(test::read_file(tmp / "valid/sub/keep"), "old");
}

TEST_F(FileRules, WriteAppliesTheFolderRules) {
  EXPECT_EQ(message_of(write_file_atomically("/", "x")), no_folder);
  EXPECT_EQ(message_of(write_file_atomically("settings.json", "x")), not_absolute);
  // The link rule covers the folders on the way only: a link as the last name is replaced, as the
  // next test shows.
  EXPECT_EQ(message_of(write_file_atomically(tmp / "link_to_valid/x", "x")), link_or_file);
  EXPECT_EQ(message_of(write_file_atomically(tmp / "steamapps/x", "x")), steam);
  // Cut at the NUL, the rename would land on valid/x.
  EXPECT_EQ(message_of(write_file_atomically(tmp / "valid" / std::string("x\0.json", 7), "x")),
            not_activated);
  EXPECT_FALSE(fs::exists(tmp / "valid/x"));
  EXPECT_EQ(names_in(tmp / "valid"), (std::vector<std::string>{"sub"}));
}

TEST_F(FileRules, WriteReplacesALinkAtTheTargetInsteadOfWritingThroughIt) {
  test::write_file(tmp / "outside", "outside");
  fs::create_symlink(tmp / "outside", tmp / "valid/target");
  ASSERT_TRUE(write_file_atomically(tmp / "valid/target", "mine"));
  EXPECT_EQ(test::read_file(tmp / "outside"), "outside");
  // symlink_status looks at the entry itself; status would follow a remaining link to outside and
  // report a regular file too.
  EXPECT_EQ(fs::symlink_status(tmp / "valid/target").type(), fs::file_type::regular);
}

TEST_F(FileRules, WriteIntoAnOpenFolderStaysInItWhenItsPathBecomesALink) {
  // The folder is opened before its path changes, and the writes below go through this handle. It
  // must keep meaning the same folder, later named moved, while valid leads to elsewhere.
  auto folder = platform::OpenFolder::open(tmp / "valid");
  ASSERT_TRUE(folder) << folder.error().full_text();
  // The folder's path now leads elsewhere; the write must not follow it.
  fs::create_directories(tmp / "elsewhere");
  fs::rename(tmp / "valid", tmp / "moved");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "valid");
  test::write_file(tmp / "outside", "outside");
  fs::create_symlink(tmp / "outside", tmp / "moved/linked");

  ASSERT_TRUE(write_file_atomically(*folder, "prepared", "ok"));
  ASSERT_TRUE(write_file_atomically(*folder, "prepared", "ok, again"));
  ASSERT_TRUE(write_file_atomically(*folder, "linked", "mine"));
  EXPECT_EQ(test::read_file(tmp / "moved/prepared"), "ok, again");
  EXPECT_EQ(fs::symlink_status(tmp / "moved/linked").type(), fs::file_type::regular);
  EXPECT_EQ(test::read_file(tmp / "outside"), "outside");
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere")) << "the write went through the link";
  EXPECT_EQ(names_in(tmp / "moved"), (std::vector<std::string>{"linked", "prepared", "sub"}));

  // A failed rename keeps the entry and leaves no temporary file.
  auto s = write_file_atomically(*folder, "sub", "x");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().outermost(), not_activated);
  EXPECT_EQ(names_in(tmp / "moved"), (std::vector<std::string>{"linked", "prepared", "sub"}));
}

TEST_F(FileRules, ConcurrentWritersNeverShowAPartialFile) {
  const fs::path target = tmp / "valid/shared.json";
  std::vector<std::string> payloads;
  // The payloads differ in letter and in length, from 20000 times a to 23000 times d, so truncated
  // or mixed content equals none of them. They stay below the reader's limit of 65536.
  for (int i = 0; i < 4; ++i) payloads.push_back(std::string(20000 + i * 1000, static_cast<char>('a' + i)));
  // The target exists before the threads start, so the reader can count a failed read as an error
  // from its first round on.
  ASSERT_TRUE(write_file_atomically(target, payloads[0]));

  std::atomic<bool> failed{false};
  std::vector<std::thread> writers;
  // i is captured by value because the loop changes it while the threads already run.
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&, i] {
      for (int n = 0; n < 25; ++n)
        if (!write_file_atomically(target, payloads[static_cast<std::size_t>(i)])) failed = true;
    });
  std::thread reader([&] {
    for (int n = 0; n < 200; ++n) {
      // A failed read counts too: replacing the file must leave no moment in which the target is
      // absent.
      auto bytes = read_file_limited(target, 65536);
      if (!bytes || std::find(payloads.begin(), payloads.end(), *bytes) == payloads.end()) failed = true;
    }
  });
  // The threads must end before the flag is judged and the folder listed, since a writer still at
  // work could have its temporary file there.
  for (auto& t : writers) t.join();
  reader.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(names_in(tmp / "valid"), (std::vector<std::string>{"shared.json", "sub"}));
}

} // namespace
} // namespace tarnwick::files
