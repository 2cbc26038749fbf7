// Fresh install of a 1 GiB game end to end, on the launcher's road:
// build_update_plan, then run_plan with blocks streamed from the HTTPS test
// service on loopback (download, assembly with its verification,
// activation), against the single-core serial ZSTD_decompress + SHA-256 over
// the same 1024 blocks in memory. Program files are not signature-checked
// here (a publisher check that accepts), and the release fetched again before
// activation is the served one, taken from memory.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>

#include "api/requests.hpp"
#include "install/assembly.hpp"
#include "install/bench_support.hpp"
#include "install/download.hpp"
#include "install/plan_run.hpp"
#include "install/planning.hpp"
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
  const fs::path folder = bench::make_run_folder("install-bench");
  std::printf("preparing a game of 64 files of 16 MiB ...\n");
  bench::ServedRelease s = bench::serve_release(folder, 64, 16);
  config::BuildConfig config;
  config.environment = "dev";
  config.channel = "internal";
  // The steps the launcher's install takes, with the service's client.
  const platform::Seams seams = platform::system_seams();
  install::PlanRunSteps steps;
  steps.stream_block = [&s](const release::Block& block, std::string& body,
                            const install::BlockArrived& arrived, const install::BlockWaiting& waiting) {
    return api::fetch_block_into(*s.client, block, body, arrived, waiting);
  };
  steps.publisher = [](const fs::path&) -> Status { return {}; };
  steps.refetch_release = [&s]() -> Result<config::VerifiedRelease> {
    return config::VerifiedRelease{s.release.manifest, s.release.envelope};
  };
  steps.activate = [&s](const install::Active& fresh) {
    return install::activate_game_version(s.installation, fresh);
  };

  std::uint64_t peak_growth = 0, download_growth = 0;
  // Where the time of each install goes: planning, download, assembly with
  // its verification, and that verification alone (timed once more after).
  bench::Rounds planning, downloading, assembling, verifying;
  // Processor time of the whole process over each install, service threads
  // included, and that over the install's own time: the cores kept busy.
  bench::Rounds processor, cores;
  fs::path last_package;
  const auto install = [&] {
    install::StopRequest stop{0};
    const std::uint64_t before = bench::resident_bytes();
    std::atomic<std::uint64_t> highest{before};
    // The phases of run_plan, seen in its progress: when assembly began (the
    // download's end) and when activation began (the assembly's end), with
    // the highest growth by the end of the download.
    std::mutex phases;
    std::optional<std::chrono::steady_clock::time_point> assembly_began, activation_began;
    std::uint64_t growth_at_download_end = 0;
    const install::ProgressCallback progress = [&](install::ProgressPayload payload) {
      const std::uint64_t now = bench::resident_bytes();
      std::uint64_t seen = highest.load();
      while (now > seen && !highest.compare_exchange_weak(seen, now)) {}
      const bool verify = payload.phase == install::phase_verify;
      const bool activate = payload.phase == install::phase_activate;
      if (!verify && !activate) return;
      std::lock_guard lock(phases);
      if (verify && !assembly_began) {
        assembly_began = std::chrono::steady_clock::now();
        growth_at_download_end = highest.load() - before;
      }
      if (activate && !activation_began) activation_began = std::chrono::steady_clock::now();
    };
    const std::clock_t processor_start = std::clock();
    const auto install_start = std::chrono::steady_clock::now();
    auto start = install_start;
    auto plan = install::build_update_plan(s.release.manifest, s.release.envelope, store::Component::game,
                                           config, s.installation, std::nullopt);
    if (!plan) die(plan.error());
    planning.seconds.push_back(bench::seconds_since(start));
    start = std::chrono::steady_clock::now();
    auto active = install::run_plan(*plan, s.installation, steps, seams, stop, progress);
    if (!active) die(active.error());
    if (!assembly_began || !activation_began) {
      std::fprintf(stderr, "the install reported no assembly or activation\n");
      std::exit(1);
    }
    const std::chrono::duration<double> download_time = *assembly_began - start;
    const std::chrono::duration<double> assembly_time = *activation_began - *assembly_began;
    downloading.seconds.push_back(download_time.count());
    assembling.seconds.push_back(assembly_time.count());
    download_growth = std::max(download_growth, growth_at_download_end);
    peak_growth = std::max(peak_growth, highest.load() - before);
    last_package = install::package_dir(s.installation, active->id);
    const double used = static_cast<double>(std::clock() - processor_start) / CLOCKS_PER_SEC;
    processor.seconds.push_back(used);
    cores.seconds.push_back(used / bench::seconds_since(install_start));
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
  std::printf("processor time of an install (the service's included): median %.2f s, %.2f cores busy "
              "(median)\n",
              processor.median(), cores.median());
  std::printf("highest resident growth during an install: %.1f MiB, %.1f MiB by the end of its download "
              "(service and client in one process)\n",
              peak_growth / 1048576.0, download_growth / 1048576.0);
  fs::remove_all(folder);
  bench::print_ratio_lines({bench::ratio_of("install_1gib", bench::Goal::at_least, 0.6, c)});
  return 0;
}
