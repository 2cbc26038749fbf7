/*
 * Parses the raw input as a manifest and runs the field, file, path and version checks on whatever
 * parses; verdicts are discarded, so only a crash or hang is a finding.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "release/files.hpp"
#include "release/manifest.hpp"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto manifest = release::parse_manifest(bytes);
  if (!manifest) return 0;
  (void)release::check_manifest_fields(*manifest, 1);
  (void)release::check_manifest_files(*manifest);
  for (const auto& file : manifest->files) {
    (void)release::check_release_path(file.path);
    (void)release::parse_plain_version(file.path);
  }
  return 0;
}
