#include "install/assembly.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "config/publisher.hpp"
#include "core/ascii.hpp"
#include "core/uuid.hpp"
#include "files/file_rules.hpp"
#include "install/download.hpp"
#include "install/file_flusher.hpp"
#include "install/file_stream.hpp"
#include "install/ordered_work.hpp"
#include "platform/file_system.hpp"
#include "platform/input_file.hpp"
#include "platform/new_file.hpp"
#include "platform/open_folder.hpp"
#include "platform/random.hpp"
#include "release/block.hpp"
#include "release/digest.hpp"
#include "release/files.hpp"

namespace tarnwick::install {

namespace {

bool is_executable_name(std::string_view path) {
  if (path.size() < 4) return false;
  return ascii_iequals(path.substr(path.size() - 4), ".exe");
}

// The bytes written so far by all assembling threads. Counting and
// reporting happen under one lock, so `done` never goes backwards.
class WrittenBytes {
public:
  WrittenBytes(const UpdatePlan& plan, const ProgressCallback& progress) : plan_(plan), progress_(progress) {}

  void add(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    written_ += bytes;
    progress_(ProgressPayload{plan_.component, phase_verify, written_, plan_.stored, 0});
  }

private:
  const UpdatePlan& plan_;
  const ProgressCallback& progress_;
  std::mutex mutex_;
  std::uint64_t written_ = 0;
};

// Makes the folders of a release path and the file itself relative to the
// open package folder, one level at a time, so that a level swapped for a
// link on the way is refused instead of followed out of the installation.
Result<platform::NewFile> create_release_file(const platform::OpenFolder& package, std::string_view path,
                                              platform::FileMode mode) {
  std::optional<platform::OpenFolder> below;
  std::size_t start = 0;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
    const platform::OpenFolder& current = below ? *below : package;
    below.emplace(TRY(current.folder(path.substr(start, slash - start))));
    start = slash + 1;
  }
  return (below ? *below : package).create_file(path.substr(start), mode);
}

// check_stored_block into a buffer kept for the next block.
Status check_stored_block_into(const std::filesystem::path& file, std::uint64_t offset,
                               const release::Block& block, std::string& data) {
  TRY(files::check_install_file(file));
  platform::InputFile input = TRY(platform::InputFile::open(file));
  TRY(input.seek(offset));
  // The size was checked by the release rules (at most 1 MiB).
  data.resize(static_cast<std::size_t>(block.size));
  TRY(input.read_exact(std::span<char>(data.data(), data.size())));
  return release::verify_block_data(block, data);
}

// Room for one block in both forms, kept from block to block.
struct BlockBuffers {
  std::string packed;
  std::string unpacked;
};

// A fixed set of block buffers that assembling threads take one at a time.
class BlockSlots {
public:
  class Lease {
  public:
    Lease(BlockSlots& slots, BlockBuffers& buffers) : slots_(slots), buffers_(buffers) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { slots_.give_back(buffers_); }
    BlockBuffers& buffers() { return buffers_; }

  private:
    BlockSlots& slots_;
    BlockBuffers& buffers_;
  };

  explicit BlockSlots(std::size_t count) : buffers_(count) {
    for (auto& b : buffers_) free_.push_back(&b);
  }

  Lease take() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return !free_.empty(); });
    BlockBuffers* buffers = free_.back();
    free_.pop_back();
    return Lease(*this, *buffers);
  }

private:
  void give_back(BlockBuffers& buffers) {
    {
      std::lock_guard lock(mutex_);
      free_.push_back(&buffers);
    }
    freed_.notify_one();
  }

  std::vector<BlockBuffers> buffers_;
  std::vector<BlockBuffers*> free_;
  std::mutex mutex_;
  std::condition_variable freed_;
};

// read_stored_block into kept buffers: the same file rule, limit and decoding.
Status read_stored_block_into(const Installation& installation, const release::Block& block,
                              BlockBuffers& buffers) {
  TRY(release::check_block(block));
  buffers.packed =
      TRY(files::read_file_limited(stored_block_path(installation, block), block.compressed_size));
  return release::decode_block_into(block, buffers.packed, buffers.unpacked);
}

// Fills file `index` of the release and hands it to the flusher, which
// flushes it to the disk and compares its digest; between blocks this thread
// finishes files whose flush has ended.
Status assemble_file(const platform::OpenFolder& package, std::size_t index, const UpdatePlan& plan,
                     const Installation& installation, const StopRequest& stop, BlockSlots& slots,
                     FileFlusher& flusher, WrittenBytes& written) {
  const release::ReleaseFile& file = plan.manifest.files[index];
  const std::filesystem::path target = release_file_path(package.path(), file.path);
  if (!target.has_parent_path() || target.parent_path() == target) return fail("Der Zielpfad ist ungültig.");
  TRY(files::validate_install_folder(target.parent_path()));

  // Programs must be startable where the system asks for a permission.
  platform::NewFile output = TRY(create_release_file(
      package, file.path,
      is_executable_name(file.path) ? platform::FileMode::executable : platform::FileMode::normal));
  release::Sha256 digest;
  {
    BlockSlots::Lease slot = slots.take();
    BlockBuffers& buffers = slot.buffers();
    for (const auto& block : file.blocks) {
      flusher.poll();
      TRY(check_pause_cancel(stop));
      if (auto reused = plan.reuse.find(block.hash); reused != plan.reuse.end())
        TRY_CONTEXT(
            "Die lokale Datei wurde geändert. Bitte reparieren.",
            check_stored_block_into(reused->second.path, reused->second.offset, block, buffers.unpacked));
      else
        TRY_CONTEXT("Ein gespeicherter Block ist beschädigt. Bitte erneut versuchen.",
                    read_stored_block_into(installation, block, buffers));
      const std::string_view data = buffers.unpacked;
      digest.update(data);
      TRY_CONTEXT("Zu wenig Speicherplatz oder fehlender Schreibzugriff.", output.write_all(data));
      written.add(data.size());
    }
  }
  flusher.submit(index, std::move(output), digest.finish_hex(), file.sha256);
  return {};
}

// Files are filled by up to this many threads, each holding one block at a
// time, so at most this many blocks are in memory at once.
constexpr std::size_t assembly_threads = 4;
// Flushing a file waits for the disk, not the processor; it runs in the
// background for at most this many files at once.
constexpr std::size_t max_waiting_flushes = 8;

// Fills every file in release order and hands each to the flusher. The
// result is the first failure among the fills, and first_failed its index.
Status fill_files(const platform::OpenFolder& package, const UpdatePlan& plan,
                  const Installation& installation, const StopRequest& stop, const ProgressCallback& progress,
                  FileFlusher& flusher, std::atomic<std::size_t>& first_failed) {
  WrittenBytes written(plan, progress);
  BlockSlots slots(assembly_threads);
  return run_in_release_order(plan.manifest.files.size(), assembly_threads, [&](std::size_t i) {
    flusher.poll();
    // An earlier file failed its flush or digest: that failure is the one
    // reported, so later files are not started.
    Status status = flusher.failed_before(i)
                        ? fail("Eine frühere Datei ist fehlgeschlagen.")
                        : assemble_file(package, i, plan, installation, stop, slots, flusher, written);
    if (!status) {
      std::size_t seen = first_failed.load();
      while (i < seen && !first_failed.compare_exchange_weak(seen, i)) {}
    }
    return status;
  });
}

// Steps after the version folder exists; the caller removes it on failure.
Status fill_version(const UpdatePlan& plan, const Installation& installation,
                    const config::PublisherCheck& publisher, const StopRequest& stop,
                    const ProgressCallback& progress, const Uuid& id) {
  progress(ProgressPayload{plan.component, phase_verify, 0, plan.stored, 0});
  const std::filesystem::path package = package_dir(installation, id);
  TRY(platform::create_new_folder(package));
  const platform::OpenFolder open_package = TRY(platform::OpenFolder::open(package));
  FileFlusher flusher(max_waiting_flushes);
  std::atomic<std::size_t> first_failed{plan.manifest.files.size()};
  Status filled = fill_files(open_package, plan, installation, stop, progress, flusher, first_failed);
  // Every file before the first that failed to fill was handed over.
  if (auto late = flusher.wait(); late && late->index < first_failed.load())
    return fail(std::move(late->error));
  TRY(filled);
  TRY(check_pause_cancel(stop));
  TRY(verify_installation(package, plan.manifest, publisher));
  return files::write_file_atomically(version_release_file(installation, id), plan.envelope);
}

} // namespace

Result<std::string> check_stored_block(const std::filesystem::path& file, std::uint64_t offset,
                                       const release::Block& block) {
  std::string data;
  TRY(check_stored_block_into(file, offset, block, data));
  return data;
}

Result<Active> assemble_version(const UpdatePlan& plan, const Installation& installation,
                                const config::PublisherCheck& publisher, const StopRequest& stop,
                                const ProgressCallback& progress, std::uint64_t now_ms) {
  TRY(check_pause_cancel(stop));
  if (now_ms >= plan.manifest.expires_at)
    return fail("Die Freigabe ist abgelaufen. Bitte erneut nach Updates suchen.");
  const Uuid id = TRY(platform::random_uuid());
  TRY(create_install_folders(installation));
  TRY(platform::create_new_folder(version_dir(installation, id)));
  Status filled;
  try {
    filled = fill_version(plan, installation, publisher, stop, progress, id);
  } catch (...) {
    (void)remove_version_dir(installation, id);
    throw;
  }
  if (!filled) {
    (void)remove_version_dir(installation, id);
    return fail(std::move(filled).error());
  }
  return Active{id, plan.manifest.version, plan.manifest.sequence};
}

Result<std::string> read_version_release(const Installation& installation, const Active& active) {
  return files::read_file_limited(version_release_file(installation, active.id), release::max_envelope_bytes);
}

} // namespace tarnwick::install
