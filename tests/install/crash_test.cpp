/*
 * Starts a separate child program, kills it with SIGKILL at random moments of a download or an
 * assembly, and checks after each round what is left on disk. The fixture cuts random files into
 * blocks, writes the compressed blocks into a source folder and describes them in plan.txt, whose
 * path the child receives. The parent keeps the same plan in memory, so check_store and
 * check_active can judge the installation folder without any report from the child. That folder
 * stays between rounds, so a later child starts from what the killed ones left behind.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "install/active.hpp"
#include "install/download.hpp"
#include "install/engine_fixture.hpp"
#include "install/verification.hpp"

#ifndef TARNWICK_CRASH_CHILD
#error "TARNWICK_CRASH_CHILD must name the child program"
#endif

namespace tarnwick::install {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Only lowercase hex counts, so a name with uppercase digits would be treated as a leftover and
// fail the .tmp check in check_store.
bool is_block_name(const std::string& name) {
  return name.size() == 64 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class Crash : public ::testing::Test {
protected:
  void SetUp() override {
    installation_.root = dir_.path() / "Spiel";
    installation_.marker = "test-alpha-windows-x64:game";
    source_ = dir_.path() / "source";
    fs::create_directories(source_);
    std::map<std::string, std::string> files;
    // Each file has 787,431 bytes: twelve full blocks of 64 KiB and a last one of 999 bytes, so 13
    // blocks per file and 52 in all.
    for (int i = 0; i < 4; ++i)
      files["data/part" + std::to_string(i) + ".pak"] = testing::random_bytes(12 * 64 * 1024 + 999, 40 + i);
    // Smaller blocks than the release's 1 MiB make more moments to die in.
    plan_.manifest = testing::make_manifest({});
    for (const auto& [name, content] : files) {
      release::ReleaseFile f;
      f.path = name;
      f.size = content.size();
      f.sha256 = testing::make_block(content).block.hash;
      for (std::size_t at = 0; at < content.size(); at += 64 * 1024) {
        auto b = testing::make_block(std::string_view(content).substr(at, 64 * 1024));
        f.blocks.push_back(b.block);
        testing::write_bytes(source_ / b.block.hash, b.compressed);
      }
      plan_.manifest.files.push_back(f);
    }
    for (const auto& f : plan_.manifest.files) plan_.stored += f.size;
    // The stream is closed when SetUp returns, so the whole plan is on disk before a test spawns
    // its first child.
    std::ofstream out(dir_.path() / "plan.txt");
    for (const auto& f : plan_.manifest.files) {
      out << "file " << f.path << ' ' << f.size << ' ' << f.sha256 << '\n';
      for (const auto& b : f.blocks)
        out << "block " << b.hash << ' ' << b.size << ' ' << b.compressed_size << '\n';
    }
  }

  pid_t spawn(const char* mode) {
    // These strings are built before the fork, so the new process has nothing to allocate before
    // it calls exec.
    const std::string root = installation_.root.string(), source = source_.string(),
                      plan = (dir_.path() / "plan.txt").string();
    const pid_t pid = ::fork();
    // execl returns only when it fails. _exit then ends the copied process without running the
    // test program's exit handlers, and 127 shows up as a failure in run_to_end.
    if (pid == 0) {
      ::execl(TARNWICK_CRASH_CHILD, TARNWICK_CRASH_CHILD, mode, root.c_str(), installation_.marker.c_str(),
              source.c_str(), plan.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }

  // Runs the child to its end; the time it took.
  Clock::duration run_to_end(const char* mode) {
    // The clock starts before the fork, so the measured span includes the child's start-up, as the
    // delay before a kill does.
    const auto start = Clock::now();
    const pid_t pid = spawn(mode);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return Clock::now() - start;
  }

  // Every block file is complete and verified, and the replan lists exactly
  // the blocks without a file.
  void check_store() {
    std::set<std::string> present;
    if (fs::exists(installation_.root / "blocks"))
      for (const auto& entry : fs::directory_iterator(installation_.root / "blocks")) {
        const std::string name = entry.path().filename().string();
        if (!is_block_name(name)) {
          EXPECT_EQ(name.rfind(".tmp", 0), 0u) << name; // an interrupted write's temporary file
          continue;
        }
        present.insert(name);
      }
    std::set<std::string> all;
    for (const auto& f : plan_.manifest.files)
      for (const auto& b : f.blocks) {
        all.insert(b.hash);
        if (present.contains(b.hash)) {
          EXPECT_TRUE(read_stored_block(installation_, b)) << b.hash;
        }
      }
    for (const auto& name : present) EXPECT_TRUE(all.contains(name)) << name;
    const UpdatePlan again = plan_download(plan_, installation_);
    std::set<std::string> listed;
    std::uint64_t download = 0;
    for (const auto& b : again.blocks) {
      listed.insert(b.hash);
      download += b.compressed_size;
    }
    std::set<std::string> expected;
    for (const auto& h : all)
      if (!present.contains(h)) expected.insert(h);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(again.download, download);
    // A set drops duplicates, so equal sizes prove that the new plan names no block twice.
    EXPECT_EQ(again.blocks.size(), listed.size());
  }

  // active.json, when present, names a version that is complete.
  void check_active() {
    auto active = read_active(installation_);
    ASSERT_TRUE(active) << active.error().full_text();
    // No active version is a valid state, since the child may die before it activates one.
    if (!*active) return;
    EXPECT_TRUE(verify_installation(package_dir(installation_, (*active)->id), plan_.manifest,
                                    [](const fs::path&) -> Status { return {}; }));
    EXPECT_TRUE(fs::exists(version_dir(installation_, (*active)->id) / "release.json"));
  }

  TempDir dir_;
  Installation installation_;
  fs::path source_;
  UpdatePlan plan_;
};

TEST_F(Crash, KilledRunsLeaveOnlyVerifiedBlocksAndNoHalfVersion) {
  // The two full runs give the time spans from which the kill moments are drawn. Each starts from
  // a missing installation folder, as the first round does.
  const auto download_time = run_to_end("download");
  fs::remove_all(installation_.root);
  const auto assemble_time = run_to_end("assemble");
  fs::remove_all(installation_.root);

  std::mt19937_64 random(std::random_device{}());
  // A child that ends before its moment is checked too but kills nothing, and
  // resumed downloads end sooner than the first, so after 40 rounds more
  // follow until enough children of each kind really died mid-run.
  int killed_downloads = 0;
  int killed_assemblies = 0;
  for (int round = 0; round < 40 || ((killed_downloads < 7 || killed_assemblies < 3) && round < 400);
       ++round) {
    // Rounds 2, 5, 8 and so on assemble, which makes 13 assemblies and 27 downloads in the first
    // 40 rounds.
    const bool assemble = round % 3 == 2;
    const auto span = assemble ? assemble_time : download_time;
    std::uniform_int_distribution<long long> when(
        0, std::chrono::duration_cast<std::chrono::microseconds>(span).count());
    const pid_t pid = spawn(assemble ? "assemble" : "download");
    std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that had already ended stays waitable until waitpid, so the late signal changes
    // nothing and the round isn't counted as a kill.
    if (WIFSIGNALED(status)) ++(assemble ? killed_assemblies : killed_downloads);
    SCOPED_TRACE("round " + std::to_string(round));
    check_store();
    check_active();
    // Failed expectations in the helpers don't end the test by themselves, and later rounds would
    // only build on the broken state.
    if (HasFailure()) return;
    // Once everything is stored, start over so that later kills still hit
    // a running download.
    if (plan_download(plan_, installation_).blocks.empty() && !assemble)
      fs::remove_all(installation_.root / "blocks");
  }
  // The loop also gives up after 400 rounds, so reaching the minimum has to be checked here.
  EXPECT_GE(killed_downloads, 7);
  EXPECT_GE(killed_assemblies, 3);
}

} // namespace
} // namespace tarnwick::install
