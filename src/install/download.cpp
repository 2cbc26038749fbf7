#include "install/download.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <limits>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "core/ascii.hpp"
#include "files/file_rules.hpp"
#include "platform/file_system.hpp"
#include "release/block.hpp"
#include "release/block_stream.hpp"
#include "release/files.hpp"

namespace tarnwick::install {

namespace {

using Clock = std::chrono::steady_clock;

// Shared by reference between download_blocks and its threads for one run.
struct RunState {
  const std::vector<release::Block>& blocks;
  const Installation& installation;
  const BlockStreamFetch& fetch;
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

// Blocks of one thread whose flush may still run while it fetches the next
// (files on the disk, not bytes in memory).
constexpr std::size_t flushes_in_flight = 8;

constexpr std::string_view damaged_sentence =
    "Ein Datenblock ist beschädigt. Bitte den Download erneut starten.";
constexpr std::string_view write_failed_sentence =
    "Schreiben fehlgeschlagen. Bitte Speicherplatz und Schreibzugriff prüfen.";

// One download thread. The body buffer and the block check are made once and
// serve every block of the thread, and a block is checked while its body
// streams in. A verified block is written to its temporary file at once, but
// its flush runs on while the thread fetches and checks the next ones; it is
// renamed into place and counted once that flush is done (checked while the
// fetch waits and before each block), at the latest when the thread stops.
// So a thread holds one block in memory, the disk's flush time overlaps the
// network and the unpacking, and a block appears under its name only
// complete, verified and flushed.
class Worker {
public:
  explicit Worker(RunState& run)
      : run_(run), arrived_([this](std::string_view r) { check_.update(r); }),
        waiting_([this] { finish_flushed(); }) {}

  Status run() {
    try {
      return loop();
    } catch (...) {
      // A verified block still goes into place before the thread breaks off.
      (void)finish_stored();
      throw;
    }
  }

private:
  struct Stored {
    files::StagedFile file;
    std::uint64_t compressed_size;
  };

  Status loop() {
    while (run_.failed.load(std::memory_order_relaxed) == 0) {
      if (auto stop = check_pause_cancel(run_.stop); !stop) {
        TRY(finish_stored());
        return failed_with(run_, std::move(stop).error());
      }
      finish_flushed();
      if (late_failure_) return tl::unexpected(std::move(*late_failure_));
      const std::uint64_t i = run_.next_block.fetch_add(1, std::memory_order_relaxed);
      if (i >= run_.blocks.size()) break;
      const release::Block& block = run_.blocks[static_cast<std::size_t>(i)];

      check_.begin(block);
      auto fetched = run_.fetch(block, body_, arrived_, waiting_);
      // A block stored meanwhile that failed goes first, as it came first.
      if (late_failure_) return tl::unexpected(std::move(*late_failure_));
      if (!fetched) {
        TRY(finish_stored());
        return failed_with(run_, std::move(fetched).error());
      }
      // Size, frame and digest, with decode_block's verdict and messages.
      if (auto checked = check_.finish(body_); !checked) {
        TRY(finish_stored());
        return failed_with(run_, std::move(checked).error().context(std::string(damaged_sentence)));
      }
      if (stored_.size() >= flushes_in_flight) TRY(finish_oldest());
      auto staged = files::stage_file_atomically(stored_block_path(run_.installation, block), body_);
      if (!staged) {
        TRY(finish_stored());
        return failed_with(run_, std::move(staged).error().context(std::string(write_failed_sentence)));
      }
      stored_.push_back(Stored{std::move(*staged), block.compressed_size});
    }
    return finish_stored();
  }

  // The stored blocks whose flush has ended, oldest first, without waiting;
  // called while a fetch waits. A failure is kept for after the fetch.
  void finish_flushed() noexcept {
    try {
      while (!late_failure_ && !stored_.empty() && stored_.front().file.flushed())
        if (auto finished = finish_oldest(); !finished) late_failure_ = std::move(finished).error();
    } catch (...) {
      late_failure_ = Error::msg("Der Download wurde unterbrochen.");
    }
  }

  // Every stored block, oldest first; the first failure ends it.
  Status finish_stored() {
    while (!stored_.empty()) TRY(finish_oldest());
    return {};
  }

  // Waits for the oldest stored block's flush, renames it into place and
  // reports it.
  Status finish_oldest() {
    Stored stored = std::move(stored_.front());
    stored_.pop_front();
    if (auto committed = std::move(stored.file).commit(); !committed)
      return failed_with(run_, std::move(committed).error().context(std::string(write_failed_sentence)));

    const std::uint64_t size = stored.compressed_size;
    const std::uint64_t done = run_.bytes_done.fetch_add(size, std::memory_order_relaxed) + size;
    ProgressPayload payload = run_.progress_template;
    payload.done = done;
    payload.bytes_per_second = bytes_per_second(done, Clock::now() - run_.start);
    run_.progress(std::move(payload));
    return {};
  }

  RunState& run_;
  std::string body_;
  release::StreamingBlockCheck check_;
  const BlockArrived arrived_;
  const BlockWaiting waiting_;
  std::deque<Stored> stored_;
  std::optional<Error> late_failure_;
};

Status download_worker(RunState& run) { return Worker(run).run(); }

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

Status run_download(const UpdatePlan& plan, const Installation& installation, const BlockStreamFetch& fetch,
                    const StopRequest& stop, const ProgressCallback& progress,
                    const platform::FreeSpaceQuery& free_space) {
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

} // namespace

std::filesystem::path stored_block_path(const Installation& installation, const release::Block& block) {
  return blocks_dir(installation) / block.hash;
}

Status download_blocks(const UpdatePlan& plan, const Installation& installation,
                       const BlockStreamFetch& fetch, const StopRequest& stop,
                       const ProgressCallback& progress, const platform::FreeSpaceQuery& free_space) {
  return run_download(plan, installation, fetch, stop, progress, free_space);
}

Result<std::string> read_stored_block(const Installation& installation, const release::Block& block) {
  // The hash names the file; a record out of rule must not pick a path.
  TRY(release::check_block(block));
  std::string bytes =
      TRY(files::read_file_limited(stored_block_path(installation, block), block.compressed_size));
  return release::decode_block(block, bytes);
}

StoredBlocks::StoredBlocks(const Installation& installation) : installation_(installation) {
  const std::filesystem::path folder = blocks_dir(installation);
  // A folder out of rule, or none at all, holds no block read_stored_block
  // would accept.
  if (!files::validate_install_folder(folder)) {
    names_.emplace();
    return;
  }
  auto kind = platform::entry_kind(folder);
  if (kind && *kind == platform::EntryKind::missing) {
    names_.emplace();
    return;
  }
  auto listed = platform::list_folder(folder);
  if (!listed) return;
  names_.emplace();
  names_->reserve(listed->size());
  for (const std::string& name : *listed) names_->insert(ascii_lower(name));
}

bool StoredBlocks::holds(const release::Block& block) const {
  if (names_ && !names_->contains(block.hash)) return false;
  return static_cast<bool>(read_stored_block(installation_, block));
}

UpdatePlan plan_download(UpdatePlan plan, const Installation& installation) {
  const StoredBlocks stored(installation);
  std::set<std::string, std::less<>> seen;
  std::vector<release::Block> missing;
  std::uint64_t download = 0;
  for (const auto& file : plan.manifest.files) {
    for (const auto& block : file.blocks) {
      if (plan.reuse.contains(block.hash) || !seen.insert(block.hash).second) continue;
      if (stored.holds(block)) continue;
      download += block.compressed_size;
      missing.push_back(block);
    }
  }
  plan.blocks = std::move(missing);
  plan.download = download;
  return plan;
}

} // namespace tarnwick::install
