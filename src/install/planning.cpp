#include "install/planning.hpp"

#include <algorithm>
#include <exception>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "config/trust.hpp"
#include "files/file_rules.hpp"
#include "install/download.hpp"
#include "install/verification.hpp"
#include "platform/input_file.hpp"
#include "release/block.hpp"
#include "release/digest.hpp"
#include "release/files.hpp"

namespace tarnwick::install {

namespace {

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
  release::Sha256 digest_;
};

} // namespace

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

} // namespace tarnwick::install
