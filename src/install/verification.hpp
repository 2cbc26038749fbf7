#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/publisher.hpp"
#include "core/error.hpp"
#include "install/file_stream.hpp"
#include "release/digest.hpp"
#include "release/manifest.hpp"

namespace tarnwick::install {

// The sentence of a check that ended abnormally (an exception).
inline constexpr std::string_view verification_interrupted_sentence =
    "Der Vorgang wurde unterbrochen. Bitte erneut versuchen.";

// Relative paths that may exist in a verified folder, as path components:
// every release path and every folder on the way to one.
using AllowedSet = std::set<std::vector<std::string>>;

// Checks every file of the release in `folder` by size, SHA-256 and, for
// program files, publisher (the check may be called from several threads at
// once). The first failure in release order is reported.
Status verify_release_files(const std::filesystem::path& folder, const release::Manifest& manifest,
                            const config::PublisherCheck& publisher);

// verify_release_files, then refuses any entry the release does not list.
Status verify_installation(const std::filesystem::path& folder, const release::Manifest& manifest,
                           const config::PublisherCheck& publisher);

AllowedSet allowed_set(const release::Manifest& manifest);

// Refuses every entry below `listed` whose path relative to `root` is not in
// `allowed`; descends into allowed folders.
Status scan_foreign_files(const std::filesystem::path& root, const std::filesystem::path& listed,
                          const AllowedSet& allowed);

// Feeds everything the reader yields to the state through a 256 KiB buffer;
// repeats interrupted reads. Result: the number of bytes fed.
Result<std::uint64_t> hash_file_chunks(const ChunkReader& reader, release::Sha256& state);

// The path of a release file below `folder` ('/' separates sub-folders).
std::filesystem::path release_file_path(const std::filesystem::path& folder, std::string_view release_path);

// True for names ending in .exe or .dll in any case.
bool is_program_file(std::string_view release_path);

} // namespace tarnwick::install
