#pragma once

// The page's files, compiled into the program Brotli-compressed and looked
// up by path; a file is decompressed when the web view asks for it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::shell {

struct AssetEntry {
  std::string_view path; // "/index.html"
  const unsigned char* data;
  std::size_t size;          // compressed
  std::size_t original_size; // decompressed
};

using AssetTable = std::span<const AssetEntry>;

const AssetEntry* find_asset(AssetTable table, std::string_view path);
// None when the stored bytes do not decompress to exactly the recorded size.
std::optional<std::string> decompress_asset(const AssetEntry& entry);
// The content type the web view gets for a file name.
std::string_view asset_mime_type(std::string_view path);

// One answer of the asset scheme.
struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The answer for a request path: the file, or not found; both with the
// policy header.
AssetResponse serve_asset(AssetTable table, std::string_view path, std::string_view content_security_policy);

namespace generated {
// The tables made at build time.
AssetTable page_assets();
AssetTable icon_assets();
} // namespace generated

} // namespace tarnwick::shell
