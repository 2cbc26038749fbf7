/*
 * Feeds decode_block, decode_block_into and verify_block_data with frames built at run time and
 * ties their refusals to exact German messages. Helpers make the input: repeatable data from a
 * seed, frames of unusual kinds, and a Block record whose digest and sizes come from the data and
 * frame at hand. A case that should fail at a late check gets a record that satisfies the earlier
 * ones, because otherwise another message would come first. The last test runs the variant with a
 * caller's buffer against the plain one.
 */
#include "release/block.hpp"

#include <random>

#include <gtest/gtest.h>
#include <zstd.h>

#include "release/digest.hpp"
#include "support/release_builder.hpp"

namespace tarnwick::release {
namespace {

using test_support::compress_block;

// Strings together words picked from a small table, each followed by a random byte, so the data
// repeats enough to compress. The same n and seed give the same bytes, because the standard fixes
// the output of std::mt19937.
std::string game_like(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(n);
  const char* words[] = {"mesh", "texture", "\x00\x00\x00\x01", "anim", "\xff\xfe", "sound", "level"};
  while (out.size() < n) {
    out += words[rng() % 7];
    out += static_cast<char>(rng() & 0xff);
  }
  // A word and its extra byte can overshoot n, so the cut makes the length exact. With n = 1 the
  // loop may append "mesh" and one byte, and 1 of these 5 bytes stays.
  out.resize(n);
  return out;
}

// Switches off the content size field of the frame header, so a reader can't learn the unpacked
// size before unpacking. The frame is otherwise a normal one.
std::string frame_without_content_size(std::string_view data) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
  // ZSTD_compressBound gives the worst-case size, so the single compress call has enough room; the
  // string is cut to the real length afterwards.
  std::string out(ZSTD_compressBound(data.size()), '\0');
  std::size_t n = ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(c);
  out.resize(n);
  return out;
}

// Zstandard decoders step over such a frame without output. After the magic comes the content
// length in four bytes, lowest first: 100 bytes of content give 64 00 00 00 and a frame of 8 + 100
// = 108 bytes.
std::string skippable_frame(std::string_view content) {
  std::string out = "\x50\x2a\x4d\x18"; // magic 0x184D2A50, little-endian
  auto n = static_cast<std::uint32_t>(content.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
  out += content;
  return out;
}

// A frame of the pre-standard v0.7 format: one raw block and the end block.
std::string legacy_v07_frame(std::string_view data) {
  std::string out = "\x27\xb5\x2f\xfd"; // magic 0xFD2FB527
  out += '\x20';                        // single segment, one-byte content size
  // One byte holds the size, so data must stay below 256 bytes; "legacy" gives 6.
  out += static_cast<char>(data.size());
  out += static_cast<char>(0x40); // raw block, size in the next two bytes
  // The high byte goes first here, unlike in the skippable frame's length: 6 bytes become 00 06.
  out += static_cast<char>((data.size() >> 8) & 0xff);
  out += static_cast<char>(data.size() & 0xff);
  out += data;
  // The explicit length keeps the two zero bytes, at which a plain C string would end.
  out += std::string("\xc0\x00\x00", 3); // end block
  return out;
}

// Takes the compressed size from the frame as passed. A caller that damages or cuts a frame first
// still gets a matching download size, and the decoder gets past its length check.
Block block_for(std::string_view data, std::string_view frame) {
  return Block{sha256_hex(data), data.size(), frame.size()};
}

// Lets a table compare success and failure as strings. Only the outermost message is kept; a cause
// beneath it has to be checked separately.
std::string message_of(const Result<std::string>& r) { return r ? std::string("ok") : r.error().outermost(); }

TEST(DecodeBlock, UnpacksOneFrameOfTheDeclaredSize) {
  for (bool checksum : {false, true}) {
    // The sizes run from the smallest allowed block, 1 byte, to the largest, 1 << 20 = 1048576.
    for (std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{1} << 20}) {
      std::string data = game_like(size, 7);
      std::string frame = compress_block(data, 3, checksum);
      auto r = decode_block(block_for(data, frame), frame);
      // gtest evaluates the streamed text only on failure, so error() is not called on a good
      // result.
      ASSERT_TRUE(r) << size << ": " << r.error().full_text();
      EXPECT_EQ(*r, data);
    }
  }
  // Incompressible 1 MiB still fits the compressed limit.
  std::string noise(1 << 20, '\0');
  std::mt19937 rng(3);
  for (char& c : noise) c = static_cast<char>(rng());
  std::string frame = compress_block(noise, 19);
  // 1114112 is 1 MiB plus 64 KiB, the largest compressed size a block record may declare.
  ASSERT_LE(frame.size(), 1114112u);
  EXPECT_TRUE(decode_block(block_for(noise, frame), frame));
}

TEST(DecodeBlock, RefusesWhatIsNotOneWholeFrameOfTheDeclaredSize) {
  std::string data = game_like(20000, 1);
  std::string frame = compress_block(data, 3);
  // Two complete frames that unpack to data when joined. Total size and digest would be right, so
  // the refusal is due to the second frame alone.
  std::string half_a = compress_block(std::string_view(data).substr(0, 10000));
  std::string half_b = compress_block(std::string_view(data).substr(10000));
  // A whole and readable frame, but of 20001 bytes where the record says 20000.
  std::string plus_one = compress_block(data + "x");

  // Record and bytes are separate columns, so they can disagree ("one byte long") or agree on a
  // bad frame ("truncated frame"). The last two cases show that the record is checked first: the
  // upper-case digest comes with no bytes although 1 is declared, yet the hash message wins over
  // the length message.
  struct Case {
    const char* what;
    Block block;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"one byte short", block_for(data, frame), frame.substr(0, frame.size() - 1), "falsche Downloadgröße"},
      {"one byte long", block_for(data, frame), frame + "x", "falsche Downloadgröße"},
      {"garbage of the wrong length", block_for(data, frame), "nonsense", "falsche Downloadgröße"},
      {"two frames", block_for(data, half_a + half_b), half_a + half_b, "ungültiger Zstandard-Frame"},
      {"frame and a trailing byte", block_for(data, frame + "x"), frame + "x", "ungültiger Zstandard-Frame"},
      {"no frame", Block{sha256_hex(data), data.size(), 16}, std::string(16, 'z'),
       "ungültiger Zstandard-Frame"},
      {"truncated frame", block_for(data, frame.substr(0, frame.size() / 2)),
       frame.substr(0, frame.size() / 2), "ungültiger Zstandard-Frame"},
      {"header only", block_for(data, frame.substr(0, 3)), frame.substr(0, 3), "ungültiger Zstandard-Frame"},
      {"no content size", block_for(data, frame_without_content_size(data)), frame_without_content_size(data),
       "ungültiger Zstandard-Frame"},
      {"declares size plus one", block_for(data, plus_one), plus_one, "ungültiger Zstandard-Frame"},
      {"skippable frame", Block{sha256_hex(data), data.size(), 8 + 100},
       skippable_frame(std::string(100, 'a')), "ungültiger Zstandard-Frame"},
      {"pre-standard v0.7 frame", block_for("legacy", legacy_v07_frame("legacy")), legacy_v07_frame("legacy"),
       "ungültiger Zstandard-Frame"},
      {"upper-case digest before the bytes",
       Block{"E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855", 1, 1}, "",
       "ungültiger SHA-256-Hash"},
      {"block size out of range before the bytes", Block{sha256_hex(data), 0, frame.size()}, frame,
       "ungültige Blockgröße"},
  };
  for (const auto& c : cases) {
    auto r = decode_block(c.block, c.bytes);
    EXPECT_EQ(message_of(r), c.message) << c.what;
    // These refusals carry no cause, which tells them apart from failures inside the decoder.
    if (!r) {
      EXPECT_FALSE(r.error().has_cause()) << c.what;
    }
  }
}

TEST(DecodeBlock, DecoderFailuresAndWrongContent) {
  std::string data = game_like(50000, 2);

  std::string checksummed = compress_block(data, 3, true);
  std::string bad_checksum = checksummed;
  // The content checksum is the last field of a frame, so this flipped bit leaves the compressed
  // data intact and only the checksum comparison fails.
  bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 0x40);
  std::string damaged = checksummed;
  // A change in the middle hits the compressed blocks, while the header still reads well and
  // declares the right size.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);

  for (const auto& [what, bytes] :
       {std::pair{"checksum", bad_checksum}, std::pair{"compressed data", damaged}}) {
    auto r = decode_block(block_for(data, bytes), bytes);
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error().outermost(), "Block nicht lesbar") << what;
    EXPECT_TRUE(r.error().has_cause()) << what;
  }

  // A frame that needs a dictionary cannot be read by a context without one.
  std::string dict = game_like(4096, 9);
  ZSTD_CCtx* c = ZSTD_createCCtx();
  std::string with_dict(ZSTD_compressBound(data.size()), '\0');
  std::size_t n = ZSTD_compress_usingDict(c, with_dict.data(), with_dict.size(), data.data(), data.size(),
                                          dict.data(), dict.size(), 3);
  ZSTD_freeCCtx(c);
  // zstd reports errors as huge size_t values, so n must be checked before it is used as a length.
  ASSERT_FALSE(ZSTD_isError(n));
  with_dict.resize(n);
  EXPECT_EQ(message_of(decode_block(block_for(data, with_dict), with_dict)), "Block nicht lesbar");

  // Unpacks fine, but to other bytes than the digest names.
  std::string frame = compress_block(data, 3);
  // Both sizes are right and the frame is good, which leaves the digest as the one thing that can
  // fail.
  Block wrong_digest{sha256_hex("other"), data.size(), frame.size()};
  auto r = decode_block(wrong_digest, frame);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "Block beschädigt");
}

TEST(VerifyBlockData, LengthAndDigest) {
  std::string data = "block content";
  // The compressed size of 20 is not compared with the 13 bytes of data, since only unpacked bytes
  // are passed in.
  Block b{sha256_hex(data), data.size(), 20};
  EXPECT_TRUE(verify_block_data(b, data));
  // One byte more, one byte less, and one changed letter at equal length, which the length check
  // can't notice and the digest must.
  for (const std::string& other : {data + "x", data.substr(1), std::string("block contenT")}) {
    auto r = verify_block_data(b, other);
    ASSERT_FALSE(r) << other;
    EXPECT_EQ(r.error().full_text(), "Block beschädigt");
  }
  // The empty data matches the declared size 0, but the record is refused as out of range before
  // the digest is compared.
  auto r = verify_block_data(Block{b.hash, 0, 20}, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "ungültige Blockgröße");
}

TEST(Sha256Hex, KnownValues) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // With 56 characters, the padding byte and the 8-byte length no longer fit into the same 64-byte
  // block, so a second one is needed.
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // 1000000 is 15625 times 64, so the padding gets a block of its own after a long run of full
  // ones.
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(DecodeBlockInto, AgreesWithDecodeBlockWithABufferKeptFromBlockToBlock) {
  const std::string big = game_like(std::size_t{1} << 20, 4), small = game_like(3000, 5);
  const std::string big_frame = compress_block(big, 3), small_frame = compress_block(small, 3, true);
  std::string damaged = small_frame;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
  struct Case {
    const char* what;
    Block block;
    std::string bytes;
  } cases[] = {
      {"big block", block_for(big, big_frame), big_frame},
      {"smaller block after it", block_for(small, small_frame), small_frame},
      {"wrong length", block_for(small, small_frame), small_frame + "x"},
      {"two frames", block_for(small, small_frame + small_frame), small_frame + small_frame},
      {"declares another size", Block{sha256_hex(small), small.size() + 1, small_frame.size()}, small_frame},
      {"damaged data", block_for(small, damaged), damaged},
      {"other digest", Block{sha256_hex("other"), small.size(), small_frame.size()}, small_frame},
      {"big block again", block_for(big, big_frame), big_frame},
  };
  // Shared by the cases on purpose, so their order matters: the buffer must shrink from big to
  // small, go through several failures and then take the big block again without leftovers.
  std::string kept;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fresh = decode_block(c.block, c.bytes);
    const auto into = decode_block_into(c.block, c.bytes, kept);
    ASSERT_EQ(static_cast<bool>(fresh), static_cast<bool>(into));
    // After a failure the errors are compared and the buffer is not, so its content then is left
    // open.
    if (fresh)
      EXPECT_EQ(kept, *fresh);
    else
      EXPECT_EQ(into.error().full_text(), fresh.error().full_text());
  }
}

} // namespace
} // namespace tarnwick::release
