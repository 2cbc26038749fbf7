// Runs one download (and optionally the assembly and activation) of a plan
// described in a text file, fetching blocks from a folder. The crash test
// kills it at random moments and inspects what it left behind.
//
//   crash_child download|assemble|finish <install-root> <marker> <block-source> <plan-file>
//
// assemble also writes active.json; finish then cleans up as a finished
// game run does (the other version folders and the downloaded blocks go).
// With TARNWICK_CRASH_CHILD_DIE=activated the child kills itself right after
// active.json names the new version, before that clean-up.
//
// Plan file: an optional "release <version> <sequence>" line, then
// "file <path> <size> <sha256>" lines, each followed by the file's
// "block <hash> <size> <compressed-size>" lines.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "install/active.hpp"
#include "install/assembly.hpp"
#include "install/download.hpp"
#include "install/engine_fixture.hpp"

using namespace tarnwick;

namespace {

release::Manifest read_plan(const std::string& path) {
  release::Manifest m;
  m.component = "game";
  m.channel = "alpha";
  m.platform = "windows-x64";
  m.version = "1.0.0";
  m.sequence = 1;
  m.build = 1;
  m.min_launcher = "0.0.1";
  m.min_build = 1;
  m.expires_at = std::uint64_t{1} << 62;
  std::ifstream in(path);
  std::string kind;
  while (in >> kind) {
    if (kind == "release") {
      in >> m.version >> m.sequence;
    } else if (kind == "file") {
      release::ReleaseFile f;
      in >> f.path >> f.size >> f.sha256;
      m.files.push_back(f);
    } else {
      release::Block b;
      in >> b.hash >> b.size >> b.compressed_size;
      m.files.back().blocks.push_back(b);
    }
  }
  return m;
}

// Ends like a killed process: nothing is flushed or cleaned up, and the
// exit code is the one a kill gives on Linux (128 + 9).
[[noreturn]] void die_at_once() {
#if defined(_WIN32)
  ::TerminateProcess(::GetCurrentProcess(), 128 + 9);
#else
  std::raise(SIGKILL);
#endif
  std::abort();
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: crash_child download|assemble|finish root marker source plan\n";
    return 2;
  }
  const std::string mode = argv[1];
  install::Installation installation;
  installation.root = argv[2];
  installation.marker = argv[3];
  const std::filesystem::path source = argv[4];

  install::UpdatePlan plan;
  plan.manifest = read_plan(argv[5]);
  plan.envelope = "{}";
  for (const auto& f : plan.manifest.files) plan.stored += f.size;
  plan = install::plan_download(std::move(plan), installation);

  install::StopRequest stop{0};
  // Streamed as the launcher fetches, so that earlier blocks are still being
  // flushed in the background while later ones arrive.
  const install::BlockStreamFetch fetch =
      install::testing::streamed([&](const release::Block& block) -> Result<std::string> {
        // A little network time, so that kills also land while blocks travel.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return read_all(source / block.hash);
      });
  const install::ProgressCallback progress = [](install::ProgressPayload) {};
  const platform::Seams seams = platform::system_seams();
  if (auto downloaded = install::download_blocks(plan, installation, fetch, stop, progress, seams.free_space);
      !downloaded) {
    std::cerr << downloaded.error().full_text() << "\n";
    return 1;
  }
  if (mode == "assemble" || mode == "finish") {
    auto active = install::assemble_version(
        plan, installation, [](const std::filesystem::path&) -> Status { return {}; }, stop, progress,
        seams.now());
    if (!active) {
      std::cerr << active.error().full_text() << "\n";
      return 1;
    }
    if (auto written = install::write_active(installation, *active); !written) {
      std::cerr << written.error().full_text() << "\n";
      return 1;
    }
    if (const char* die = std::getenv("TARNWICK_CRASH_CHILD_DIE"); die && std::string(die) == "activated")
      die_at_once();
    if (mode == "finish") {
      (void)install::prune_versions(installation, active->id);
      (void)install::clear_downloads(installation);
    }
  }
  return 0;
}
