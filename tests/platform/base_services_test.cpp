/*
 * Runs the platform services against real files, links, pipes and environment variables, and
 * checks them through std::filesystem, a plain read or the system error they report. Tests that
 * need disk entries build them in a TempFolder of their own. Many set up an entry that would
 * mislead a careless call, such as a link, a pipe without a writer or a renamed folder, then check
 * the refusal or that the target stayed untouched. Opens that could hang on a pipe go through
 * waited_for_a_writer, so a wrong one fails the test instead of stopping the run.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "platform/file_system.hpp"
#include "platform/input_file.hpp"
#include "platform/known_folders.hpp"
#include "platform/new_file.hpp"
#include "platform/open_folder.hpp"
#include "platform/random.hpp"
#include "platform/volume.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

// The stages walk the lookup order: an absolute XDG path wins, then HOME with a fixed suffix, then
// failure.
TEST(KnownFolders, XdgVariablesThenHome) {
  ScopedEnv home("HOME", "/home/player");
  {
    ScopedEnv data("XDG_DATA_HOME", "/data/here");
    ScopedEnv config("XDG_CONFIG_HOME", "/config/here");
    EXPECT_EQ(*local_app_data_folder(), fs::path("/data/here"));
    EXPECT_EQ(*roaming_app_data_folder(), fs::path("/config/here"));
  }
  {
    // Relative or empty values do not count.
    ScopedEnv data("XDG_DATA_HOME", "relative/data");
    ScopedEnv config("XDG_CONFIG_HOME", "");
    EXPECT_EQ(*local_app_data_folder(), fs::path("/home/player/.local/share"));
    EXPECT_EQ(*roaming_app_data_folder(), fs::path("/home/player/.config"));
  }
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  // With HOME relative as well, no absolute base is left. Both lookups must fail rather than
  // return something like player/.local/share, which would depend on the working directory.
  ScopedEnv relative_home("HOME", "player");
  EXPECT_FALSE(local_app_data_folder());
  EXPECT_FALSE(roaming_app_data_folder());
}

TEST(FileSystemKind, NearestExistingAncestorDecides) {
  TempFolder tmp;
  // This needs the temporary folder to lie on a local file system.
  EXPECT_EQ(*file_system_kind(tmp.path()), FileSystemKind::local);
  // None of the three levels exists, so the lookup has to climb to the temporary folder and answer
  // for that.
  EXPECT_EQ(*file_system_kind(tmp / "missing/chain/below"), FileSystemKind::local);
  EXPECT_EQ(*file_system_kind("/proc/self"), FileSystemKind::proc);
  // The climb must stop at /proc, the first ancestor that exists; going on to the root would give
  // another kind.
  EXPECT_EQ(*file_system_kind("/proc/no-such-entry/below"), FileSystemKind::proc);
  EXPECT_EQ(*file_system_kind("/sys/kernel"), FileSystemKind::sys);
}

TEST(EntryKind, ReadsTheEntryItselfNeverItsTarget) {
  TempFolder tmp;
  test::write_file(tmp / "file", "x");
  fs::create_directory(tmp / "dir");
  fs::create_directory_symlink(tmp / "dir", tmp / "dir_link");
  fs::create_symlink(tmp / "gone", tmp / "dangling");
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);

  EXPECT_EQ(*entry_kind(tmp / "file"), EntryKind::file);
  EXPECT_EQ(*entry_kind(tmp / "dir"), EntryKind::directory);
  EXPECT_EQ(*entry_kind(tmp / "dir_link"), EntryKind::link);
  // A check that followed the link would find no target and answer missing.
  EXPECT_EQ(*entry_kind(tmp / "dangling"), EntryKind::link);
  EXPECT_EQ(*entry_kind(tmp / "pipe"), EntryKind::other);
  EXPECT_EQ(*entry_kind(tmp / "missing"), EntryKind::missing);
  // The parent is a plain file, for which the system reports "not a directory" instead of "no such
  // file". Both count as missing, not as an error.
  EXPECT_EQ(*entry_kind(tmp / "file/below"), EntryKind::missing);
}

TEST(RemoveTree, RemovesLinksWithoutFollowingThem) {
  TempFolder tmp;
  test::write_file(tmp / "outside/keep.txt", "keep");
  test::write_file(tmp / "victim/a/b/file", "x");
  // A link to a folder and one to a file, at different depths: a removal that followed either
  // would reach keep.txt.
  fs::create_directory_symlink(tmp / "outside", tmp / "victim/a/to_outside");
  fs::create_symlink(tmp / "outside/keep.txt", tmp / "victim/file_link");

  ASSERT_TRUE(remove_tree(tmp / "victim"));
  // symlink_status looks at the entry itself, so even a leftover dangling link would count as
  // still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "victim")));
  EXPECT_EQ(test::read_file(tmp / "outside/keep.txt"), "keep");

  // The folder itself must not be a link.
  fs::create_directory_symlink(tmp / "outside", tmp / "top_link");
  EXPECT_FALSE(remove_tree(tmp / "top_link"));
  EXPECT_TRUE(fs::exists(tmp / "outside/keep.txt"));
}

TEST(ReadFileHead, StopsAtTheLimitAndRefusesAFinalLink) {
  TempFolder tmp;
  test::write_file(tmp / "ten", "0123456789");
  EXPECT_EQ(*read_file_head(tmp / "ten", 4), "0123");
  EXPECT_EQ(*read_file_head(tmp / "ten", 10), "0123456789");
  EXPECT_EQ(*read_file_head(tmp / "ten", 100), "0123456789");
  EXPECT_EQ(*read_file_head(tmp / "ten", 0), "");
  std::string big(200000, 'b');
  test::write_file(tmp / "big", big);
  // The largest limit must simply mean the whole file. Reserving that many bytes up front would
  // fail, and limit + 1 would wrap to 0.
  EXPECT_EQ(*read_file_head(tmp / "big", UINT64_MAX), big);

  fs::create_symlink(tmp / "ten", tmp / "link");
  auto linked = read_file_head(tmp / "link", 100);
  ASSERT_FALSE(linked);
  // Linux reports ELOOP when an open that must not follow links meets one at the end of the path,
  // even though a single link is no loop.
  EXPECT_EQ(*linked.error().find_system(), std::errc::too_many_symbolic_link_levels);
}

// Runs `open` on a pipe that no one writes to. An open that waits for a
// writer is let go after a generous time and reported.
template <class Open> bool waited_for_a_writer(const fs::path& pipe, Open open) {
  // The mutex guards returned. blocked needs no lock of its own, because it is read after join,
  // when the guard thread has ended.
  std::mutex mutex;
  std::condition_variable cv;
  bool returned = false;
  bool blocked = false;
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    // The predicate covers an open that returns before the guard starts to wait, when the
    // notification would otherwise be lost, and it ignores spurious wake-ups.
    if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return returned; })) return;
    blocked = true;
    // Opening the write end releases a reader stuck in its open. O_NONBLOCK makes this fail at
    // once if no reader is there, so the guard itself cannot hang.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  });
  open();
  {
    std::lock_guard lock(mutex);
    returned = true;
  }
  cv.notify_one();
  guard.join();
  return blocked;
}

TEST(Readers, OnlyPlainFilesAreOpened) {
  TempFolder tmp;
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  fs::create_directory(tmp / "folder");
  test::write_file(tmp / "plain", "bytes");
  // A plain read-only open would succeed on the device and the folder and wait on the pipe, so the
  // refusal has to come from a check of the file type.
  for (const fs::path& path : {tmp / "pipe", fs::path("/dev/null"), tmp / "folder"}) {
    SCOPED_TRACE(path);
    // The outer optional tells a call that never stored its result from one that stored a failure;
    // the inner result is the one expected to be false.
    std::optional<Result<std::string>> head;
    std::optional<Result<InputFile>> input;
    // The guard gets the pipe for all three paths, since it is the one entry here whose open can
    // wait for a writer.
    EXPECT_FALSE(waited_for_a_writer(tmp / "pipe", [&] { head = read_file_head(path, 100); }));
    EXPECT_FALSE(waited_for_a_writer(tmp / "pipe", [&] { input = InputFile::open(path); }));
    ASSERT_TRUE(head && input);
    EXPECT_FALSE(*head);
    EXPECT_FALSE(*input);
  }
  // A plain file reads as before, blocking reads and all.
  auto input = InputFile::open(tmp / "plain");
  ASSERT_TRUE(input) << input.error().full_text();
  std::array<char, 16> buffer{};
  // The buffer is larger than the file, so the count is the file's 5 bytes. A failed read becomes
  // 0 and fails the comparison.
  EXPECT_EQ(input->read(buffer).value_or(0), 5u);
  EXPECT_EQ(*read_file_head(tmp / "plain", 100), "bytes");
}

TEST(OpenFolder, MakesLevelsAndFilesWithoutFollowingLinks) {
  TempFolder tmp;
  fs::create_directories(tmp / "root/existing");
  fs::create_directories(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "root/link");
  test::write_file(tmp / "root/file", "x");
  fs::create_symlink(tmp / "elsewhere/target", tmp / "root/file_link");
  auto root = OpenFolder::open(tmp / "root");
  ASSERT_TRUE(root) << root.error().full_text();
  // The last part of the path given to open must not be a link either, even if it leads to a real
  // folder.
  EXPECT_FALSE(OpenFolder::open(tmp / "root/link"));

  // folder opens a level that exists and makes one that does not; both give a handle to work
  // below.
  EXPECT_TRUE(root->folder("existing"));
  auto made = root->folder("made");
  ASSERT_TRUE(made) << made.error().full_text();
  EXPECT_TRUE(fs::is_directory(tmp / "root/made"));
  auto file = made->create_file("new.exe", FileMode::executable);
  ASSERT_TRUE(file) << file.error().full_text();
  ASSERT_TRUE(file->write_all("bytes"));
  ASSERT_TRUE(file->close());
  EXPECT_EQ(test::read_file(tmp / "root/made/new.exe"), "bytes");

  // A name must be a single plain component. "link" leads to a real folder and "." exists, yet
  // both are refused.
  for (const char* name : {"link", "file", "", ".", "..", "a/b"}) EXPECT_FALSE(root->folder(name)) << name;
  // Creating never overwrites, so "file" fails. "file_link" points to a name that does not exist
  // yet: a create that followed it would make elsewhere/target, which the emptiness check below
  // would catch.
  for (const char* name : {"file", "file_link", "link", "a/b"}) EXPECT_FALSE(root->create_file(name)) << name;
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

TEST(OpenFolder, OpensOnlyPlainFilesAndStaysInTheFolderHeld) {
  TempFolder tmp;
  fs::create_directories(tmp / "held/folder");
  fs::create_directories(tmp / "elsewhere");
  test::write_file(tmp / "held/plain", "bytes");
  test::write_file(tmp / "elsewhere/plain", "other");
  fs::create_symlink(tmp / "elsewhere/plain", tmp / "held/link");
  ASSERT_EQ(::mkfifo((tmp / "held/pipe").c_str(), 0600), 0);
  auto held = OpenFolder::open(tmp / "held");
  ASSERT_TRUE(held) << held.error().full_text();
  // The folder's path now leads elsewhere.
  fs::rename(tmp / "held", tmp / "moved");
  // The handle still refers to the folder now called moved, while the old path leads to elsewhere,
  // where a file of the same name holds "other".
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "held");

  auto plain = held->open_file("plain");
  ASSERT_TRUE(plain) << plain.error().full_text();
  std::array<char, 16> buffer{};
  EXPECT_EQ(std::string(buffer.data(), plain->read(buffer).value_or(0)), "bytes");
  // path() keeps the path the folder was opened with. By now that path resolves to a different
  // file, so it tells where the file was, not how to reach it again.
  EXPECT_EQ(plain->path(), tmp / "held/plain");
  std::optional<Result<InputFile>> pipe;
  // The guard needs the pipe's present path; held/pipe would now be looked up in elsewhere.
  EXPECT_FALSE(waited_for_a_writer(tmp / "moved/pipe", [&] { pipe = held->open_file("pipe"); }));
  ASSERT_TRUE(pipe);
  EXPECT_FALSE(*pipe);
  // "folder/../plain" would resolve to a good file, but a name with a separator is refused before
  // that matters.
  for (const char* name : {"link", "folder", "missing", "", ".", "..", "folder/../plain"})
    EXPECT_FALSE(held->open_file(name)) << name;
}

TEST(OpenFolder, KnowsWhetherANameIsTheFileHeldOpen) {
  TempFolder tmp;
  auto folder = OpenFolder::open(tmp.path());
  ASSERT_TRUE(folder) << folder.error().full_text();
  auto held = folder->create_file("held.exe");
  ASSERT_TRUE(held) << held.error().full_text();
  ASSERT_TRUE(held->write_all("bytes"));
  test::write_file(tmp / "copy.exe", "bytes");
  fs::create_symlink(tmp / "held.exe", tmp / "link.exe");
  // A hard link is a second name for the same file, so it must compare equal, unlike the copy with
  // equal bytes.
  fs::create_hard_link(tmp / "held.exe", tmp / "second.exe");

  ASSERT_TRUE(folder->rename("held.exe", "placed.exe"));
  // value_or supplies the wrong answer throughout this test, so an error fails the check just as a
  // wrong verdict does.
  EXPECT_EQ(folder->is_same_file("placed.exe", *held).value_or(false), true);
  EXPECT_EQ(folder->is_same_file("second.exe", *held).value_or(false), true);
  // The same bytes, or a link to the file, are not the file.
  EXPECT_EQ(folder->is_same_file("copy.exe", *held).value_or(true), false);
  // The first rename left link.exe dangling. Putting the hard link back under held.exe makes it
  // lead to the held file again, so the next check shows that the link itself is judged.
  ASSERT_TRUE(folder->rename("second.exe", "held.exe"));
  EXPECT_EQ(folder->is_same_file("link.exe", *held).value_or(true), false);
  // Another file renamed over the name.
  ASSERT_TRUE(folder->rename("copy.exe", "placed.exe"));
  EXPECT_EQ(folder->is_same_file("placed.exe", *held).value_or(true), false);

  auto missing = folder->is_same_file("missing.exe", *held);
  ASSERT_FALSE(missing);
  EXPECT_EQ(*missing.error().find_system(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(folder->is_same_file("../held.exe", *held));
}

TEST(NewFile, CreatesOnlyNewFilesAndReplacesInOneStep) {
  TempFolder tmp;
  test::write_file(tmp / "taken", "old");
  auto taken = NewFile::create(tmp / "taken");
  ASSERT_FALSE(taken);
  EXPECT_EQ(*taken.error().find_system(), std::errc::file_exists);

  auto file = NewFile::create(tmp / "new", FileMode::executable);
  ASSERT_TRUE(file) << file.error().full_text();
  ASSERT_TRUE(file->write_all("fresh"));
  // Write, sync, close, then replace: the bytes reach the disk before the final name points at
  // them, so the name shows either the old content or the complete new one.
  ASSERT_TRUE(file->sync());
  ASSERT_TRUE(file->close());
  EXPECT_NE(fs::status(tmp / "new").permissions() & fs::perms::owner_exec, fs::perms::none);
  ASSERT_TRUE(replace_file(tmp / "new", tmp / "taken"));
  EXPECT_EQ(test::read_file(tmp / "taken"), "fresh");
  EXPECT_FALSE(fs::exists(tmp / "new"));
  // The rename is a change to the folder's entries, so the folder needs a sync of its own to make
  // it last.
  EXPECT_TRUE(sync_folder(tmp.path()));
}

TEST(NewFile, TemporaryFilesGetFreshNamesWithTheirSuffix) {
  TempFolder tmp;
  auto first = create_temporary_file(tmp.path(), ".exe", FileMode::executable);
  auto second = create_temporary_file(tmp.path(), ".exe", FileMode::executable);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path());
  const std::string name = first->path().filename().string();
  // 4 characters of ".tmp", 6 that vary and 4 of ".exe" make 14.
  EXPECT_EQ(name.size(), 14u) << name;
  EXPECT_TRUE(name.starts_with(".tmp") && name.ends_with(".exe")) << name;
  EXPECT_EQ(first->path().parent_path(), tmp.path());

  auto missing = create_temporary_file(tmp / "no-such-folder");
  ASSERT_FALSE(missing);
  EXPECT_EQ(*missing.error().find_system(), std::errc::no_such_file_or_directory);
}

TEST(Folders, ANewFolderMustNotExistYet) {
  TempFolder tmp;
  ASSERT_TRUE(create_new_folder(tmp / "fresh"));
  EXPECT_TRUE(fs::is_directory(tmp / "fresh"));
  // A second attempt must fail, so success tells the caller that the folder was made by this very
  // call.
  auto again = create_new_folder(tmp / "fresh");
  ASSERT_FALSE(again);
  EXPECT_EQ(*again.error().find_system(), std::errc::file_exists);
  EXPECT_FALSE(create_new_folder(tmp / "a" / "b")) << "the parent must exist";
  ASSERT_TRUE(create_folders(tmp / "a" / "b"));
  EXPECT_TRUE(create_folders(tmp / "a" / "b")) << "an existing tree is fine";
}

TEST(InputFile, ReadsAndSeeksPastFourGibibytes) {
  TempFolder tmp;
  const fs::path sparse = tmp / "sparse";
  test::write_file(sparse, "head");
  // 5 GiB + 3 is 5368709123. Cut to 32 bits it would be 1073741827, so a narrow length or offset
  // shows up as a wrong number.
  const std::uint64_t far = (std::uint64_t{5} << 30) + 3;
  fs::resize_file(sparse, far);
  auto input = InputFile::open(sparse);
  ASSERT_TRUE(input) << input.error().full_text();
  EXPECT_EQ(*input->length(), far);

  std::string buffer(8, 'x');
  ASSERT_TRUE(input->seek(far - 2));
  // Two bytes remain after far - 2 although eight are asked for; at the end, the next read gives 0
  // and no error.
  EXPECT_EQ(*input->read(buffer), 2u) << "a read stops at the end";
  EXPECT_EQ(*input->read(buffer), 0u);
  ASSERT_TRUE(input->seek(0));
  ASSERT_TRUE(input->read_exact(std::span<char>(buffer.data(), 4)));
  EXPECT_EQ(buffer.substr(0, 4), "head");
  ASSERT_TRUE(input->seek(far - 1));
  // One byte remains and eight are wanted. Where read would return 1, read_exact has to fail, with
  // ENODATA as the cause.
  auto short_read = input->read_exact(buffer);
  ASSERT_FALSE(short_read);
  EXPECT_EQ(*short_read.error().find_system(), std::errc::no_message_available);
  EXPECT_FALSE(InputFile::open(tmp / "missing"));
}

TEST(Listing, NamesWithoutDotEntries) {
  TempFolder tmp;
  test::write_file(tmp / "a", "");
  fs::create_directory(tmp / "b");
  auto names = list_folder(tmp.path());
  ASSERT_TRUE(names);
  // A folder lists its entries in no fixed order, so the names are sorted before comparing.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(list_folder(tmp / "missing"));
  // A plain file has to give an error, not an empty list.
  EXPECT_FALSE(list_folder(tmp / "a"));
}

TEST(Volume, FreeSpaceOfNearestExistingAncestor) {
  TempFolder tmp;
  auto here = free_space_bytes(tmp.path());
  ASSERT_TRUE(here) << here.error().full_text();
  EXPECT_GT(*here, 0u);
  EXPECT_TRUE(free_space_bytes(tmp / "not/yet/there"));
  // A relative path has no absolute ancestor to climb to, so it is refused instead of being
  // measured at the working directory.
  EXPECT_FALSE(free_space_bytes("relative/only"));
}

TEST(Clock, TruncatesToMillisecondsAndClampsBefore1970) {
  // The arguments are seconds and nanoseconds: 1,500,000 ns are 1.5 ms, cut to 1.
  EXPECT_EQ(unix_millis_from(0, 1'500'000), 1u);
  EXPECT_EQ(unix_millis_from(0, 999'999), 0u);
  EXPECT_EQ(unix_millis_from(1'700'000'000, 999'999'999), 1'700'000'000'999u);
  // -1 s plus 500,000,000 ns is half a second before 1970. The result is unsigned, so -500 would
  // turn into a huge number without the clamp.
  EXPECT_EQ(unix_millis_from(-1, 500'000'000), 0u);
  EXPECT_GT(system_now_unix_millis(), 1'700'000'000'000u);
}

TEST(Random, FillsWholeBuffersDifferentlyEachTime) {
  std::array<std::uint8_t, 64> a{}, b{};
  ASSERT_TRUE(fill_random(a));
  ASSERT_TRUE(fill_random(b));
  // Two sets of 64 random bytes match with a chance of 1 in 2^512, so equality means the buffers
  // were not filled.
  EXPECT_NE(a, b);
  std::vector<std::uint8_t> large(1 << 20);
  ASSERT_TRUE(fill_random(large));
  // Zero bytes are normal here, about 1048576 / 256 = 4096 of them, so the check asks only that
  // not all are zero.
  EXPECT_NE(std::count(large.begin(), large.end(), 0), static_cast<long>(large.size()));
}

} // namespace
} // namespace tarnwick::platform
