/*
 * Holds StreamingBlockCheck to the verdicts of decode_block. A shared table pairs block records
 * with sound and broken Zstandard frames; the tests hand these over in growing prefixes through
 * begin, update and finish, and compare the full error text with that of decode_block. Whether the
 * proof came from the stream or from a decoding at the end is checked separately through
 * accepted_while_streaming. The verdicts of decode_block are pinned on their own as well. One
 * check object serves many blocks in turn, so state left over from an earlier block would show.
 */
#include "release/block_stream.hpp"

#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zstd.h>

#include "release/block.hpp"
#include "release/digest.hpp"
#include "support/release_builder.hpp"

namespace tarnwick::release {
namespace {

using test_support::compress_block;

// The same seed gives the same bytes on every run, as the standard fixes the output of mt19937.
// The repeated words compress, the random byte after each one does not.
std::string game_like(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out;
  const char* words[] = {"mesh", "texture", "anim", "sound", "level"};
  while (out.size() < n) {
    out += words[rng() % 5];
    out += static_cast<char>(rng() & 0xff);
  }
  out.resize(n);
  return out;
}

// Lowest byte first: 200 in four bytes becomes c8 00 00 00.
std::string little_endian(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

// One frame of raw blocks written by hand: `window_log` in the header, the
// content size declared or not, and not single-segment, so the window is
// what the header says.
std::string hand_frame(std::string_view data, int window_log, bool declare_size) {
  std::string out = "\x28\xb5\x2f\xfd";
  out += static_cast<char>(declare_size ? 0x80 : 0x00); // four-byte content size
  // The upper five bits hold the exponent above 10: a window_log of 23 gives 13 << 3 = 0x68, a
  // window of 8 MiB.
  out += static_cast<char>((window_log - 10) << 3);
  if (declare_size) out += little_endian(data.size(), 4);
  // The test for at == 0 lets empty data through once, so that the frame still gets a last block.
  for (std::size_t at = 0; at < data.size() || at == 0; at += 65536) {
    const std::string_view part = data.substr(at, 65536);
    const bool last = at + 65536 >= data.size();
    // Bit 0 marks the last block, bits 1 and 2 stay zero for "raw", and the size starts at bit 3.
    // 50,000 bytes fit one block: (50000 << 3) | 1 = 0x061a81, written as 81 1a 06.
    out += little_endian((part.size() << 3) | (last ? 1 : 0), 3); // raw block
    out += part;
  }
  return out;
}

std::string frame_without_content_size(std::string_view data) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  // ZSTD_compress2 knows the size of its input and would write it into the header; the flag keeps
  // it out.
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t n = ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(c);
  out.resize(n);
  return out;
}

std::string skippable_frame(std::string_view content) {
  // A decoder skips such a frame and gets no output from it, so the content never counts as block
  // data.
  return "\x50\x2a\x4d\x18" + little_endian(content.size(), 4) + std::string(content);
}

// The pre-standard v0.7 format: one raw block and the end block.
std::string legacy_v07_frame(std::string_view data) {
  std::string out = "\x27\xb5\x2f\xfd\x20";
  // The content size has a single byte here, so data must stay below 256 bytes; the caller passes
  // 200.
  out += static_cast<char>(data.size());
  out += static_cast<char>(0x40);
  // The block size is stored high byte first, unlike in the current format: 200 is 00 c8.
  out += static_cast<char>((data.size() >> 8) & 0xff);
  out += static_cast<char>(data.size() & 0xff);
  out += data;
  // The explicit length keeps the two zero bytes, at which a plain literal would end.
  out += std::string("\xc0\x00\x00", 3);
  return out;
}

// The record and the bytes to be judged against it; in the broken cases the two disagree or the
// bytes are no acceptable frame.
struct Case {
  std::string name;
  Block block;
  std::string bytes;
  // Whether the check proves it while streaming, when it comes in pieces.
  bool accepted_while_streaming;
};

std::vector<Case> cases() {
  const std::string data = game_like(50'000, 1);
  const std::string frame = compress_block(data, 3, false);
  const std::string with_checksum = compress_block(data, 3, true);
  const Block good{sha256_hex(data), data.size(), frame.size()};
  // Only the compressed size follows the given bytes. The length check then passes and the frame
  // itself has to be judged; with the old size the verdict would be a wrong download size.
  auto for_bytes = [&](std::string bytes) { return Block{good.hash, good.size, bytes.size()}; };

  std::vector<Case> out;
  out.push_back({"one frame", good, frame, true});
  out.push_back({"with checksum", for_bytes(with_checksum), with_checksum, true});
  const std::string big = game_like(std::size_t{1} << 20, 2);
  const std::string big_frame = compress_block(big, 19, true);
  out.push_back({"largest block", Block{sha256_hex(big), big.size(), big_frame.size()}, big_frame, true});
  const std::string one = "x";
  const std::string one_frame = compress_block(one, 1, false);
  out.push_back({"one byte", Block{sha256_hex(one), 1, one_frame.size()}, one_frame, true});
  // A window above the largest block is not followed while streaming (one
  // piece needs no window and is decoded at once); the verdict is then
  // decode_block's, which accepts it.
  const std::string wide = hand_frame(data, 23, true);
  out.push_back({"wide window", for_bytes(wide), wide, false});

  Block bigger = good;
  // The frame declares 50,000 bytes, the record now 50,001.
  ++bigger.size;
  out.push_back({"declares one byte less", bigger, frame, false});
  Block longer = good;
  ++longer.compressed_size;
  out.push_back({"shorter than its record", longer, frame, false});
  out.push_back({"longer than its record", good, frame + "x", false});
  const std::string truncated = frame.substr(0, frame.size() - 1);
  out.push_back({"truncated", for_bytes(truncated), truncated, false});
  // Both frames are valid and together give exactly the data of the record, so only the rule of
  // one frame per block can refuse them.
  const std::string half =
      compress_block(data.substr(0, 25'000), 3, false) + compress_block(data.substr(25'000), 3, false);
  out.push_back({"two frames", for_bytes(half), half, false});
  const std::string two = frame + frame;
  out.push_back({"the frame twice", for_bytes(two), two, false});
  const std::string trailing = frame + std::string(3, '\0');
  out.push_back({"trailing bytes", for_bytes(trailing), trailing, false});
  const std::string skippable = skippable_frame(data);
  out.push_back({"skippable frame", for_bytes(skippable), skippable, false});
  const std::string skippable_then = skippable_frame("abc") + frame;
  out.push_back({"skippable frame first", for_bytes(skippable_then), skippable_then, false});
  const std::string legacy = legacy_v07_frame(data.substr(0, 200));
  // Hash and size belong to the 200 bytes, which leaves the format as the only thing wrong.
  out.push_back({"old format", Block{sha256_hex(data.substr(0, 200)), 200, legacy.size()}, legacy, false});
  const std::string unsized = frame_without_content_size(data);
  out.push_back({"no content size", for_bytes(unsized), unsized, false});
  const std::string unsized_wide = hand_frame(data, 23, false);
  out.push_back({"no content size, wide window", for_bytes(unsized_wide), unsized_wide, false});
  Block other_digest = good;
  // The frame decodes to the right size; the fault can show only once the digest of the output is
  // compared.
  other_digest.hash = sha256_hex("other");
  out.push_back({"bad digest", other_digest, frame, false});
  std::string damaged = frame;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  out.push_back({"damaged data", good, damaged, false});
  std::string bad_checksum = with_checksum;
  // The checksum is the last thing in the frame, so the data still decodes to the right bytes and
  // would match the digest, yet the block must be refused.
  bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 1);
  out.push_back({"bad checksum", for_bytes(bad_checksum), bad_checksum, false});
  Block upper = good;
  upper.hash[0] = 'A';
  out.push_back({"record out of rule", upper, frame, false});
  Block oversized = good;
  oversized.size = (std::uint64_t{1} << 20) + 1;
  out.push_back({"record above the largest block", oversized, frame, false});
  // The record needs at least one compressed byte here to differ from the empty input.
  out.push_back({"nothing", Block{good.hash, good.size, 1}, "", false});
  return out;
}

// Both overloads give the same text for success and the full error chain otherwise, so a Status
// from the streaming check can be compared with a Result from decode_block.
std::string verdict(const Status& s) { return s ? std::string("ok") : s.error().full_text(); }
std::string verdict(const Result<std::string>& r) { return r ? std::string("ok") : r.error().full_text(); }

// In whatever pieces the bytes arrive, the streaming check gives
// decode_block's verdict with its whole error chain; the blocks that pass
// are proven while they stream, without a second decoding at the end.
TEST(StreamingBlockCheck, AgreesWithDecodeBlockInAnyPieces) {
  StreamingBlockCheck check; // one for all, as a download thread keeps it
  for (const Case& c : cases()) {
    const std::string expected = verdict(decode_block(c.block, c.bytes));
    // Zero stands for no update at all: finish gets the whole block at once.
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{0}}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(step));
      if (step == 1 && c.bytes.size() > 100'000) continue; // a million updates prove nothing more
      check.begin(c.block);
      // Each update passes the whole prefix received so far, not just the new piece, and the full
      // length is left to finish. Ten bytes in steps of 7 would mean one update with 7 bytes, then
      // finish with 10.
      if (step > 0)
        for (std::size_t at = step; at < c.bytes.size(); at += step)
          check.update(std::string_view(c.bytes).substr(0, at));
      EXPECT_EQ(verdict(check.finish(c.bytes)), expected);
      // With a step as long as the bytes no update has taken place, so the table's flag does not
      // apply.
      if (step > 0 && step < c.bytes.size()) {
        EXPECT_EQ(check.accepted_while_streaming(), c.accepted_while_streaming);
      }
      if (expected != "ok") {
        EXPECT_FALSE(check.accepted_while_streaming());
      }
    }
  }
}

TEST(StreamingBlockCheck, ExpectedVerdictsOfTheHandMadeFrames) {
  // decode_block is the authority; this pins what it says for the cases
  // above, so the agreement is not over two equal mistakes.
  std::map<std::string, std::string> outermost;
  for (const Case& c : cases()) {
    auto r = decode_block(c.block, c.bytes);
    // Looking up an unknown name in the map gives an empty text, so a misspelt case name below
    // fails instead of passing unnoticed.
    outermost[c.name] = r ? "ok" : r.error().outermost();
  }
  EXPECT_EQ(outermost["one frame"], "ok");
  EXPECT_EQ(outermost["wide window"], "ok");
  EXPECT_EQ(outermost["largest block"], "ok");
  EXPECT_EQ(outermost["declares one byte less"], "ungültiger Zstandard-Frame");
  // The length is judged before the frame: the same frame with its true compressed size is "ok"
  // above.
  EXPECT_EQ(outermost["shorter than its record"], "falsche Downloadgröße");
  EXPECT_EQ(outermost["longer than its record"], "falsche Downloadgröße");
  for (const char* name :
       {"truncated", "two frames", "the frame twice", "trailing bytes", "skippable frame",
        "skippable frame first", "old format", "no content size", "no content size, wide window"})
    EXPECT_EQ(outermost[name], "ungültiger Zstandard-Frame") << name;
  // Two different failures: here the frame decoded but its digest is wrong, while the next two
  // could not be decoded at all.
  EXPECT_EQ(outermost["bad digest"], "Block beschädigt");
  EXPECT_EQ(outermost["damaged data"], "Block nicht lesbar");
  EXPECT_EQ(outermost["bad checksum"], "Block nicht lesbar");
  EXPECT_EQ(outermost["record out of rule"], "ungültiger SHA-256-Hash");
  EXPECT_EQ(outermost["record above the largest block"], "ungültige Blockgröße");
}

TEST(StreamingBlockCheck, BytesOtherThanTheStreamedOnesGetDecodeBlocksVerdict) {
  const std::string a = game_like(30'000, 5);
  const std::string fa = compress_block(a, 3, false);
  const Block block{sha256_hex(a), a.size(), fa.size()};
  StreamingBlockCheck check;
  std::string other = fa; // another buffer, damaged
  // The length stays the same, so the size check cannot tell the two buffers apart. The proof
  // gained from the streamed bytes must not be carried over to these.
  other[other.size() / 2] = static_cast<char>(other[other.size() / 2] ^ 0x40);
  check.begin(block);
  check.update(fa);
  EXPECT_EQ(verdict(check.finish(other)), verdict(decode_block(block, other)));
  EXPECT_FALSE(check.accepted_while_streaming());
  // The same bytes elsewhere pass, but only through decode_block.
  const std::string copy = fa;
  check.begin(block);
  check.update(fa);
  EXPECT_TRUE(check.finish(copy));
  EXPECT_FALSE(check.accepted_while_streaming());
}

TEST(StreamingBlockCheck, ANewBlockForgetsTheOneBefore) {
  // A check broken off in the middle (a failed fetch) leaves nothing behind.
  const std::string a = game_like(30'000, 5), b = game_like(40'000, 6);
  const std::string fa = compress_block(a, 3, false), fb = compress_block(b, 3, false);
  StreamingBlockCheck check;
  check.begin(Block{sha256_hex(a), a.size(), fa.size()});
  check.update(std::string_view(fa).substr(0, fa.size() / 2));
  // No finish for the first block: begin alone must drop its half-fed decoder and digest, or the
  // second block would be refused.
  check.begin(Block{sha256_hex(b), b.size(), fb.size()});
  // Only the first 100 bytes are streamed. finish takes in the rest itself, and the block still
  // counts as accepted while streaming.
  check.update(std::string_view(fb).substr(0, 100));
  EXPECT_TRUE(check.finish(fb));
  EXPECT_TRUE(check.accepted_while_streaming());
}

} // namespace
} // namespace tarnwick::release
