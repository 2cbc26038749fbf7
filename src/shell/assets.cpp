/*
 * Finds a stored file by its path, decompresses it and wraps it as one answer for the web view.
 * serve_asset drives the other three functions; an unknown path and a failed decompression end in
 * the same 404. Nothing is kept between requests, so a repeated request decompresses again.
 */
#include "shell/assets.hpp"

#include <array>

#include <brotli/decode.h>

namespace tarnwick::shell {

// Exact, case-sensitive comparison; the first of two equal paths wins. The pointer leads into the
// table's own storage and is valid as long as that is.
const AssetEntry* find_asset(AssetTable table, std::string_view path) {
  for (const auto& entry : table)
    if (entry.path == path) return &entry;
  return nullptr;
}

std::optional<std::string> decompress_asset(const AssetEntry& entry) {
  std::string out(entry.original_size, '\0');
  // One spare byte, so data beyond the recorded size is noticed.
  out.push_back('\0');
  // In: room in the buffer; out: bytes written. With original_size 10 the room is 11: a stream of
  // 11 bytes decodes but fails the size test, one of 12 fails to decode.
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(entry.size, entry.data, &size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry.original_size)
    return std::nullopt;
  out.resize(size);
  return out;
}

std::string_view asset_mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
  }};
  // Case-sensitive: "/a.png" gives image/png, "/a.PNG" falls through to the default.
  for (const auto& [ending, type] : types)
    if (path.size() >= ending.size() && path.substr(path.size() - ending.size()) == ending) return type;
  return "application/octet-stream";
}

AssetResponse serve_asset(AssetTable table, std::string_view path, std::string_view content_security_policy) {
  AssetResponse response;
  // The not-found page is shown in the window too, under the same policy.
  response.headers = {{"Content-Security-Policy", std::string(content_security_policy)},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-store"}};
  const AssetEntry* entry = find_asset(table, path);
  std::optional<std::string> body;
  if (entry != nullptr) body = decompress_asset(*entry);
  if (!body) {
    response.status = 404;
    response.content_type = "text/plain";
    response.body = "not found";
    return response;
  }
  response.content_type = std::string(asset_mime_type(path));
  response.body = std::move(*body);
  return response;
}

} // namespace tarnwick::shell
