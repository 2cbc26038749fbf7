#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "release/component.hpp"
#include "release/manifest.hpp"

namespace tarnwick::install {

// Where a verified copy of a block lies in the installed version's files.
struct ReusedBlock {
  std::filesystem::path path;
  std::uint64_t offset = 0;

  friend bool operator==(const ReusedBlock&, const ReusedBlock&) = default;
};

// The release an update check chose to install, and what is still missing.
struct UpdatePlan {
  release::Manifest manifest;
  // The signed envelope exactly as received; stored as release.json.
  std::string envelope;
  // Blocks still to download, each hash once.
  std::vector<release::Block> blocks;
  // Sum of compressed_size over blocks.
  std::uint64_t download = 0;
  // Sum of the files' sizes: the space the assembled version takes.
  std::uint64_t stored = 0;
  // Block hash -> place in the installed version's files.
  std::map<std::string, ReusedBlock, std::less<>> reuse;
  release::Component component = release::Component::game;
  bool update_of_installed_game = false;
};

} // namespace tarnwick::install
