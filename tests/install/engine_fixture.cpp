/*
 * Makes the data the install tests work on: repeatable random content, compressed blocks,
 * manifests and files on disk, and a fetch function that delivers a body in pieces. make_manifest
 * builds its files through make_release_file, which builds its blocks through make_block. An
 * optional map is handed down that chain and collects the blocks by hash, so a test can serve them
 * later.
 */
#include "install/engine_fixture.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>

#include <zstd.h>

#include "release/digest.hpp"

namespace tarnwick::install::testing {

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes
// everywhere. Each number supplies eight bytes, lowest first; for a size of 10 the second number
// supplies only two.
std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = gen();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
  }
  return out;
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

BuiltBlock make_block(std::string_view data) {
  // The buffer has zstd's worst-case size, since random data can grow when compressed. It is cut
  // to the real length afterwards.
  std::string frame(ZSTD_compressBound(data.size()), '\0');
  const std::size_t n = ZSTD_compress(frame.data(), frame.size(), data.data(), data.size(), 1);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  frame.resize(n);
  BuiltBlock built;
  // The hash and size describe the uncompressed data, while compressed_size describes the frame.
  built.block.hash = release::sha256_hex(data);
  built.block.size = data.size();
  built.block.compressed_size = frame.size();
  built.compressed = std::move(frame);
  built.data = std::string(data);
  return built;
}

release::ReleaseFile make_release_file(std::string path, std::string_view content,
                                       std::map<std::string, BuiltBlock>* store) {
  constexpr std::size_t block_size = 1 << 20;
  release::ReleaseFile file;
  file.path = std::move(path);
  file.sha256 = release::sha256_hex(content);
  file.size = content.size();
  // 2.5 MiB of content gives blocks of 1, 1 and 0.5 MiB; empty content gives a file without
  // blocks.
  for (std::size_t at = 0; at < content.size(); at += block_size) {
    BuiltBlock built = make_block(content.substr(at, block_size));
    file.blocks.push_back(built.block);
    // The file already has its copy of the block, so the rest can be moved. For a repeated hash,
    // emplace keeps the first entry.
    if (store) store->emplace(built.block.hash, std::move(built));
  }
  return file;
}

release::Manifest make_manifest(const std::map<std::string, std::string>& files,
                                std::map<std::string, BuiltBlock>* store, std::uint64_t sequence) {
  release::Manifest m;
  m.component = "game";
  m.channel = "alpha";
  m.platform = "windows-x64";
  m.version = "1.0." + std::to_string(sequence);
  m.sequence = sequence;
  m.build = 100 + sequence;
  m.min_launcher = "0.0.1";
  m.min_build = 1;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // The manifest expires 24 hours after it is made, counted in milliseconds.
  m.expires_at = static_cast<std::uint64_t>(now) + 86'400'000;
  for (const auto& [name, content] : files) m.files.push_back(make_release_file(name, content, store));
  return m;
}

void write_tree(const std::filesystem::path& folder, const std::map<std::string, std::string>& files) {
  for (const auto& [name, content] : files) write_bytes(folder / name, content);
}

BlockStreamFetch streamed(BlockSource source) {
  return [source = std::move(source)](const release::Block& block, std::string& body,
                                      const BlockArrived& arrived, const BlockWaiting& waiting) -> Status {
    // An error from the source ends the fetch here, before a piece is delivered.
    const std::string bytes = TRY(source(block));
    body.clear();
    for (std::size_t at = 0; at < bytes.size(); at += 1000) {
      if (waiting) waiting();
      body.append(bytes, at, 1000);
      // The callback gets the whole body so far, not just the new piece: for 2500 bytes it sees
      // 1000, 2000 and then 2500.
      arrived(body);
    }
    return {};
  };
}

} // namespace tarnwick::install::testing
