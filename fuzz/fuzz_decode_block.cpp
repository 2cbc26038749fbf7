#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zstd.h>

#include "release/block.hpp"
#include "release/digest.hpp"

using namespace tarnwick;

// The first byte picks the mode. Mode 0: the rest is the block as
// downloaded, with the size its header declares. Mode 1: the rest is
// compressed into a valid frame, then one byte of it is damaged at a position
// and with a value taken from the input, so the decoder sees frames that are
// nearly right. The content repeats the input a few times, so that the frame
// holds real compressed blocks rather than stored ones.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string frame;
  std::string expected_hash = release::sha256_hex(rest);
  std::uint64_t declared = 0;
  if (data[0] % 2 == 0) {
    frame.assign(rest);
    unsigned long long content = ZSTD_getFrameContentSize(frame.data(), frame.size());
    declared = content <= (1u << 20) ? content : (data[0] >> 1) + 1;
  } else {
    if (rest.size() < 3) return 0;
    std::uint16_t at = static_cast<std::uint16_t>(static_cast<unsigned char>(rest[0]) << 8 |
                                                  static_cast<unsigned char>(rest[1]));
    char flip = rest[2];
    std::string_view seed = rest.substr(3);
    if (seed.empty()) return 0;
    std::string content;
    for (int copies = 1 + (data[0] >> 4); copies > 0; --copies) {
      content += seed;
      content += static_cast<char>(copies);
    }
    if (content.size() > (1u << 20)) return 0; // beyond any block
    frame.resize(ZSTD_compressBound(content.size()));
    std::size_t n =
        ZSTD_compress(frame.data(), frame.size(), content.data(), content.size(), 1 + (data[0] >> 1) % 6);
    if (ZSTD_isError(n)) __builtin_trap();
    frame.resize(n);
    if (flip != 0) frame[at % frame.size()] = static_cast<char>(frame[at % frame.size()] ^ flip);
    declared = content.size();
    expected_hash = release::sha256_hex(content);
    if (flip == 0) {
      auto r = release::decode_block(release::Block{expected_hash, declared, frame.size()}, frame);
      if (!r || *r != content) __builtin_trap(); // an intact frame must decode
      return 0;
    }
  }
  release::Block block{expected_hash, declared, frame.size()};
  auto r = release::decode_block(block, frame);
  if (r && r->size() != declared) __builtin_trap();
  return 0;
}
