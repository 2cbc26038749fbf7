#include "install/download.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "files/file_rules.hpp"
#include "platform/volume.hpp"
#include "release/block.hpp"
#include "release/files.hpp"

namespace tarnwick::install {

namespace {

using Clock = std::chrono::steady_clock;

// Shared by reference between download_blocks and its threads for one run.
struct RunState {
  const std::vector<release::Block>& blocks;
  const Installation& installation;
  const BlockFetch& fetch;
  const StopRequest& stop;
  const ProgressCallback& progress;
  ProgressPayload progress_template;
  Clock::time_point start;
  std::atomic<std::uint8_t> failed{0};
  std::atomic<std::uint64_t> next_block{0};
  std::atomic<std::uint64_t> bytes_done{0};
};

std::uint64_t bytes_per_second(std::uint64_t done, Clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = static_cast<double>(done) / std::max(seconds, 0.1);
  if (!(rate > 0.0)) return 0; // negative or not a number
  if (rate >= 0x1p64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rate);
}

Status failed_with(RunState& run, Error error) {
  run.failed.store(1, std::memory_order_relaxed);
  return fail(std::move(error));
}

Status download_worker(RunState& run) {
  while (run.failed.load(std::memory_order_relaxed) == 0) {
    if (auto stop = check_pause_cancel(run.stop); !stop) return failed_with(run, std::move(stop).error());
    const std::uint64_t i = run.next_block.fetch_add(1, std::memory_order_relaxed);
    if (i >= run.blocks.size()) return {};
    const release::Block& block = run.blocks[static_cast<std::size_t>(i)];

    auto bytes = run.fetch(block);
    if (!bytes) return failed_with(run, std::move(bytes).error());
    // Decoding proves size, frame and digest; the unpacked bytes are dropped.
    if (auto decoded = release::decode_block(block, *bytes); !decoded)
      return failed_with(run, std::move(decoded).error().context(
                                  "Ein Datenblock ist beschädigt. Bitte den Download erneut starten."));
    if (auto stored = files::write_file_atomically(stored_block_path(run.installation, block), *bytes,
                                                   platform::FileMode::normal, files::FolderFlush::skip);
        !stored)
      return failed_with(run,
                         std::move(stored).error().context(
                             "Schreiben fehlgeschlagen. Bitte Speicherplatz und Schreibzugriff prüfen."));

    const std::uint64_t done =
        run.bytes_done.fetch_add(block.compressed_size, std::memory_order_relaxed) + block.compressed_size;
    ProgressPayload payload = run.progress_template;
    payload.done = done;
    payload.bytes_per_second = bytes_per_second(done, Clock::now() - run.start);
    run.progress(std::move(payload));
  }
  return {};
}

Status run_download_threads(RunState& run) {
  const std::size_t count = std::min(run.blocks.size(), max_download_threads);
  std::vector<std::optional<Status>> results(count);
  // One byte per thread (not vector<bool>, whose bits would share bytes).
  std::vector<std::uint8_t> abnormal(count, 0);
  bool start_failed = false;
  {
    std::vector<std::jthread> threads;
    threads.reserve(count);
    for (std::size_t t = 0; t < count; ++t) {
      try {
        threads.emplace_back([&run, &results, &abnormal, t] {
          try {
            results[t] = download_worker(run);
          } catch (...) {
            abnormal[t] = 1;
          }
        });
      } catch (...) {
        // A thread that cannot start ends the run like one that broke off.
        run.failed.store(1, std::memory_order_relaxed);
        start_failed = true;
        break;
      }
    }
  } // every thread has ended here
  for (std::size_t t = 0; t < count; ++t) {
    if (abnormal[t] != 0) return fail("Der Download wurde unterbrochen.");
    if (results[t] && !*results[t]) return std::move(*results[t]);
    if (!results[t]) break; // not started
  }
  if (start_failed) return fail("Der Download wurde unterbrochen.");
  return check_pause_cancel(run.stop);
}

} // namespace

std::filesystem::path stored_block_path(const Installation& installation, const release::Block& block) {
  return installation.root / "blocks" / block.hash;
}

Status download_blocks(const UpdatePlan& plan, const Installation& installation, const BlockFetch& fetch,
                       const StopRequest& stop, const ProgressCallback& progress) {
  return download_blocks(plan, installation, fetch, stop, progress, [](const std::filesystem::path& folder) {
    return platform::free_space_bytes(folder);
  });
}

Status download_blocks(const UpdatePlan& plan, const Installation& installation, const BlockFetch& fetch,
                       const StopRequest& stop, const ProgressCallback& progress,
                       const FreeSpaceQuery& free_space) {
  TRY(create_install_folders(installation));
  TRY(remove_leftover_temporaries(installation));
  const std::uint64_t available = TRY(free_space(installation.root));
  // Saturating: a sum beyond 64 bits can never fit.
  std::uint64_t needed = plan.download;
  const auto add = [&needed](std::uint64_t v) {
    needed = v > std::numeric_limits<std::uint64_t>::max() - needed
                 ? std::numeric_limits<std::uint64_t>::max()
                 : needed + v;
  };
  add(plan.stored);
  add(free_space_reserve);
  if (available < needed)
    return fail("Zu wenig freier Speicher. Bitte Platz schaffen oder einen anderen Ordner wählen.");
  TRY(check_pause_cancel(stop));

  RunState run{plan.blocks, installation, fetch, stop, progress, {}, Clock::now()};
  run.progress_template.component = plan.component;
  run.progress_template.phase = phase_download;
  run.progress_template.total = plan.download;
  if (!plan.blocks.empty()) progress(run.progress_template);
  return run_download_threads(run);
}

Result<std::string> read_stored_block(const Installation& installation, const release::Block& block) {
  // The hash names the file; a record out of rule must not pick a path.
  TRY(release::check_block(block));
  std::string bytes =
      TRY(files::read_file_limited(stored_block_path(installation, block), block.compressed_size));
  return release::decode_block(block, bytes);
}

UpdatePlan plan_download(UpdatePlan plan, const Installation& installation) {
  std::set<std::string, std::less<>> seen;
  std::vector<release::Block> missing;
  std::uint64_t download = 0;
  for (const auto& file : plan.manifest.files) {
    for (const auto& block : file.blocks) {
      if (plan.reuse.contains(block.hash) || !seen.insert(block.hash).second) continue;
      if (read_stored_block(installation, block)) continue;
      download += block.compressed_size;
      missing.push_back(block);
    }
  }
  plan.blocks = std::move(missing);
  plan.download = download;
  return plan;
}

} // namespace tarnwick::install
