// The Windows side of the base services and the credential store, as far
// as wine models them (links and junctions it does not: their rules are
// Windows-only and tested on Linux with the stand-ins).

#include <windows.h>

#include <wincred.h>

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "platform/credential_store.hpp"
#include "platform/file_system.hpp"
#include "platform/input_file.hpp"
#include "platform/known_folders.hpp"
#include "platform/new_file.hpp"
#include "platform/open_folder.hpp"
#include "platform/own_process.hpp"
#include "platform/path_text.hpp"
#include "platform/random.hpp"
#include "platform/volume.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// "Spiele Über" as UTF-8 text and as the system's UTF-16.
const std::string umlaut_utf8 = "Spiele \xc3\x9c"
                                "ber";
const std::wstring umlaut_utf16 = L"Spiele \u00dcber";

// Null when the error carries no system code. The comparisons with std::errc go through the code's
// category, so the tests need not name Windows error numbers.
const std::error_code* system_code(const Error& e) { return e.find_system(); }

TEST(WindowsText, PathsFromUtf8TextAreUtf16AndBack) {
  auto path = path_from_utf8(umlaut_utf8);
  ASSERT_TRUE(path) << path.error().full_text();
  EXPECT_EQ(path->native(), umlaut_utf16);
  EXPECT_EQ(path_to_utf8(*path).value(), umlaut_utf8);

  // Ill-formed UTF-8 (a lone continuation byte, an encoded surrogate) and
  // a lone surrogate in a name are errors, not exceptions or guesses.
  EXPECT_FALSE(path_from_utf8("a\x80"));
  EXPECT_FALSE(path_from_utf8("\xed\xa0\x80"));
  auto lone = path_to_utf8(fs::path(std::wstring(L"a\xd800")));
  ASSERT_FALSE(lone);
  EXPECT_EQ(lone.error().outermost(), "path contains invalid UTF-8 characters");
}

TEST(WindowsBase, ClockRandomAndKnownFolders) {
  // After 2020-01-01 and a plain reading of the system clock.
  EXPECT_GT(system_now_unix_millis(), 1577836800000u);

  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    auto uuid = random_uuid();
    ASSERT_TRUE(uuid) << uuid.error().full_text();
    seen.insert(uuid->to_string());
  }
  EXPECT_EQ(seen.size(), 16u);

  for (auto folder : {local_app_data_folder(), roaming_app_data_folder()}) {
    ASSERT_TRUE(folder) << folder.error().full_text();
    EXPECT_TRUE(folder->is_absolute()) << folder->string();
    EXPECT_TRUE(fs::is_directory(*folder)) << folder->string();
  }
  // Both calls could pass the checks above with one and the same folder; this tells them apart.
  EXPECT_NE(local_app_data_folder().value(), roaming_app_data_folder().value());
}

TEST(WindowsBase, FreeSpaceOfAFolderNotMadeYet) {
  TempFolder tmp;
  // Neither "not" nor "yet" exists, so the figure can only come from an existing folder above
  // them.
  auto free = free_space_bytes(tmp / "not" / "yet");
  ASSERT_TRUE(free) << free.error().full_text();
  EXPECT_GT(*free, 0u);
  EXPECT_EQ(file_system_kind(tmp / "not" / "yet").value(), FileSystemKind::local);
}

TEST(WindowsFiles, EntriesFoldersAndNonAsciiNames) {
  TempFolder tmp;
  const fs::path folder = tmp / umlaut_utf16;
  ASSERT_TRUE(create_new_folder(folder));
  auto again = create_new_folder(folder);
  ASSERT_FALSE(again);
  EXPECT_EQ(*system_code(again.error()), std::errc::file_exists);
  test::write_file(folder / L"a.txt", "text");

  EXPECT_EQ(entry_kind(folder).value(), EntryKind::directory);
  EXPECT_EQ(entry_kind(folder / L"a.txt").value(), EntryKind::file);
  EXPECT_EQ(entry_kind(folder / L"missing").value(), EntryKind::missing);
  // Windows reports a missing parent with another code than a missing last element; both have to
  // count as missing rather than as an error.
  EXPECT_EQ(entry_kind(folder / L"missing" / L"below").value(), EntryKind::missing);
  // The system would cut the name at the NUL and look at another entry.
  EXPECT_FALSE(entry_kind(fs::path(std::wstring(L"C:\\a\0b", 6))));

  // Listed names are UTF-8: the folder's own name comes back as it was given.
  auto names = list_folder(tmp.path());
  ASSERT_TRUE(names) << names.error().full_text();
  // Exactly one name: a.txt lies one level deeper and must not show up, so the listing does not
  // descend.
  EXPECT_EQ(*names, std::vector<std::string>{umlaut_utf8});

  EXPECT_EQ(read_file_head(folder / L"a.txt", 2).value(), "te");
  // The length is an upper limit, not a demand: asking for 100 bytes of a four-byte file gives the
  // four.
  EXPECT_EQ(read_file_head(folder / L"a.txt", 100).value(), "text");
  auto of_folder = read_file_head(folder, 100);
  ASSERT_FALSE(of_folder);
  EXPECT_EQ(*system_code(of_folder.error()), std::errc::invalid_argument);
  // The expected value is the path as it was put together, so this holds only while the temporary
  // folder's own path is already canonical.
  EXPECT_EQ(canonical_path(folder / L"a.txt").value(), folder / L"a.txt");

  // A removed folder takes a read-only file inside along.
  ASSERT_TRUE(create_folders(folder / L"deep" / L"er"));
  test::write_file(folder / L"deep" / L"er" / L"locked.txt", "x");
  // Windows refuses to delete a file with this attribute, so remove_tree succeeds only if it deals
  // with the attribute itself.
  ASSERT_TRUE(
      ::SetFileAttributesW((folder / L"deep" / L"er" / L"locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(remove_tree(folder));
  EXPECT_FALSE(fs::exists(folder));
}

TEST(WindowsFiles, NewFileFlushAndReplace) {
  TempFolder tmp;
  // The target exists beforehand, so replace_file has to overwrite it and not merely rename into a
  // free name.
  test::write_file(tmp / "target", "old");
  auto temp = create_temporary_file(tmp.path());
  ASSERT_TRUE(temp) << temp.error().full_text();
  EXPECT_TRUE(is_temporary_file_name(temp->path().filename().string()));
  // Kept apart from the file object, to check after the replacement that the temporary name is
  // gone.
  const fs::path temp_path = temp->path();
  ASSERT_TRUE(temp->write_all("new contents"));
  temp->start_sync();
  EXPECT_TRUE(temp->started_sync_finished());
  // Flushing comes before the replacement, so that the target name does not come to stand for
  // contents still in the cache.
  ASSERT_TRUE(temp->sync());
  ASSERT_TRUE(temp->close());
  ASSERT_TRUE(replace_file(temp_path, tmp / "target"));
  EXPECT_EQ(test::read_file(tmp / "target"), "new contents");
  EXPECT_FALSE(fs::exists(temp_path));
  ASSERT_TRUE(sync_folder(tmp.path()));

  // The name is taken, so create has to fail and leave the file alone; the length and contents
  // read below are still those of the replacement.
  auto taken = NewFile::create(tmp / "target");
  ASSERT_FALSE(taken);
  EXPECT_EQ(*system_code(taken.error()), std::errc::file_exists);

  auto input = InputFile::open(tmp / "target");
  ASSERT_TRUE(input) << input.error().full_text();
  EXPECT_EQ(input->length().value(), 12u);
  // "new contents" has 12 bytes; seeking to 4 skips "new " and leaves exactly the 8 bytes of
  // "contents".
  ASSERT_TRUE(input->seek(4));
  std::string rest(8, '\0');
  ASSERT_TRUE(input->read_exact(rest));
  EXPECT_EQ(rest, "contents");
  char more = 0;
  // At the end of the file read reports zero bytes as a success, while read_exact treats the one
  // missing byte as an error.
  EXPECT_EQ(input->read({&more, 1}).value(), 0u);
  EXPECT_FALSE(input->read_exact({&more, 1}));
  EXPECT_FALSE(InputFile::open(tmp.path()));
}

TEST(WindowsFiles, OpenFolderWorksRelativeToItsHandle) {
  TempFolder tmp;
  auto root = OpenFolder::open(tmp.path());
  ASSERT_TRUE(root) << root.error().full_text();
  // folder() makes the folder if it is missing and enters it if it exists; new_folder() insists on
  // making it and fails on a taken name.
  auto sub = root->folder(umlaut_utf8);
  ASSERT_TRUE(sub) << sub.error().full_text();
  EXPECT_TRUE(fs::is_directory(tmp / umlaut_utf16));
  EXPECT_TRUE(root->folder(umlaut_utf8)); // existing: entered
  EXPECT_FALSE(root->new_folder(umlaut_utf8));

  auto file = sub->create_file("part");
  ASSERT_TRUE(file) << file.error().full_text();
  ASSERT_TRUE(file->write_all("bytes"));
  ASSERT_TRUE(file->sync());
  ASSERT_TRUE(file->close());
  // A taken name is refused even though the first handle is already closed.
  EXPECT_FALSE(sub->create_file("part"));
  auto renamed = sub->rename("part", "whole");
  ASSERT_TRUE(renamed) << renamed.error().full_text();
  EXPECT_EQ(test::read_file(tmp / umlaut_utf16 / L"whole"), "bytes");
  {
    // The inner scope ends the input's life before remove_file: on Windows an open handle can
    // block a deletion or keep the name in place until it is closed.
    auto input = sub->open_file("whole");
    ASSERT_TRUE(input) << input.error().full_text();
    std::string bytes(5, '\0');
    ASSERT_TRUE(input->read_exact(bytes));
    EXPECT_EQ(bytes, "bytes");
  }
  EXPECT_FALSE(root->open_file(umlaut_utf8)); // a folder is no file
  EXPECT_FALSE(root->remove_file(umlaut_utf8));
  ASSERT_TRUE(sub->remove_file("whole"));
  EXPECT_FALSE(fs::exists(tmp / umlaut_utf16 / L"whole"));
  ASSERT_TRUE(sub->sync());

  // One path element only: no separator, no stream name, no climbing up.
  for (const char* name : {"a\\b", "a/b", "a:stream", "..", ".", ""}) {
    EXPECT_FALSE(root->create_file(name)) << name;
    EXPECT_FALSE(root->folder(name)) << name;
  }
  // A name let through in part would leave "a" behind, as the folder of "a/b" or as the file that
  // carries the stream.
  EXPECT_FALSE(fs::exists(tmp / "a"));
  EXPECT_FALSE(OpenFolder::open(tmp / "missing"));
}

TEST(WindowsFiles, KnowsWhetherANameIsTheFileHeldOpen) {
  TempFolder tmp;
  auto folder = OpenFolder::open(tmp.path());
  ASSERT_TRUE(folder) << folder.error().full_text();
  auto held = folder->create_file("held.exe");
  ASSERT_TRUE(held) << held.error().full_text();
  ASSERT_TRUE(held->write_all("bytes"));

  // ASSERT_FALSE looks at the result, not at the answer inside it: a name that does not exist is
  // an error with a system code, not a plain "different file". The malformed names below must fail
  // in the same way.
  auto missing = folder->is_same_file("missing.exe", *held);
  ASSERT_FALSE(missing);
  EXPECT_EQ(*system_code(missing.error()), std::errc::no_such_file_or_directory);
  for (const char* name : {"..\\held.exe", "a/b", "held.exe:stream", ""})
    EXPECT_FALSE(folder->is_same_file(name, *held)) << name;

  test::write_file(tmp / "copy.exe", "bytes");
  // A hard link is a second name for the same file, so it has to count as the same, unlike the
  // copy with equal bytes.
  fs::create_hard_link(tmp / "held.exe", tmp / "second.exe");
  // Renamed while the handle is open: the comparison must follow the file itself and not the name
  // it was created under.
  ASSERT_TRUE(folder->rename("held.exe", "placed.exe"));
  // The fallback in value_or is the wrong answer in each of these checks, so an error fails the
  // expectation instead of passing as a match or a mismatch.
  EXPECT_EQ(folder->is_same_file("placed.exe", *held).value_or(false), true);
  EXPECT_EQ(folder->is_same_file("second.exe", *held).value_or(false), true);
  // The same bytes are not the file.
  EXPECT_EQ(folder->is_same_file("copy.exe", *held).value_or(true), false);
}

TEST(WindowsOwnProcess, IdAndArguments) {
  EXPECT_EQ(current_process_id(), ::GetCurrentProcessId());
  auto arguments = own_arguments();
  // The arguments depend on how the test program was started, so only success is checked.
  ASSERT_TRUE(arguments) << arguments.error().full_text();
}

// The credential manager as the launcher uses it: one generic credential
// per target, written by another program where the case needs one.
class WindowsCredentials : public ::testing::Test {
protected:
  // Runs after a failed assertion too, so no test credential stays in the user's store. The result
  // is dropped because a test may have left nothing to delete.
  void TearDown() override { (void)delete_stored_login(target_); }

  // Writes through the Windows API and past store_login, which puts blobs under the target that
  // store_login would refuse.
  void store_foreign(const std::string& blob) {
    CREDENTIALW record{};
    record.Type = CRED_TYPE_GENERIC;
    record.TargetName = wide_target_.data();
    record.CredentialBlobSize = static_cast<DWORD>(blob.size());
    // The record wants a pointer to mutable bytes even though CredWriteW only reads them; hence
    // the const_cast.
    record.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()));
    record.Persist = CRED_PERSIST_LOCAL_MACHINE;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(::CredWriteW(&record, 0)) << ::GetLastError();
  }

  // The process id keeps test programs running side by side off each other's credential.
  const std::string target_ = "Tarnwick/test-" + std::to_string(::GetCurrentProcessId()) + "/refresh";
  // Widening character by character is right only because the target is plain ASCII. It reads
  // target_, so it must stay declared after it.
  std::wstring wide_target_ = std::wstring(target_.begin(), target_.end());
};

TEST_F(WindowsCredentials, StoreReplaceReadAndDelete) {
  // Two layers: the read succeeds, and the optional inside is empty. Having no login is not an
  // error, and neither is deleting one that is not there.
  EXPECT_EQ(read_stored_login(target_).value(), std::nullopt);
  EXPECT_TRUE(delete_stored_login(target_));

  ASSERT_TRUE(store_login(target_, "first"));
  ASSERT_TRUE(store_login(target_, "second \xc3\xbc"));
  EXPECT_EQ(read_stored_login(target_).value(), "second \xc3\xbc");

  PCREDENTIALW record = nullptr;
  // Read past read_stored_login, to see the record as other programs find it: user name and
  // persistence are not part of what read_stored_login returns.
  ASSERT_TRUE(::CredReadW(wide_target_.c_str(), CRED_TYPE_GENERIC, 0, &record));
  EXPECT_EQ(std::wstring(record->UserName), L"Tarnwick");
  EXPECT_EQ(record->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  ::CredFree(record);

  ASSERT_TRUE(delete_stored_login(target_));
  EXPECT_EQ(read_stored_login(target_).value(), std::nullopt);
}

TEST_F(WindowsCredentials, TokenLimitsAndForeignBlobs) {
  // The limit itself is still allowed; the loop below takes the nearest sizes outside the range, 0
  // and one byte more.
  EXPECT_TRUE(store_login(target_, std::string(max_stored_login_bytes, 't')));
  EXPECT_EQ(read_stored_login(target_).value()->size(), max_stored_login_bytes);
  for (std::size_t size : {std::size_t{0}, max_stored_login_bytes + 1}) {
    auto stored = store_login(target_, std::string(size, 't'));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().outermost(), "Die Anmeldebestätigung ist ungültig.");
  }
  // Unchanged by the refused ones.
  EXPECT_EQ(read_stored_login(target_).value()->size(), max_stored_login_bytes);

  for (const std::string& blob : {std::string("\xff\xfe"), std::string(3000, 'x'), std::string()}) {
    // Each write replaces the one before under the same target. Whatever was found, the read must
    // succeed and report no login rather than an error.
    store_foreign(blob);
    EXPECT_EQ(read_stored_login(target_).value(), std::nullopt) << blob.size();
  }
}

} // namespace
} // namespace tarnwick::platform
