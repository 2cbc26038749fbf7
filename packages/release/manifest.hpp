#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "release/envelope.hpp"

namespace tarnwick::release {

// One content-addressed block: SHA-256 text of the unpacked bytes, unpacked
// size and size of the compressed frame as downloaded.
struct Block {
  std::string hash;
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
};

// One file of a release: path relative to the version folder ("/"-separated),
// SHA-256 text of the whole file, its size and its blocks in order.
struct ReleaseFile {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;
  std::vector<Block> blocks;
};

// The signed description of one release of one component.
struct Manifest {
  std::string component;
  std::string channel;
  std::string platform;
  std::string version;
  std::uint64_t sequence = 0;
  std::uint64_t build = 0;
  std::string min_launcher;
  std::uint64_t min_build = 0;
  std::uint64_t expires_at = 0; // Unix milliseconds
  std::vector<ReleaseFile> files;
};

// A version without pre-release or build part, ordered numerically.
struct PlainVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;

  friend auto operator<=>(const PlainVersion&, const PlainVersion&) = default;
  friend bool operator==(const PlainVersion&, const PlainVersion&) = default;
};

// Largest value of the sequence, build, minBuild and expiresAt fields.
inline constexpr std::uint64_t max_counter = (std::uint64_t{1} << 53) - 1;
inline constexpr std::size_t max_version_bytes = 32;

// Proves the envelope, reads the manifest and applies every rule: the
// expected channel, component and platform, no sequence below min_sequence
// (0: no floor), the field rules with now_ms (0: no expiry test) and the file
// and block rules.
Result<Manifest> verify_manifest(std::string_view envelope_bytes, const KeyTable& keys,
                                 std::string_view channel, std::string_view component,
                                 std::string_view platform, std::uint64_t min_sequence, std::uint64_t now_ms);

// Reads a Manifest record (object or array form, strict).
Result<Manifest> parse_manifest(std::string_view payload);

// Known channel and platform, counters in range, not expired, both versions
// plain x.y.z, and the component's minimum rule.
Status check_manifest_fields(const Manifest& manifest, std::uint64_t now_ms);

// Reads an x.y.z version: at most 32 bytes, SemVer without pre-release or
// build part.
Result<PlainVersion> parse_plain_version(std::string_view text);

} // namespace tarnwick::release
