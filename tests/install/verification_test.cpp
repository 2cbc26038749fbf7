/*
 * Runs verify_installation over a small release tree in a temporary folder, then breaks the tree
 * in one way at a time and compares the outermost error sentence. The fixture keeps the file
 * contents, the manifest made from them and a recorder that takes the place of the publisher
 * check, so a test can rewrite the tree from files_ while the manifest stays as it was. The
 * closing tests need no tree: they feed hash_file_chunks from readers in memory and try
 * is_program_file on bare names.
 */
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "install/engine_fixture.hpp"
#include "install/verification.hpp"

namespace tarnwick::install {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// The sentence depends on what differs: another size gives `changed`, the same size with other
// bytes gives `damaged`, and a name the manifest does not list gives `foreign`.
const std::string changed = "Eine Datei hat sich geändert. Bitte reparieren.";
const std::string damaged = "Eine Datei ist beschädigt. Bitte die Installation reparieren.";
const std::string foreign = "Fremde Datei im Spielordner. Bitte die Installation reparieren.";

// Notes which files reach the publisher check. Verification spreads its work over threads, so the
// set is filled under the lock.
struct Recorder {
  std::mutex mutex;
  std::set<std::string> checked;
  config::PublisherCheck check(const fs::path& root) {
    // The root is captured by value but the recorder by pointer, so the recorder must outlive the
    // returned check.
    return [this, root](const fs::path& file) -> Status {
      std::lock_guard lock(mutex);
      // Stored relative to the root with forward slashes, so the names compare directly with the
      // release paths.
      checked.insert(file.lexically_relative(root).generic_string());
      return {};
    };
  }
};

class Verification : public ::testing::Test {
protected:
  void SetUp() override {
    // The names mix upper and lower case, two programs are empty, and data/game.exe.bak carries
    // .exe without ending in it.
    files_ = {{"Driftmarch.exe", testing::random_bytes(3000, 1)},
              {"GAME.EXE", testing::random_bytes(10, 2)},
              {"bin/x64/a.dll", testing::random_bytes(20000, 3)},
              {"bin/tool.Dll", ""},
              {"data/game.exe.bak", testing::random_bytes(100, 4)},
              {"data/maps/one.pak", testing::random_bytes(9000, 5)},
              {"empty.exe", ""}};
    // Made once from the intact contents. Tests change only the disk, so files_ and the manifest
    // keep agreeing.
    manifest_ = testing::make_manifest(files_);
    testing::write_tree(root(), files_);
  }
  fs::path root() const { return dir_.path() / "package"; }
  Status verify() { return verify_installation(root(), manifest_, recorder_.check(root())); }

  TempDir dir_;
  std::map<std::string, std::string> files_;
  release::Manifest manifest_;
  Recorder recorder_;
};

// Five of the seven files are programs, the empty ones included; the .bak and .pak files must not
// appear in the set.
TEST_F(Verification, AcceptsTheReleaseAndChecksEveryProgramFile) {
  ASSERT_TRUE(verify()) << verify().error().full_text();
  EXPECT_EQ(recorder_.checked, (std::set<std::string>{"Driftmarch.exe", "GAME.EXE", "bin/x64/a.dll",
                                                      "bin/tool.Dll", "empty.exe"}));
}

// Covers an exception derived from std::exception and a plain int, which a handler for
// std::exception alone would let through.
TEST_F(Verification, AThrowingCheckGivesTheInterruptedSentenceNotItsText) {
  for (bool standard : {true, false}) {
    const config::PublisherCheck throwing = [standard](const fs::path& file) -> Status {
      if (standard) throw std::runtime_error("internal detail " + file.string());
      throw 42;
    };
    auto status = verify_installation(root(), manifest_, throwing);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().outermost(), verification_interrupted_sentence) << standard;
  }
}

TEST_F(Verification, RefusesEachKindOfDamage) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
    {"one byte longer",
     [](const fs::path& r) { testing::write_bytes(r / "data/maps/one.pak", std::string(9001, 'x')); },
     changed},
    {"one byte changed",
     [this](const fs::path& r) {
       std::string bytes = files_["data/maps/one.pak"];
       // Flipping one bit always changes the byte and keeps the size at 9000, so only the content
       // can give the damage away. The string is a copy; files_ is needed intact for the next
       // case.
       bytes[4500] ^= 1;
       testing::write_bytes(r / "data/maps/one.pak", bytes);
     },
     damaged},
    {"foreign file at the top", [](const fs::path& r) { testing::write_bytes(r / "cheat.dll", "x"); },
     foreign},
    {"foreign file in a listed folder",
     [](const fs::path& r) { testing::write_bytes(r / "bin/x64/b.dll", "x"); }, foreign},
    {"empty unlisted folder", [](const fs::path& r) { fs::create_directory(r / "logs"); }, foreign},
    {"empty folder beside listed ones", [](const fs::path& r) { fs::create_directory(r / "bin/x64/cache"); },
     foreign},
#if !defined(_WIN32) // Windows names ignore case: the write lands on the listed file.
    {"name differing in case",
     [this](const fs::path& r) {
       // Where names are case sensitive this creates a second folder, Data, beside data; the
       // listed file itself stays intact.
       testing::write_bytes(r / "Data/maps/one.pak", files_["data/maps/one.pak"]);
     },
     foreign},
    {"missing file", [](const fs::path& r) { fs::remove(r / "bin/x64/a.dll"); },
     "Eine Datei der Installation fehlt."},
    {"folder in place of a file",
     [](const fs::path& r) {
       // The file has to go first, or the folder could not take its name.
       fs::remove(r / "empty.exe");
       fs::create_directory(r / "empty.exe");
     },
     "Ungültige Verknüpfung in der Installation."},
#endif
#if !defined(_WIN32) // std::filesystem makes no links on Windows, nor does wine
    {"link in place of a file",
     [](const fs::path& r) {
       // The content stays reachable through the link, so the refusal is about the link and not
       // about missing or changed bytes.
       fs::rename(r / "GAME.EXE", r / "real.exe");
       fs::create_symlink(r / "real.exe", r / "GAME.EXE");
     },
     "Ungültige Verknüpfung in der Installation."},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewriting the tree alone would leave added files and folders from the case before.
    fs::remove_all(root());
    testing::write_tree(root(), files_);
    c.damage(root());
    auto status = verify();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().outermost(), c.message) << status.error().full_text();
  }
}

TEST_F(Verification, ReportsListedDamageBeforeForeignFilesAndInReleaseOrder) {
  testing::write_bytes(root() / "aaa-foreign.txt", "x");
  // Two damaged files: the earlier one in release order decides, however the
  // work is spread over threads.
  std::string later = files_["data/maps/one.pak"];
  // Same size, other content: alone this would be reported as `damaged`. The longer a.dll, 20001
  // bytes instead of 20000, comes earlier in the release and makes the answer `changed`.
  later[0] ^= 1;
  testing::write_bytes(root() / "data/maps/one.pak", later);
  testing::write_bytes(root() / "bin/x64/a.dll", std::string(20001, 'x'));
  // Repeated because thread timing varies from run to run, and the answer must not.
  for (int round = 0; round < 20; ++round) {
    auto status = verify();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().outermost(), changed);
  }
  // Restores the listed files but leaves aaa-foreign.txt, which is now the only fault left to
  // report.
  testing::write_tree(root(), files_);
  auto status = verify();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().outermost(), foreign);
}

// A depth of 1 shows that no further sentence was wrapped around the one the check returned.
TEST_F(Verification, PublisherFailureIsReturnedUnchanged) {
  auto status = verify_installation(root(), manifest_, [](const fs::path& file) -> Status {
    if (file.filename() == "a.dll") return fail("Die Signatur ist ungültig.");
    return {};
  });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().outermost(), "Die Signatur ist ungültig.");
  EXPECT_EQ(status.error().depth(), 1u);
}

TEST(HashFileChunks, RepeatsInterruptedReadsAndStopsOnOtherErrors) {
  int calls = 0;
  const std::string data = testing::random_bytes(20000, 9);
  std::size_t at = 0;
  ChunkReader reader = [&](std::span<char> buffer) -> Result<std::size_t> {
    ++calls;
    // Every odd call fails, so each piece of data is delivered only after one interrupted attempt.
    if (calls % 2 == 1) return fail(Error::system(std::make_error_code(std::errc::interrupted), "read"));
    // Once all 20000 bytes are handed out this is 0, which tells the caller that the data has
    // ended.
    const std::size_t n = std::min(buffer.size(), data.size() - at);
    std::copy_n(data.data() + at, n, buffer.data());
    at += n;
    return n;
  };
  release::Sha256 state;
  auto fed = hash_file_chunks(reader, state);
  ASSERT_TRUE(fed);
  EXPECT_EQ(*fed, data.size());
  EXPECT_EQ(state.finish_hex(), testing::make_block(data).block.hash);

  ChunkReader broken = [](std::span<char>) -> Result<std::size_t> {
    return fail(Error::system(std::make_error_code(std::errc::io_error), "read"));
  };
  auto error = hash_file_chunks(broken, state);
  ASSERT_FALSE(error);
  // The system error must survive inside the returned error, so that callers can still tell its
  // cause.
  ASSERT_NE(error.error().find_system(), nullptr);
  EXPECT_EQ(*error.error().find_system(), std::errc::io_error);
}

TEST(ProgramFiles, ExtensionDecidesCaseInsensitively) {
  for (const char* yes : {"a.exe", "GAME.EXE", "game.Exe", "x/y.dll", "z.DlL"})
    EXPECT_TRUE(is_program_file(yes)) << yes;
  // A bare "exe" has no dot, and "a.exe/" ends in a separator, so its last path component is
  // empty.
  for (const char* no : {"game.exe.bak", "exe", "a.ex", "dll.txt", "a.exe/"})
    EXPECT_FALSE(is_program_file(no)) << no;
}

} // namespace
} // namespace tarnwick::install
