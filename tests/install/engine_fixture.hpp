#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "install/download.hpp"
#include "install/progress.hpp"
#include "release/manifest.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::install::testing {

using TempDir = test::TempFolder;

// Deterministic pseudo-random bytes (incompressible enough for real blocks).
std::string random_bytes(std::size_t size, std::uint64_t seed);

void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string read_bytes(const std::filesystem::path& path);

// One block: its record, its compressed frame and its unpacked bytes.
struct BuiltBlock {
  release::Block block;
  std::string compressed;
  std::string data;
};

// One Zstandard frame declaring its content size.
BuiltBlock make_block(std::string_view data);

// A release file cut into 1 MiB blocks; the blocks are added to `store`
// (hash -> block) so that a test can serve or store them.
release::ReleaseFile make_release_file(std::string path, std::string_view content,
                                       std::map<std::string, BuiltBlock>* store = nullptr);

// A game manifest over the files (name -> content), valid for a day.
release::Manifest make_manifest(const std::map<std::string, std::string>& files,
                                std::map<std::string, BuiltBlock>* store = nullptr,
                                std::uint64_t sequence = 1);

// Records progress events from any thread.
struct ProgressLog {
  std::mutex mutex;
  std::vector<ProgressPayload> events;
  ProgressCallback callback() {
    return [this](ProgressPayload p) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(p));
    };
  }
  // The events of one phase, in the order they arrived.
  std::vector<ProgressPayload> of(const std::string& phase) {
    std::lock_guard lock(mutex);
    std::vector<ProgressPayload> out;
    for (const auto& e : events)
      if (e.phase == phase) out.push_back(e);
    return out;
  }
};

// Stands in for the service: one block's compressed bytes.
using BlockSource = std::function<Result<std::string>(const release::Block& block)>;

// The streaming fetch over a source, as the service client behaves: the
// body arrives in pieces of 1000 bytes and the waiting hook runs before each
// piece, so that blocks stored earlier finish their flush meanwhile.
BlockStreamFetch streamed(BlockSource source);

// Writes the files of a manifest (name -> content) below `folder`.
void write_tree(const std::filesystem::path& folder, const std::map<std::string, std::string>& files);

} // namespace tarnwick::install::testing
