// Block download of a release of 256 distinct 1 MiB blocks from the HTTPS
// test service on loopback (download_blocks with its four threads: fetch
// with the block checked as it streams in, store) against one single-core
// serial pass of ZSTD_decompress + SHA-256 over the same blocks in memory.
// Removing the previous round's installation is setup, done before the
// timing starts.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/requests.hpp"
#include "files/file_rules.hpp"
#include "install/bench_support.hpp"
#include "install/download.hpp"
#include "install/service_fixture.hpp"
#include "ratio.hpp"
#include "release/block.hpp"
#include "release/block_stream.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

// One stage of the pipeline alone, over all blocks with four threads, to
// show where the time of the whole goes.
template <class Stage> double four_threads(const std::vector<release::Block>& blocks, Stage stage) {
  std::atomic<std::size_t> next{0};
  return bench::time_run([&] {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < blocks.size();) stage(blocks[i]);
      });
  });
}

} // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // A folder of this run's own: another benchmark run at the same time must
  // not remove blocks under this one's feet.
  const fs::path folder = bench::make_run_folder("pipeline-bench");
  bench::ServedRelease s = bench::serve_release(folder, 16, 16);

  install::UpdatePlan plan;
  plan.manifest = s.release.manifest;
  plan.envelope = s.release.envelope;
  plan.stored = s.unpacked_bytes;
  plan = install::plan_download(std::move(plan), s.installation);
  // What the launcher binds: the body is checked as it arrives.
  const install::BlockStreamFetch fetch = [&s](const release::Block& block, std::string& body,
                                               const install::BlockArrived& arrived,
                                               const install::BlockWaiting& waiting) {
    return api::fetch_block_into(*s.client, block, body, arrived, waiting);
  };

  const platform::Seams seams = platform::system_seams();
  std::uint64_t peak_growth = 0;
  const auto download = [&] {
    install::StopRequest stop{0};
    // Resident memory is sampled after every stored block.
    const std::uint64_t before = bench::resident_bytes();
    std::atomic<std::uint64_t> highest{before};
    auto status = install::download_blocks(
        plan, s.installation, fetch, stop,
        [&highest](install::ProgressPayload) {
          const std::uint64_t now = bench::resident_bytes();
          std::uint64_t seen = highest.load();
          while (now > seen && !highest.compare_exchange_weak(seen, now)) {}
        },
        seams.free_space);
    if (!status) {
      std::fprintf(stderr, "%s\n", status.error().full_text().c_str());
      std::exit(1);
    }
    peak_growth = std::max(peak_growth, highest.load() - before);
  };
  const auto baseline = [&s] { bench::serial_decompress_and_hash(s); };

  fs::create_directories(folder / "stage");
  const double fetch_only =
      four_threads(plan.blocks, [&](const release::Block& b) { (void)api::fetch_block(*s.client, b); });
  const double decode_only = four_threads(plan.blocks, [&](const release::Block& b) {
    (void)release::decode_block(b, s.release.blocks.at(b.hash));
  });
  const double store_only = four_threads(plan.blocks, [&](const release::Block& b) {
    (void)files::write_file_atomically(folder / "stage" / b.hash, s.release.blocks.at(b.hash));
  });

  const double stream_only = four_threads(plan.blocks, [&](const release::Block& b) {
    thread_local std::string body;
    thread_local release::StreamingBlockCheck check;
    check.begin(b);
    if (!api::fetch_block_into(*s.client, b, body, [](std::string_view received) { check.update(received); },
                               {}) ||
        !check.finish(body))
      std::abort();
  });

  fs::remove_all(s.installation.root);
  download(); // warm connections and allocator
  baseline();
  std::printf("download_blocks, %zu blocks of 1 MiB (%.1f MiB compressed), 4 threads, %d rounds:\n",
              plan.blocks.size(), s.compressed_bytes / 1048576.0, rounds);
  std::printf(
      "  (removing the previous round's installation is done before each timed download, not in it)\n");
  // Subject and baseline alternate which goes first.
  bench::Comparison c;
  for (int i = 0; i < rounds; ++i) {
    fs::remove_all(s.installation.root);
    if (i % 2 == 0) {
      c.subject.seconds.push_back(bench::time_run(download));
      c.baseline.seconds.push_back(bench::time_run(baseline));
    } else {
      c.baseline.seconds.push_back(bench::time_run(baseline));
      c.subject.seconds.push_back(bench::time_run(download));
    }
  }
  const double mib = s.unpacked_bytes / 1048576.0;
  bench::print_times("download_blocks (HTTPS loopback, stored)", c.subject, mib);
  bench::print_times("baseline serial zstd + SHA-256", c.baseline, mib);
  std::printf("stages alone with 4 threads: fetch %.3f s, decode and verify %.3f s, atomic store %.3f s "
              "(with the folder flush), fetch checked while streaming %.3f s\n",
              fetch_only, decode_only, store_only, stream_only);
  std::printf("highest resident growth during a download: %.1f MiB (service and client in one process)\n",
              peak_growth / 1048576.0);
  fs::remove_all(folder);
  bench::print_ratio_lines({bench::ratio_of("download", bench::Goal::at_least, 2.0, c)});
  return 0;
}
