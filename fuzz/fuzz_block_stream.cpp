// The streaming block check against decode_block: for every input both give
// the same verdict, and a refusal the same error chain, whatever the pieces
// the bytes arrive in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zstd.h>

#include "release/block.hpp"
#include "release/block_stream.hpp"
#include "release/digest.hpp"

using namespace tarnwick;

namespace {

// The bytes in pieces of `step` bytes (the last one shorter), each update
// seeing everything so far, as the download hands them on.
Status streamed(release::StreamingBlockCheck& check, const release::Block& block, std::string_view bytes,
                std::size_t step) {
  check.begin(block);
  for (std::size_t at = step; at < bytes.size(); at += step) check.update(bytes.substr(0, at));
  return check.finish(bytes);
}

} // namespace

// Byte 0 picks how the frame is made (as in the decode_block target: the raw
// input, or a frame made from it with one byte damaged); byte 1 picks the
// piece size and how the record is bent (size, compressed size, digest), so
// that both accepting and refusing records are reached.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0], shape = data[1];
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string frame;
  std::string content;
  if (mode % 2 == 0) {
    frame.assign(rest);
    // What the frame holds, if it holds anything: its digest makes the
    // record match, so the accepting path is reached too.
    const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (declared <= (1u << 20)) {
      content.resize(static_cast<std::size_t>(declared));
      const std::size_t n = ZSTD_decompress(content.data(), content.size(), frame.data(), frame.size());
      if (ZSTD_isError(n))
        content.clear();
      else
        content.resize(n);
    }
  } else {
    if (rest.size() < 3) return 0;
    const std::uint16_t at = static_cast<std::uint16_t>(static_cast<unsigned char>(rest[0]) << 8 |
                                                        static_cast<unsigned char>(rest[1]));
    const char flip = rest[2];
    const std::string_view seed = rest.substr(3);
    if (seed.empty()) return 0;
    for (int copies = 1 + (mode >> 4); copies > 0; --copies) {
      content += seed;
      content += static_cast<char>(copies);
    }
    if (content.size() > (1u << 20)) return 0;
    frame.resize(ZSTD_compressBound(content.size()));
    const std::size_t n =
        ZSTD_compress(frame.data(), frame.size(), content.data(), content.size(), 1 + (mode >> 1) % 6);
    if (ZSTD_isError(n)) __builtin_trap();
    frame.resize(n);
    if (flip != 0) frame[at % frame.size()] = static_cast<char>(frame[at % frame.size()] ^ flip);
  }

  release::Block block{release::sha256_hex(content), content.size(), frame.size()};
  if (block.size == 0) block.size = 1 + shape % 7;
  switch ((shape >> 3) % 8) {
  case 1: ++block.size; break;
  case 2: --block.compressed_size; break;
  case 3: ++block.compressed_size; break;
  case 4: block.hash[0] = block.hash[0] == '0' ? '1' : '0'; break;
  case 5: block.hash[0] = 'A'; break; // out of the record rules
  default: break;
  }

  const auto expected = release::decode_block(block, frame);
  static release::StreamingBlockCheck check; // reused, as a download thread does
  const std::size_t steps[] = {1, 3, 64, 1000, 16384, frame.size() + 1};
  const Status got = streamed(check, block, frame, steps[(shape & 7) % 6]);
  if (got.has_value() != expected.has_value()) __builtin_trap();
  if (!got && got.error().full_text() != expected.error().full_text()) __builtin_trap();
  return 0;
}
