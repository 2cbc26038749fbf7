#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "release/manifest.hpp"

namespace tarnwick::bench {

// A folder of `count` files of `file_size` pseudo-random bytes each, and the
// game release that lists them in blocks of block_size (records only).
struct InstalledTree {
  std::filesystem::path folder;
  release::Manifest manifest;
};
InstalledTree make_installed_tree(const std::filesystem::path& folder, std::size_t count,
                                  std::size_t file_size, std::size_t block_size = std::size_t{1} << 20);

// One single-core pass: every file read through a 1 MiB buffer into one
// OpenSSL SHA-256 state per file. Returns the digests.
std::vector<std::string> sha256_pass(const std::filesystem::path& folder, const release::Manifest& manifest);

// A new, empty folder of this run's own under the system's temporary
// folder, named after the benchmark: runs at the same time never share or
// remove each other's files. The caller removes it at the end.
std::filesystem::path make_run_folder(std::string_view benchmark);

// Peak resident memory of this process so far, and the current one, in bytes.
std::uint64_t peak_resident_bytes();
std::uint64_t resident_bytes();

double seconds_since(std::chrono::steady_clock::time_point start);

} // namespace tarnwick::bench
