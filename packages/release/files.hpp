#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "release/manifest.hpp"

namespace tarnwick::release {

inline constexpr std::size_t max_game_files = 4096;
inline constexpr std::size_t max_path_bytes = 240;
inline constexpr std::uint64_t max_install_bytes = std::uint64_t{32} << 30; // 32 GiB
inline constexpr std::uint64_t max_block_size = std::uint64_t{1} << 20;     // 1 MiB
inline constexpr std::uint64_t max_compressed_block_size =
    (std::uint64_t{1} << 20) + (std::uint64_t{1} << 16);

// The file list of a manifest whose fields already passed
// check_manifest_fields: count, required files, paths, digests, block sizes,
// sizes adding up, the installation cap and no file used as a folder.
Status check_manifest_files(const Manifest& manifest);

// A relative path that is safe as a Windows path: 1 to 240 bytes, "/"-separated
// components of a restricted ASCII set, no device names.
Status check_release_path(std::string_view path);

// Exactly 64 lower-case hexadecimal digits.
Status check_sha256_text(std::string_view text);

// Digest text form and size limits of a block record.
Status check_block(const Block& block);

} // namespace tarnwick::release
