/*
 * Drives the exchange of two installed program files for those of a package, inside temporary
 * folders, with the publisher check and the handshake passed in as callbacks. A swap backs up the
 * old files, puts the new ones in place and runs the handshake; after a failure it restores the
 * old files or, without permission, reports them as locked. The callbacks double as probes that
 * record, refuse or change files at an exact step, which makes the order of steps testable without
 * timing. The first tests mark plain text as signed, the later ones use real signatures and
 * programs slipped in under temporary names.
 */
#include "update/swap.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#if !defined(_WIN32)
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "config/build_config.hpp"
#include "config/publisher.hpp"
#include "platform/new_file.hpp"
#include "platform/open_folder.hpp"
#include "support/signing_authority.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::update {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The swap handles this file before the launcher, in the backup, the installation and the restore.
// Several tests below count checks or pick their moment by that order.
constexpr std::string_view updater = "TarnwickUpdate.exe";
constexpr std::string_view launcher = "TarnwickLauncher.exe";

// Two program files in an install folder and their successors in a package;
// the publisher check accepts contents beginning with "signed " and records
// what it saw, so a test can look at the install folder at that moment.
class SwapTest : public ::testing::Test {
protected:
  // Loops call this again to get fresh files between swaps. It leaves the backup folder, `checked`
  // and `on_check` as they are, so such a test removes or resets them itself where that matters.
  void SetUp() override {
    install = scratch.path() / "install";
    package = scratch.path() / "stage" / "package";
    // Only the path is set. The swap creates this folder itself and fails with file_exists when it
    // is already there.
    backup = scratch.path() / "stage" / "previous";
    fs::create_directories(install);
    fs::create_directories(package);
    write_file(install / updater, "signed old update");
    write_file(install / launcher, "signed old launcher");
    write_file(package / updater, "signed new update");
    write_file(package / launcher, "signed new launcher");
  }

  config::PublisherCheck check() {
    return [this](const fs::path& file) -> Status {
      // The content is read before on_check runs, so a hook that changes files does not alter the
      // verdict on the bytes already read.
      const std::string content = read_file(file);
      checked.push_back({file, content});
      if (on_check) on_check(file, content);
      if (!content.starts_with("signed ")) return fail("Die Windows-Signatur ist ungültig.");
      return {};
    };
  }

  // Both files have to match. A half-finished swap, with a new helper beside an old launcher,
  // makes this and holds_new_files() false alike.
  bool holds_old_files() const {
    return read_file(install / updater) == "signed old update" &&
           read_file(install / launcher) == "signed old launcher";
  }
  bool holds_new_files() const {
    return read_file(install / updater) == "signed new update" &&
           read_file(install / launcher) == "signed new launcher";
  }
  // Sorted because the directory iterator promises no order. A temporary file left behind shows up
  // as an extra name.
  std::vector<std::string> install_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(install))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempFolder scratch;
  fs::path install, package, backup;
  // Grows with every check in a test and is never cleared here; a test that compares its size
  // relies on a single swap.
  std::vector<std::pair<fs::path, std::string>> checked;
  std::function<void(const fs::path&, const std::string&)> on_check;
};

TEST_F(SwapTest, ConfirmedSwapLeavesNewFilesAndBackup) {
  // Set from inside the handshake, because the state after the swap could not show that both files
  // were already new when the handshake began.
  bool handshake_saw_new_files = false;
  auto result = swap_with_rollback(install, package, backup, true, check(), [&]() -> Status {
    handshake_saw_new_files = holds_new_files();
    return {};
  });
  ASSERT_TRUE(result) << result.error().full_text();
  EXPECT_TRUE(handshake_saw_new_files);
  EXPECT_TRUE(holds_new_files());
  EXPECT_EQ(read_file(backup / updater), "signed old update");
  EXPECT_EQ(read_file(backup / launcher), "signed old launcher");
  // The launcher comes first because the names are sorted and "L" precedes "U"; this says nothing
  // about the order of installation.
  EXPECT_EQ(install_entries(), (std::vector<std::string>{std::string(launcher), std::string(updater)}));

  // Backup, then installation, always the helper before the launcher; each
  // check sees a temporary program file beside its target.
  ASSERT_EQ(checked.size(), 4u);
  // ".tmp", six letters or digits, ".exe".
  auto temporary_name = [](const std::string& name) {
    // 4 characters of ".tmp", 6 random ones and 4 of ".exe" make 14. The length is tested first,
    // so the range from 4 to 10 lies inside the string.
    return name.size() == 14 && name.starts_with(".tmp") && name.ends_with(".exe") &&
           std::all_of(name.begin() + 4, name.begin() + 10,
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  };
  // Two backup copies with the old contents come before two installation copies with the new ones.
  // The backup is thus complete before the first installed file is touched.
  const std::vector<std::pair<fs::path, std::string>> expected = {{backup, "signed old update"},
                                                                  {backup, "signed old launcher"},
                                                                  {install, "signed new update"},
                                                                  {install, "signed new launcher"}};
  for (std::size_t i = 0; i < checked.size(); ++i) {
    EXPECT_EQ(checked[i].first.parent_path(), expected[i].first);
    EXPECT_EQ(checked[i].second, expected[i].second);
    EXPECT_TRUE(temporary_name(checked[i].first.filename().string())) << checked[i].first;
  }
}

// Returns the digest in lower-case hex, two characters a byte, high half first: the byte 0xa7
// gives 10 and 7, so "a7". The buffer has room for the longest digest, and `length` holds the 32
// bytes SHA-256 fills, which makes 64 characters.
std::string sha256_text(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

TEST_F(SwapTest, InstalledBytesAreTheReleasesEvenIfThePackageChangesAfterItsProof) {
  ExpectedContents expected;
  for (std::string_view name : {updater, launcher}) {
    const std::string bytes = read_file(package / name);
    // Size and digest are taken before any swap runs, as a release would list them. Later changes
    // to the package do not reach these values.
    expected[std::string(name)] = ExpectedContent{bytes.size(), sha256_text(bytes)};
  }
  struct Case {
    const char* what;
    std::string other; // another program that passes the publisher check
    const char* message;
  };
  // The real file, "signed new launcher", has 19 characters. The first replacement has 33 and
  // already fails on its size; the second has 19 as well, so only the digest can tell it apart,
  // and the message differs accordingly.
  const Case cases[] = {
      {"other size", "signed older launcher, pinned too", "Eine Datei hat sich geändert. Bitte reparieren."},
      {"same size", "signed NEW launcher", "Eine Datei ist beschädigt. Bitte die Installation reparieren."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The backup of the previous case would stop the next swap at once with file_exists; SetUp()
    // then puts the old and new contents back.
    fs::remove_all(backup);
    SetUp();
    // Swapped in after every proof, while the helper's backup is made.
    on_check = [&](const fs::path& file, const std::string&) {
      // The first check in the backup folder concerns the helper's copy, well before the launcher
      // is copied from the package. The second one writes the same bytes again, which changes
      // nothing.
      if (file.parent_path() == backup) write_file(package / launcher, c.other);
    };
    auto result = swap_with_rollback(
        install, package, backup, true, check(), [] { return Status{}; }, &expected);
    ASSERT_FALSE(result);
    // The outermost message says how the swap ended, its cause says why. Both are compared, since
    // a restore after the wrong failure would read the same on the outside.
    EXPECT_EQ(result.error().outermost(),
              "Das Update ist fehlgeschlagen. Die vorige Version wurde wiederhergestellt.");
    EXPECT_EQ(result.error().cause().outermost(), c.message);
    EXPECT_TRUE(holds_old_files());
    EXPECT_EQ(install_entries(), (std::vector<std::string>{std::string(launcher), std::string(updater)}));
  }
  // Unchanged, the package goes in.
  fs::remove_all(backup);
  SetUp();
  // The hook would otherwise replace the package's launcher again and the unchanged package would
  // never be tried.
  on_check = nullptr;
  ASSERT_TRUE(swap_with_rollback(
      install, package, backup, true, check(), [] { return Status{}; }, &expected));
  EXPECT_TRUE(holds_new_files());
  // A file the release does not list is not put in place.
  expected.erase(std::string(launcher));
  fs::remove_all(backup);
  SetUp();
  // Rollback is off here on purpose. Nothing is restored then, so an old launcher afterwards was
  // never replaced, rather than replaced and put back.
  EXPECT_FALSE(swap_with_rollback(
      install, package, backup, false, check(), [] { return Status{}; }, &expected));
  EXPECT_EQ(read_file(install / launcher), "signed old launcher");
}

TEST_F(SwapTest, FailedHandshakeRestoresOldFiles) {
  // The handshake fails when both new files are in place, so the restore has to bring back both of
  // them.
  auto result = swap_with_rollback(install, package, backup, true, check(), [&]() -> Status {
    return fail("Die Startbestätigung des neuen Launchers fehlt.");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(),
            "Das Update ist fehlgeschlagen. Die vorige Version wurde wiederhergestellt.");
  EXPECT_EQ(result.error().cause().outermost(), "Die Startbestätigung des neuen Launchers fehlt.");
  EXPECT_TRUE(holds_old_files());
  EXPECT_EQ(install_entries().size(), 2u);
}

TEST_F(SwapTest, BadlySignedPackageFileNeverAppearsUnderItsName) {
  // Without the "signed " prefix, check() refuses this content. The helper stays acceptable, so
  // the swap fails halfway, after one file has been replaced.
  write_file(package / launcher, "tampered new launcher");
  bool handshake_ran = false;
  on_check = [&](const fs::path&, const std::string& content) {
    // At the moment the bad file is checked, the target still holds the old
    // launcher and the helper is already new.
    if (content == "tampered new launcher") {
      EXPECT_EQ(read_file(install / launcher), "signed old launcher");
      EXPECT_EQ(read_file(install / updater), "signed new update");
    }
  };
  auto result = swap_with_rollback(install, package, backup, true, check(), [&]() -> Status {
    handshake_ran = true;
    return {};
  });
  ASSERT_FALSE(result);
  EXPECT_FALSE(handshake_ran);
  EXPECT_EQ(result.error().outermost(),
            "Das Update ist fehlgeschlagen. Die vorige Version wurde wiederhergestellt.");
  EXPECT_EQ(result.error().cause().outermost(), "Die Windows-Signatur ist ungültig.");
  // The helper was already new when the launcher was refused, so this also proves that the helper
  // came back from the backup.
  EXPECT_TRUE(holds_old_files());
  EXPECT_EQ(install_entries().size(), 2u) << "the checked temporary file must be removed";
}

TEST_F(SwapTest, SecondRunWithBackupPresentChangesNothing) {
  // An empty folder is enough: its mere presence marks an earlier run.
  fs::create_directories(backup);
  bool handshake_ran = false;
  auto result = swap_with_rollback(install, package, backup, true, check(), [&]() -> Status {
    handshake_ran = true;
    return {};
  });
  ASSERT_FALSE(result);
  ASSERT_NE(result.error().find_system(), nullptr);
  EXPECT_EQ(*result.error().find_system(), std::errc::file_exists);
  EXPECT_FALSE(handshake_ran);
  EXPECT_TRUE(holds_old_files());
  // No copy was even checked, so the swap gave up before it read or wrote a program file.
  EXPECT_TRUE(checked.empty());
}

#if !defined(_WIN32)
// Links and FIFOs: wine makes no links, Windows has no FIFOs.
TEST_F(SwapTest, StageFolderSwappedForALinkReceivesNoBackup) {
  const fs::path stage = backup.parent_path();
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(outside);
  fs::rename(stage, scratch.path() / "stage.moved");
  // The backup path now leads through the link, while the real stage folder lives on under another
  // name. A swap that simply followed the path would create its backup in `outside`.
  fs::create_directory_symlink(outside, stage);
  package = stage / "package"; // unused: the swap stops before it
  bool handshake_ran = false;
  auto result = swap_with_rollback(install, package, backup, true, check(), [&]() -> Status {
    handshake_ran = true;
    return {};
  });
  EXPECT_FALSE(result);
  EXPECT_FALSE(handshake_ran);
  EXPECT_TRUE(fs::is_empty(outside)) << "the backup went through the link";
  EXPECT_TRUE(holds_old_files());
}

// Puts a folder with the same entries as `folder` outside in its place: the
// original moves aside and its path becomes a link.
void swap_for_link(const fs::path& folder, const fs::path& outside) {
  // The rename has to come first, because a link cannot be created under a name still taken.
  // Whoever opened the folder before keeps the moved original; whoever opens the path afterwards
  // gets the link's target.
  fs::rename(folder, fs::path(folder.string() + ".moved"));
  fs::create_directory_symlink(outside, folder);
}

// The link appears during the handshake, when the backup is complete and only the restore is left.
// The old files can then come back only if the swap reads the backup folder it opened itself
// rather than the path.
TEST_F(SwapTest, RestoreReadsTheBackupItMadeWhenTheStageFolderBecomesALink) {
  const fs::path stage = backup.parent_path();
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(outside / "previous");
  // What the link offers would pass the check.
  write_file(outside / "previous" / updater, "signed planted update");
  write_file(outside / "previous" / launcher, "signed planted launcher");
  auto result = swap_with_rollback(install, package, backup, true, check(), [&]() -> Status {
    swap_for_link(stage, outside);
    return fail("Die Startbestätigung des neuen Launchers fehlt.");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(),
            "Das Update ist fehlgeschlagen. Die vorige Version wurde wiederhergestellt.")
      << result.error().full_text();
  EXPECT_TRUE(holds_old_files());
  EXPECT_EQ(install_entries(), (std::vector<std::string>{std::string(launcher), std::string(updater)}));
  // The planted file is unchanged, so the restore did not write through the link either.
  EXPECT_EQ(read_file(outside / "previous" / launcher), "signed planted launcher");
}

// Opening a pipe for reading normally blocks until someone writes to it. A restore that opened the
// backup file that way would hang this test instead of failing it.
TEST_F(SwapTest, RestoreFromABackupThatBecameAPipeFailsWithoutWaiting) {
  auto result = swap_with_rollback(install, package, backup, true, check(), [&]() -> Status {
    // The name must be free, since mkfifo does not replace an existing file.
    fs::remove(backup / updater);
    if (::mkfifo((backup / updater).c_str(), 0600) != 0) return fail("mkfifo");
    return fail("Die Startbestätigung des neuen Launchers fehlt.");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(),
            "Die vorherige Version konnte nicht wiederhergestellt werden. Bitte das Setup erneut laden.");
  // The launcher is present and no temporary file remains, although the restore broke off at the
  // first file.
  EXPECT_EQ(install_entries(), (std::vector<std::string>{std::string(launcher), std::string(updater)}));
}
#endif

TEST_F(SwapTest, WithoutRollbackPermissionFailureKeepsNewFilesAndSaysLocked) {
  auto result = swap_with_rollback(install, package, backup, false, check(), [&]() -> Status {
    return fail("Der neue Prozess wurde unerwartet beendet.");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error().outermost(),
      "Die vorige Version ist gesperrt. Bitte das neue Setup von der Downloadseite zur Reparatur starten.");
  // The handshake's own error is dropped here, unlike after a rollback, where it is kept as the
  // cause.
  EXPECT_FALSE(result.error().has_cause());
  EXPECT_TRUE(holds_new_files());
  // The folder is made even without permission, and so blocks a second run as shown above. It
  // stays empty because no old program is copied that could not be put back.
  EXPECT_TRUE(fs::is_directory(backup));
  EXPECT_TRUE(fs::is_empty(backup));
}

TEST_F(SwapTest, FailedRestoreIsReportedAndStopsAtThatFile) {
  // The restored helper fails its check: the launcher is not tried and the
  // handshake's error is dropped.
  int install_checks = 0;
  config::PublisherCheck failing_restore = [&](const fs::path& file) -> Status {
    // Copies in the backup folder are not counted. In the install folder, checks 1 and 2 are the
    // new helper and the new launcher, and check 3 is the old helper on its way back.
    if (file.parent_path() == install && ++install_checks == 3)
      return fail("Die Windows-Signatur ist ungültig.");
    return {};
  };
  auto result = swap_with_rollback(install, package, backup, true, failing_restore, []() -> Status {
    return fail("Die Startbestätigung des neuen Launchers fehlt.");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(),
            "Die vorherige Version konnte nicht wiederhergestellt werden. Bitte das Setup erneut laden.");
  EXPECT_EQ(result.error().cause().outermost(), "Die Windows-Signatur ist ungültig.");
  EXPECT_EQ(install_checks, 3);
  // The refused copy never took the helper's name and the launcher was not tried, so both files
  // are still the new ones.
  EXPECT_TRUE(holds_new_files());
}

#if !defined(_WIN32)
TEST_F(SwapTest, OnlyReplacedFilesAreRestored) {
  // A file put in place by rename has another inode even when its bytes are the same. That reveals
  // a needless restore, which a comparison of contents would miss.
  auto inode = [](const fs::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  struct Case {
    const char* what;
    // Refuses a file put into the install folder, as a full or read-only
    // folder would.
    std::function<bool(const std::string& content, std::size_t install_checks)> refused;
    // Checks expected in the install folder. In the first case the new helper is refused and
    // nothing more happens, which makes 1. In the second the new helper passes, the new launcher
    // is refused and the old helper is restored, which makes 3.
    std::size_t install_checks;
  };
  const Case cases[] = {
      // Nothing was replaced, so nothing is restored into the full folder.
      {"full from the first file", [](const std::string&, std::size_t) { return true; }, 1},
      // The helper was replaced and comes back; the launcher stays untouched.
      {"new launcher refused", [](const std::string& c, std::size_t) { return c == "signed new launcher"; },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(backup);
    SetUp();
    std::size_t install_checks = 0;
    config::PublisherCheck check_with_fault = [&](const fs::path& file) -> Status {
      // The backup must succeed for the fault to strike during installation, so its copies pass
      // uncounted.
      if (file.parent_path() != install) return {};
      ++install_checks;
      if (c.refused(read_file(file), install_checks)) return fail(Error::from_errno(ENOSPC, file.string()));
      return {};
    };
    const ino_t launcher_before = inode(install / launcher);
    // A handshake that ran would bring in an error without a system code, and the find_system()
    // check below would notice it.
    auto result = swap_with_rollback(install, package, backup, true, check_with_fault,
                                     []() -> Status { return fail("handshake must not run"); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().outermost(),
              "Das Update ist fehlgeschlagen. Die vorige Version wurde wiederhergestellt.");
    ASSERT_NE(result.error().find_system(), nullptr);
    EXPECT_EQ(*result.error().find_system(), std::errc::no_space_on_device);
    EXPECT_TRUE(holds_old_files());
    EXPECT_EQ(install_checks, c.install_checks);
    // The launcher is the very same file as before, neither replaced nor rewritten from the
    // backup.
    EXPECT_EQ(inode(install / launcher), launcher_before);
    EXPECT_EQ(install_entries(), (std::vector<std::string>{std::string(launcher), std::string(updater)}));
  }
}
#endif

TEST_F(SwapTest, RenameFailureNamesTheFileInUse) {
  // A folder in place of the target makes the rename fail.
  fs::remove(install / launcher);
  // The inner folder keeps the target from being empty, so it cannot be cleared away as an empty
  // folder either.
  fs::create_directories(install / launcher / "inside");
  auto result = install_file_atomically(package / launcher, install / launcher, check());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(), "Eine Anwendungsdatei ist noch in Benutzung oder schreibgeschützt.");
  EXPECT_NE(result.error().find_system(), nullptr);
  // The folder standing in for the launcher supplies the first name. A third entry would be the
  // temporary copy whose rename failed.
  EXPECT_EQ(install_entries(), (std::vector<std::string>{std::string(launcher), std::string(updater)}));
}

#if !defined(_WIN32)
// Links, the execute bit, signatures appended at test time and inotify:
// the Windows build proves these through the signed programs under wine.
TEST_F(SwapTest, SourceAndTargetAreChecked) {
  // The link leads to an acceptable file, so a refusal can only be due to the link itself.
  fs::create_symlink(package / launcher, scratch.path() / "link.exe");
  struct Case {
    fs::path source, target;
    std::string message;
  };
  // The first three cases have a bad source: missing, a link, a folder. The last two have a bad
  // target: a bare name without a folder, and a path that runs through a program file as if it
  // were one.
  const std::vector<Case> cases = {
      {package / "missing.exe", install / launcher, "Eine Datei der Installation fehlt."},
      {scratch.path() / "link.exe", install / launcher, "Ungültige Verknüpfung in der Installation."},
      {package, install / launcher, "Ungültige Verknüpfung in der Installation."},
      {package / launcher, "TarnwickLauncher.exe", "Ungültiges Updateziel."},
      {package / launcher, install / updater / "x.exe",
       "Der Pfad enthält eine Verknüpfung oder eine Datei. Bitte einen anderen Ordner wählen."},
  };
  for (const Case& c : cases) {
    auto result = install_file_atomically(c.source, c.target, check());
    ASSERT_FALSE(result) << c.source;
    EXPECT_EQ(result.error().outermost(), c.message) << c.source << " -> " << c.target;
  }
  // The paths are judged before a copy is made and checked, so the publisher check was never
  // asked.
  EXPECT_TRUE(checked.empty());
  EXPECT_TRUE(holds_old_files());
}

// The installed file is a new copy, so the execute bit must be set on it; without it Linux could
// not start the launcher.
TEST_F(SwapTest, InstalledFileKeepsExecutePermission) {
  ASSERT_TRUE(install_file_atomically(package / launcher, install / launcher, check()));
  const auto permissions = fs::status(install / launcher).permissions();
  EXPECT_NE(permissions & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(read_file(install / launcher), "signed new launcher");
}

// The same with real signatures: a package file of a publisher that is not
// pinned is refused before it gets its final name.
TEST(SwapWithSignatures, UnpinnedPublisherNeverReachesTheTarget) {
  test::TempFolder scratch;
  test::SigningAuthority authority;
  test::SignerOptions other;
  other.common_name = "Someone Else";
  const test::Signer stranger = authority.make_signer(other);
  config::BuildConfig config;
  config.environment = "dev";
  config.channel = "internal";
  // The stranger's certificate comes from the same authority and its signature is valid in itself.
  // Just the pin sets the two signers apart, which is why the publisher sentence is expected and
  // not the one about a broken signature.
  config.signer_pins = {authority.code_signer().pin()};
  const config::PublisherCheck check = config::publisher_check(config);

  const fs::path install = scratch / "install", package = scratch / "package";
  fs::create_directories(install);
  fs::create_directories(package);
  const std::string old_launcher = authority.signed_copy("old launcher program");
  write_file(install / launcher, old_launcher);
  write_file(package / launcher, authority.signed_copy("new launcher program", stranger));

  auto refused = install_file_atomically(package / launcher, install / launcher, check);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outermost(), "Der Herausgeber der Datei stimmt nicht mit der Freigabe überein.");
  EXPECT_EQ(read_file(install / launcher), old_launcher);
  // This install folder began with the launcher alone, so a count of 1 means that the refused
  // temporary copy is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(install), fs::directory_iterator()), 1);

  // The same call with the pinned signer must succeed, which shows that the refusal above came
  // from the signer and not from the setup.
  write_file(package / launcher, authority.signed_copy("new launcher program"));
  ASSERT_TRUE(install_file_atomically(package / launcher, install / launcher, check));
  EXPECT_EQ(read_file(install / launcher), read_file(package / launcher));
}

// The helper's check proves the backup copy it holds: a stage folder that
// becomes a link to a folder with a signed file of the same name, just as
// the copy is checked, does not let an unsigned copy pass.
TEST(SwapWithSignatures, BackupCheckReadsTheCopyHeldNotWhatItsPathNames) {
  test::TempFolder scratch;
  test::SigningAuthority authority;
  config::BuildConfig config;
  config.environment = "dev";
  config.channel = "internal";
  config.signer_pins = {authority.code_signer().pin()};

  const fs::path install = scratch / "install", stage = scratch / "stage", outside = scratch / "outside";
  const fs::path package = stage / "package", backup = stage / "previous";
  for (const fs::path& folder : {install, package, outside / "previous"}) fs::create_directories(folder);
  // The one unsigned file among the four, so only the backup copy of the old helper can be
  // refused.
  write_file(install / updater, "unsigned old update");
  write_file(install / launcher, authority.signed_copy("old launcher"));
  write_file(package / updater, authority.signed_copy("new update"));
  write_file(package / launcher, authority.signed_copy("new launcher"));

  const ProgramCheck helper_check = held_publisher_check(config);
  bool swapped = false;
  const ProgramCheck check = ProgramCheck::Held([&](const platform::OpenFolder& folder, std::string_view name,
                                                    const platform::NewFile& file) -> Status {
    // The folder is exchanged just before the real check runs. By then the copy's path names a
    // signed file, while the file handed to the check still holds the unsigned bytes. `swapped`
    // keeps this to one time; a second call would rename the link.
    if (!swapped && folder.path() == backup) {
      write_file(outside / "previous" / name, authority.signed_copy("planted"));
      swap_for_link(stage, outside);
      swapped = true;
    }
    return helper_check(folder, name, file);
  });
  bool handshake_ran = false;
  auto result = swap_with_rollback(install, package, backup, true, check, [&]() -> Status {
    handshake_ran = true;
    return {};
  });
  // Without this the test could pass although the folders were never exchanged.
  ASSERT_TRUE(swapped);
  ASSERT_FALSE(result);
  // The signature error stands outermost, with no sentence about a restore around it: the backup
  // failed before anything was replaced.
  EXPECT_EQ(result.error().outermost(),
            "Die Windows-Signatur ist ungültig. Bitte reparieren oder das Setup erneut laden.");
  EXPECT_FALSE(handshake_ran);
  EXPECT_EQ(read_file(install / updater), "unsigned old update");
  // The refused copy is removed from the folder the swap holds, which is now the moved one.
  EXPECT_FALSE(fs::exists(fs::path(stage.string() + ".moved") / "previous" / updater));

  // Unchanged, the same check accepts a signed backup copy.
  fs::remove(stage);
  fs::remove_all(fs::path(stage.string() + ".moved"));
  fs::create_directories(package);
  const std::string old_update = authority.signed_copy("old update");
  const std::string new_launcher = authority.signed_copy("new launcher");
  write_file(install / updater, old_update);
  write_file(package / updater, authority.signed_copy("new update"));
  write_file(package / launcher, new_launcher);
  ASSERT_TRUE(swap_with_rollback(install, package, backup, true, helper_check, [] { return Status{}; }));
  EXPECT_EQ(read_file(backup / updater), old_update);
  EXPECT_EQ(read_file(install / launcher), new_launcher);
}

// Another program of the pinned publisher, put over a temporary program
// file of the install folder by someone else: whatever its name holds when
// the helper renames it, the helper installs only the bytes it copied and
// proved, or fails with its sentence and (with permission) restores.
class PlantedProgramTest : public ::testing::Test {
protected:
  // Called again for each case of a loop. Files, maps and expected digests are renewed together so
  // that they agree, and `plants` goes back to 0 because one test uses it to act once per case.
  void SetUp() override {
    config.environment = "dev";
    config.channel = "internal";
    config.signer_pins = {authority.code_signer().pin()};
    plants = 0;
    for (const fs::path& folder : {install, package, stash}) fs::create_directories(folder);
    for (std::string_view name : {updater, launcher}) {
      const std::string old_bytes = authority.signed_copy("old " + std::string(name));
      const std::string new_bytes = authority.signed_copy("new " + std::string(name));
      write_file(install / name, old_bytes);
      write_file(package / name, new_bytes);
      old_files[std::string(name)] = old_bytes;
      new_files[std::string(name)] = new_bytes;
      expected[std::string(name)] = ExpectedContent{new_bytes.size(), sha256_text(new_bytes)};
    }
  }

  // Renames a fresh copy of the planted program over `name` of the install
  // folder.
  void plant(std::string_view name) {
    // Written in `stash` and then renamed, so that the install folder sees no file closed after
    // writing. CloseWatcher would otherwise report the planted program too.
    write_file(stash / "planted.exe", planted);
    fs::rename(stash / "planted.exe", install / name);
    ++plants;
  }

  // Compares each file listed in the map. An empty map would be true for any folder, but SetUp()
  // fills both maps.
  bool holds(const std::map<std::string, std::string>& files) const {
    return std::all_of(files.begin(), files.end(),
                       [&](const auto& file) { return read_file(install / file.first) == file.second; });
  }
  std::size_t install_entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(install), fs::directory_iterator()));
  }

  // The order of these members matters: the paths are built from `scratch` and the planted program
  // is signed by `authority`, so both must be declared first.
  test::TempFolder scratch;
  test::SigningAuthority authority;
  config::BuildConfig config;
  const fs::path install = scratch / "install", stage = scratch / "stage", stash = scratch / "stash";
  const fs::path package = stage / "package", backup = stage / "previous";
  // Signed by the pinned publisher, so the publisher check alone would accept it. It takes the
  // expected size and digest, or a look at the file itself, to notice the difference.
  const std::string planted = authority.signed_copy("an older launcher, signed as well");
  std::map<std::string, std::string> old_files, new_files;
  ExpectedContents expected;
  int plants = 0;
};

// Reports the temporary program files of a folder closed after writing
// (inotify, IN_CLOSE_WRITE), as a process watching the install folder sees
// them.
class CloseWatcher {
public:
  // Non-blocking, so that reading an empty queue returns at once; closed_temporaries() ends its
  // loop on that.
  explicit CloseWatcher(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE), 0);
  }
  ~CloseWatcher() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  CloseWatcher(const CloseWatcher&) = delete;
  CloseWatcher& operator=(const CloseWatcher&) = delete;

  // The names closed since the last call; the kernel queues an event before
  // the close returns, so nothing closed so far is missed.
  std::vector<std::string> closed_temporaries() {
    std::vector<std::string> names;
    // The buffer is read as inotify_event records and needs their alignment. The kernel delivers
    // whole records only, so none is split between two reads.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // `len` counts the zero bytes that pad the name, so the text ends at the first zero and
        // not at `len`.
        const std::string name = event->len > 0 ? std::string(event->name) : std::string();
        if (platform::is_temporary_file_name(name, ".exe")) names.push_back(name);
        // Records vary in length. For a 14-character temporary name the kernel pads the name with
        // zeros to 16 bytes; with the 16-byte header the next record starts 32 bytes further on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

private:
  int fd_;
};

TEST_F(PlantedProgramTest, ProgramRenamedOverTheClosedTemporaryFileIsNotInstalled) {
  for (bool rollback_allowed : {true, false}) {
    SCOPED_TRACE(rollback_allowed ? "with rollback permission" : "without rollback permission");
    fs::remove_all(backup);
    SetUp();
    // Created after SetUp(), so the files written there are not reported.
    CloseWatcher watcher(install);
    const ProgramCheck helper_check = held_publisher_check(config);
    // The watcher acts on every close before the helper's next step, so it
    // wins each race the helper leaves open.
    const ProgramCheck check =
        ProgramCheck::Held([&](const platform::OpenFolder& folder, std::string_view name,
                               const platform::NewFile& file) -> Status {
          // Planting comes before the real check. A helper that had closed its copy by now would
          // find the other program under that name.
          for (const std::string& closed : watcher.closed_temporaries()) plant(closed);
          return helper_check(folder, name, file);
        });
    bool handshake_ran = false;
    auto result = swap_with_rollback(
        install, package, backup, rollback_allowed, check,
        [&]() -> Status {
          handshake_ran = true;
          return {};
        },
        &expected);
    ASSERT_TRUE(result) << result.error().full_text();
    EXPECT_TRUE(handshake_ran);
    // The number planted is printed but not required. A helper that keeps its copy open leaves no
    // closed file to plant over, and zero is then a correct result.
    EXPECT_TRUE(holds(new_files)) << plants << " planted";
    EXPECT_EQ(install_entries(), 2u);
  }
}

TEST_F(PlantedProgramTest, ProgramRenamedOverTheTemporaryFileAfterItsCheckFailsTheSwap) {
  struct Case {
    const char* what;
    std::string_view attacked;
    bool rollback_allowed;
    std::string message;
  };
  // In the first case the swap stops at the helper file. In the other two the helper is already
  // new when the launcher fails, so the same failure ends once in a restore and once in a locked
  // version.
  const Case cases[] = {
      {"helper file, rollback", updater, true,
       "Das Update ist fehlgeschlagen. Die vorige Version wurde wiederhergestellt."},
      {"launcher file, rollback", launcher, true,
       "Das Update ist fehlgeschlagen. Die vorige Version wurde wiederhergestellt."},
      {"launcher file, no rollback", launcher, false,
       "Die vorige Version ist gesperrt. Bitte das neue Setup von der Downloadseite zur Reparatur starten."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(backup);
    SetUp();
    const ProgramCheck helper_check = held_publisher_check(config);
    // Passes on the copy, then someone else's program takes its name before
    // the rename.
    const ProgramCheck check =
        ProgramCheck::Held([&](const platform::OpenFolder& folder, std::string_view name,
                               const platform::NewFile& file) -> Status {
          Status proved = helper_check(folder, name, file);
          // Temporary names are random, so the file is recognised by its bytes: it must equal the
          // package file this case is about. `plants == 0` leaves the copies of a following
          // restore alone, and a copy that failed its check is not replaced.
          if (proved && plants == 0 && folder.path() == install &&
              read_file(package / c.attacked) == read_file(install / std::string(name)))
            plant(name);
          // The verdict is passed on unchanged, so the swap believes its copy proven and has to
          // notice the exchange by itself.
          return proved;
        });
    bool handshake_ran = false;
    auto result = swap_with_rollback(
        install, package, backup, c.rollback_allowed, check,
        [&]() -> Status {
          handshake_ran = true;
          return {};
        },
        &expected);
    // Proves that the exchange took place, and just once; without it the failure below could have
    // another reason.
    ASSERT_EQ(plants, 1);
    ASSERT_FALSE(result);
    EXPECT_FALSE(handshake_ran) << "the planted program must not be started";
    EXPECT_EQ(result.error().outermost(), c.message);
    // Without permission the error carries no cause and the old files do not come back, so both
    // are looked at after a rollback only.
    if (c.rollback_allowed) {
      EXPECT_EQ(result.error().cause().outermost(), "Eine Datei hat sich geändert. Bitte reparieren.");
      EXPECT_TRUE(holds(old_files));
    }
    // Holds in all three cases: neither the temporary copy nor the planted program stays behind
    // under a name of its own.
    EXPECT_EQ(install_entries(), 2u);
  }
}

#endif
} // namespace
} // namespace tarnwick::update
