#pragma once

// A game release of text-like 1 MiB blocks served by the HTTPS test service
// on loopback, and a signed-in service client for it, for the download and
// install benchmarks. Also the single-core baseline those compare with:
// ZSTD_decompress + SHA-256 of every block in memory, one after the other.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/client.hpp"
#include "install/layout.hpp"
#include "support/release_builder.hpp"
#include "support/test_service.hpp"

namespace tarnwick::bench {

struct ServedRelease {
  test_support::BuiltRelease release;
  std::unique_ptr<test::TestService> service;
  std::optional<api::ApiClient> client;
  install::Installation installation;
  std::uint64_t compressed_bytes = 0;
  std::uint64_t unpacked_bytes = 0;
};

// `files` files of `blocks_per_file` distinct blocks each, installed below
// folder/Spiel.
ServedRelease serve_release(const std::filesystem::path& folder, std::size_t files,
                            std::size_t blocks_per_file);

// The baseline: one thread, every block unpacked and hashed once.
void serial_decompress_and_hash(const ServedRelease& served);

} // namespace tarnwick::bench
