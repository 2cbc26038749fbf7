#pragma once

// The releases the development service has published, kept in a folder so
// that a restarted service serves exactly the releases a launcher already
// accepted (a changed release under a known sequence would be refused as
// altered). Layout:
//   <component>-<sequence>.envelope   the signed release as served
//   <component>-<sequence>.json       version, file digests, block counts
//   blocks/<sha256>                   the compressed blocks of all releases

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/release_builder.hpp"

namespace tarnwick::dev {

struct Publication {
  std::string component; // "game" or "launcher"
  std::string version;
  std::uint64_t sequence = 0;
  std::string envelope;
  std::map<std::string, std::string> file_digests; // path -> SHA-256 text
  std::size_t blocks = 0;                          // blocks of the release
  std::size_t new_blocks = 0;                      // blocks no earlier release had
};

class Catalog {
public:
  // Reads what an earlier run published; creates the folder.
  Catalog(std::filesystem::path folder, test_support::KeyPair release_key, std::string channel);

  const Publication* latest(const std::string& component) const;
  std::uint64_t next_sequence(const std::string& component) const;

  // Builds, signs and stores a release of the files; it becomes the latest.
  const Publication& publish(test_support::ReleaseRecipe recipe);

  const std::map<std::string, std::string>& blocks() const { return blocks_; }

private:
  std::filesystem::path folder_;
  test_support::KeyPair release_key_;
  std::string channel_;
  std::map<std::string, Publication> latest_;
  std::map<std::string, std::string> blocks_;
};

// SHA-256 text of each file.
std::map<std::string, std::string> file_digests(const std::map<std::string, std::string>& files);

} // namespace tarnwick::dev
