#include "install/assembly.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "config/trust.hpp"
#include "core/uuid.hpp"
#include "files/file_rules.hpp"
#include "install/download.hpp"
#include "install/file_flusher.hpp"
#include "install/file_stream.hpp"
#include "install/ordered_work.hpp"
#include "install/sha256_state.hpp"
#include "platform/file_system.hpp"
#include "platform/input_file.hpp"
#include "platform/new_file.hpp"
#include "platform/open_folder.hpp"
#include "platform/random.hpp"
#include "release/block.hpp"
#include "release/files.hpp"
#include "store/floor.hpp"
#include "store/launcher_store.hpp"

namespace tarnwick::install {

namespace {

bool is_executable_name(std::string_view path) {
  if (path.size() < 4) return false;
  std::string extension(path.substr(path.size() - 4));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension == ".exe";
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
  Sha256State digest;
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
  return files::write_file_atomically(version_dir(installation, id) / "release.json", plan.envelope);
}

// The blocks of one installed file, read in order through one window of
// 1 MiB or more, so that small blocks cost no system call each.
class BlockWindow {
public:
  explicit BlockWindow(platform::InputFile& input) : input_(input) {}

  // Whether the block at the offset is there: what verify_block_data
  // accepts, with one digest state kept for all blocks (planning only needs
  // the answer, not the error).
  bool holds(std::uint64_t offset, const release::Block& block) {
    if (!release::check_block(block)) return false;
    // The size was checked by the release rules (at most 1 MiB).
    const std::size_t size = static_cast<std::size_t>(block.size);
    if (offset < start_ || offset + size > start_ + filled_) {
      if (!fill(offset, size)) return false;
    }
    digest_.update(std::string_view(window_.data() + (offset - start_), size));
    return digest_.finish_hex() == block.hash;
  }

private:
  Status fill(std::uint64_t offset, std::size_t size) {
    window_.resize(std::max<std::size_t>(size, window_bytes));
    filled_ = 0;
    start_ = offset;
    TRY(input_.seek(offset));
    while (filled_ < size) {
      auto n = input_.read(std::span<char>(window_.data() + filled_, window_.size() - filled_));
      if (!n) {
        const std::error_code* code = n.error().find_system();
        if (code && *code == std::errc::interrupted) continue;
        return fail(std::move(n).error());
      }
      if (*n == 0) return fail("Die Datei ist kürzer als ihre Blöcke.");
      filled_ += *n;
    }
    return {};
  }

  static constexpr std::size_t window_bytes = std::size_t{1} << 20;
  platform::InputFile& input_;
  std::string window_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
  Sha256State digest_;
};

} // namespace

Result<std::string> check_stored_block(const std::filesystem::path& file, std::uint64_t offset,
                                       const release::Block& block) {
  std::string data;
  TRY(check_stored_block_into(file, offset, block, data));
  return data;
}

Result<UpdatePlan> build_update_plan(const release::Manifest& manifest, std::string envelope,
                                     release::Component component, const config::BuildConfig& config,
                                     const Installation& installation,
                                     const std::optional<InstalledVersion>& installed) {
  TRY(ensure_install_marker(installation));
  UpdatePlan plan;
  plan.component = component;
  plan.update_of_installed_game = installed.has_value() && component == release::Component::game;
  // Copying a release of many blocks takes a while; the plan's copy is made
  // on a second thread while the installed files are read.
  std::exception_ptr copy_failed;
  std::optional<std::jthread> copier;
  try {
    copier.emplace([&plan, &manifest, &copy_failed] {
      try {
        plan.manifest = manifest;
      } catch (...) {
        copy_failed = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    plan.manifest = manifest;
  }
  // Every distinct block of the release, by hash, pointing into `manifest`.
  struct Wanted {
    const release::Block* block;
    bool found = false;
  };
  std::unordered_map<std::string_view, Wanted> collected;
  for (const auto& file : manifest.files) {
    plan.stored += file.size;
    for (const auto& block : file.blocks) collected.try_emplace(block.hash, Wanted{&block});
  }

  if (installed) {
    // The installed release only tells where its blocks lie; neither floor
    // nor expiry matter for that. Damaged or revoked, the new release's
    // layout is tried at the same paths instead.
    auto old = config::verify_release(config, installed->release, component == release::Component::launcher,
                                      release::Floor{}, 0);
    const std::vector<release::ReleaseFile>& layout = old ? old->files : manifest.files;
    // Found blocks with the index of their file in `layout`, entered into
    // the reuse map in hash order at the end, which makes that cheap.
    struct Found {
      std::string_view hash;
      std::size_t file;
      std::uint64_t offset;
    };
    std::vector<Found> found;
    std::vector<std::filesystem::path> paths(layout.size());
    // Each installed file is checked and opened once, at its first wanted
    // block, and its blocks are read in order.
    for (std::size_t f = 0; f < layout.size(); ++f) {
      const release::ReleaseFile& file = layout[f];
      paths[f] = release_file_path(installed->folder, file.path);
      const std::filesystem::path& path = paths[f];
      std::optional<platform::InputFile> input;
      std::optional<BlockWindow> window;
      bool unusable = false;
      std::uint64_t offset = 0;
      for (const auto& block : file.blocks) {
        auto wanted = collected.find(block.hash);
        if (wanted != collected.end() && !wanted->second.found && !unusable) {
          if (!input) {
            auto opened =
                files::check_install_file(path).and_then([&] { return platform::InputFile::open(path); });
            if (opened) {
              input.emplace(std::move(*opened));
              window.emplace(*input);
            } else {
              unusable = true;
            }
          }
          if (window && window->holds(offset, *wanted->second.block)) {
            wanted->second.found = true;
            found.push_back(Found{wanted->first, f, offset});
          }
        }
        offset += block.size;
      }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.hash < b.hash; });
    for (const Found& at : found)
      plan.reuse.emplace_hint(plan.reuse.end(), std::string(at.hash), ReusedBlock{paths[at.file], at.offset});
  }

  std::vector<const release::Block*> remaining;
  for (const auto& [hash, wanted] : collected)
    if (!wanted.found) remaining.push_back(wanted.block);
  std::sort(remaining.begin(), remaining.end(),
            [](const release::Block* a, const release::Block* b) { return a->hash < b->hash; });
  if (!remaining.empty()) {
    const StoredBlocks stored(installation);
    for (const release::Block* block : remaining) {
      if (stored.holds(*block)) continue;
      plan.download += block->compressed_size;
      plan.blocks.push_back(*block);
    }
  }
  if (copier) copier->join();
  if (copy_failed) std::rethrow_exception(copy_failed);
  plan.envelope = std::move(envelope);
  return plan;
}

Result<Active> assemble_version(const UpdatePlan& plan, const Installation& installation,
                                const config::BuildConfig& config, const StopRequest& stop,
                                const ProgressCallback& progress, std::uint64_t now_ms) {
  return assemble_version(plan, installation, config::publisher_check(config), stop, progress, now_ms);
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

Result<VerifiedRelease> verify_against_floor(const config::BuildConfig& config,
                                             const store::LauncherStore& store, release::Component component,
                                             std::string envelope, std::uint64_t now_ms) {
  const release::Floor floor = TRY(store::read_floor(store, component));
  release::Manifest manifest =
      TRY(config::verify_release(config, envelope, component == release::Component::launcher, floor, now_ms));
  if (manifest.sequence > floor.sequence) {
    const release::Floor raised = TRY(config::verify_signed_payload(config, envelope, manifest));
    TRY(store::write_floor(store, component, raised));
  }
  return VerifiedRelease{std::move(manifest), std::move(envelope)};
}

Result<std::string> read_version_release(const Installation& installation, const Active& active) {
  return files::read_file_limited(version_dir(installation, active.id) / "release.json",
                                  release::max_envelope_bytes);
}

} // namespace tarnwick::install
