// Fresh install of a 1 GiB game end to end: build_update_plan, download_blocks
// from the HTTPS test service on loopback, assemble_version (which verifies
// the assembled folder), against the single-core serial ZSTD_decompress +
// SHA-256 over the same 1024 blocks in memory. Program files are not
// signature-checked here (a publisher check that accepts).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "api/requests.hpp"
#include "install/assembly.hpp"
#include "install/bench_support.hpp"
#include "install/download.hpp"
#include "install/service_fixture.hpp"
#include "ratio.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

[[noreturn]] void die(const Error& error) {
  std::fprintf(stderr, "%s\n", error.full_text().c_str());
  std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path folder = fs::temp_directory_path() / "tarnwick-install-bench";
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::printf("preparing a game of 64 files of 16 MiB ...\n");
  bench::ServedRelease s = bench::serve_release(folder, 64, 16);
  config::BuildConfig config;
  config.environment = "dev";
  config.channel = "internal";
  const install::BlockFetch fetch = [&s](const release::Block& block) {
    return api::fetch_block(*s.client, block);
  };

  std::uint64_t peak_growth = 0, download_growth = 0;
  // Where the time of each install goes: planning, download, assembly with
  // its verification, and that verification alone (timed once more after).
  bench::Rounds planning, downloading, assembling, verifying;
  fs::path last_package;
  const auto install = [&] {
    install::StopRequest stop{0};
    const std::uint64_t before = bench::resident_bytes();
    std::atomic<std::uint64_t> highest{before};
    const install::ProgressCallback progress = [&highest](install::ProgressPayload) {
      const std::uint64_t now = bench::resident_bytes();
      std::uint64_t seen = highest.load();
      while (now > seen && !highest.compare_exchange_weak(seen, now)) {}
    };
    auto start = std::chrono::steady_clock::now();
    auto plan = install::build_update_plan(s.release.manifest, s.release.envelope, store::Component::game,
                                           config, s.installation, std::nullopt);
    if (!plan) die(plan.error());
    planning.seconds.push_back(bench::seconds_since(start));
    start = std::chrono::steady_clock::now();
    if (auto done = install::download_blocks(*plan, s.installation, fetch, stop, progress); !done)
      die(done.error());
    downloading.seconds.push_back(bench::seconds_since(start));
    download_growth = std::max(download_growth, highest.load() - before);
    start = std::chrono::steady_clock::now();
    auto active = install::assemble_version(
        *plan, s.installation, [](const fs::path&) -> Status { return {}; }, stop, progress,
        store::now_unix_millis());
    if (!active) die(active.error());
    assembling.seconds.push_back(bench::seconds_since(start));
    peak_growth = std::max(peak_growth, highest.load() - before);
    last_package = install::package_dir(s.installation, active->id);
  };
  const auto baseline = [&s] { bench::serial_decompress_and_hash(s); };

  install(); // warm connections and allocator
  baseline();
  std::printf("fresh install, %zu blocks of 1 MiB (%.1f MiB compressed), %d rounds:\n",
              s.release.blocks.size(), s.compressed_bytes / 1048576.0, rounds);
  // A fresh install starts from an empty folder: deleting the last round's
  // gigabyte is no part of it and happens before the round's sync.
  bench::Comparison c;
  for (int i = 0; i < rounds; ++i) {
    fs::remove_all(s.installation.root);
    if (i % 2 == 0) {
      c.subject.seconds.push_back(bench::time_run(install));
      c.baseline.seconds.push_back(bench::time_run(baseline));
    } else {
      c.baseline.seconds.push_back(bench::time_run(baseline));
      c.subject.seconds.push_back(bench::time_run(install));
    }
  }
  const double mib = s.unpacked_bytes / 1048576.0;
  bench::print_times("plan + download + assembly + verification", c.subject, mib);
  bench::print_times("baseline serial zstd + SHA-256", c.baseline, mib);
  // The verification inside the assembly, repeated on the last installed
  // folder outside the timed rounds.
  for (int i = 0; i < rounds; ++i) {
    verifying.seconds.push_back(bench::time_run([&] {
      if (auto checked = install::verify_installation(last_package, s.release.manifest,
                                                      [](const fs::path&) -> Status { return {}; });
          !checked)
        die(checked.error());
    }));
  }
  std::printf("phases, median of %zu installs (the first warms up):\n", planning.seconds.size());
  bench::print_times("  planning", planning, mib);
  bench::print_times("  download", downloading, mib);
  bench::print_times("  assembly with its verification", assembling, mib);
  bench::print_times("  of that, verification (again, after the rounds)", verifying, mib);
  std::printf("highest resident growth during an install: %.1f MiB, %.1f MiB by the end of its download "
              "(service and client in one process)\n",
              peak_growth / 1048576.0, download_growth / 1048576.0);
  fs::remove_all(folder);
  bench::print_ratio_lines({bench::ratio_of("install_1gib", bench::Goal::at_least, 0.6, c)});
  return 0;
}
