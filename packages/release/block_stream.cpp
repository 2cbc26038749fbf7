#include "release/block_stream.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#define ZSTD_STATIC_LINKING_ONLY // frame header query and the stable output buffer
#include <zstd.h>

#include "release/block.hpp"
#include "release/digest.hpp"
#include "release/files.hpp"

namespace tarnwick::release {

namespace {

constexpr std::string_view zstd_magic("\x28\xb5\x2f\xfd", 4);

// A window above the largest block is refused, so a hostile header cannot
// make the decoder ask for more than decode_block's output buffer; the
// stable output buffer means the decoder keeps no window copy of its own.
constexpr int window_log_max = 20;
static_assert((std::uint64_t{1} << window_log_max) == max_block_size);

struct DctxFree {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

} // namespace

struct StreamingBlockCheck::State {
  enum class Phase {
    header,   // waiting for the whole frame header
    decoding, // header proven, bytes going into the decoder
    complete, // the frame ended with the last byte so far
    fallback, // not accepted while streaming: finish() asks decode_block
  };

  std::unique_ptr<ZSTD_DCtx, DctxFree> dctx;
  Sha256 sha;
  std::unique_ptr<char[]> out;
  std::size_t out_capacity = 0;

  Block block;
  Phase phase = Phase::fallback;
  std::size_t consumed = 0;      // bytes given to the decoder
  std::size_t produced = 0;      // unpacked bytes so far, all of them hashed
  const char* seen_at = nullptr; // where the bytes decoded so far lie
  bool accepted = false;

  void begin(const Block& b) {
    block = b;
    consumed = 0;
    produced = 0;
    seen_at = nullptr;
    accepted = false;
    phase = Phase::fallback;
    if (!check_block(b)) return;
    if (!dctx) {
      dctx.reset(ZSTD_createDCtx());
      if (!dctx) return;
      if (ZSTD_isError(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_stableOutBuffer, 1)) ||
          ZSTD_isError(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, window_log_max))) {
        dctx.reset();
        return;
      }
    }
    if (ZSTD_isError(ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_only))) return;
    sha.reset();
    if (out_capacity < b.size) {
      // Every block of a release has at most this size: one buffer serves all.
      const std::size_t capacity = static_cast<std::size_t>(max_block_size);
      out = std::make_unique_for_overwrite<char[]>(capacity);
      out_capacity = capacity;
    }
    phase = Phase::header;
  }

  void update(std::string_view received) noexcept {
    if (phase == Phase::fallback) return;
    // Bytes that moved are not the ones decoded so far.
    if (seen_at != nullptr && received.data() != seen_at) return give_up();
    seen_at = received.data();
    if (received.size() > block.compressed_size || received.size() < consumed) return give_up();
    if (phase == Phase::complete) {
      if (received.size() > consumed) give_up(); // bytes after the frame
      return;
    }
    if (phase == Phase::header) {
      if (received.size() < zstd_magic.size()) return;
      if (!received.starts_with(zstd_magic)) return give_up();
      ZSTD_frameHeader header{};
      const std::size_t need = ZSTD_getFrameHeader(&header, received.data(), received.size());
      if (ZSTD_isError(need)) return give_up();
      if (need > 0) return; // more of the header to come
      if (header.frameType != ZSTD_frame || header.frameContentSize != block.size) return give_up();
      phase = Phase::decoding;
    }
    ZSTD_inBuffer in{received.data(), received.size(), consumed};
    ZSTD_outBuffer output{out.get(), static_cast<std::size_t>(block.size), produced};
    while (in.pos < in.size) {
      const std::size_t before = in.pos;
      const std::size_t left = ZSTD_decompressStream(dctx.get(), &output, &in);
      if (ZSTD_isError(left)) return give_up();
      if (output.pos > produced) {
        sha.update(std::string_view(out.get() + produced, output.pos - produced));
        produced = output.pos;
      }
      consumed = in.pos;
      if (left == 0) {
        phase = Phase::complete;
        if (in.pos < in.size) give_up(); // a second frame or other bytes
        return;
      }
      if (in.pos == before) return; // nothing taken: the decoder waits for more
    }
  }

  void give_up() noexcept { phase = Phase::fallback; }

  bool streamed_whole_block(std::string_view bytes) {
    if (phase != Phase::complete || bytes.data() != seen_at || bytes.size() != consumed ||
        bytes.size() != block.compressed_size || produced != block.size)
      return false;
    // The frame-size query decode_block asks, over exactly these bytes.
    const std::size_t frame_size = ZSTD_findFrameCompressedSize(bytes.data(), bytes.size());
    if (ZSTD_isError(frame_size) || frame_size != bytes.size()) return false;
    return sha.finish_hex() == block.hash;
  }
};

StreamingBlockCheck::StreamingBlockCheck() : state_(std::make_unique<State>()) {}
StreamingBlockCheck::StreamingBlockCheck(StreamingBlockCheck&&) noexcept = default;
StreamingBlockCheck& StreamingBlockCheck::operator=(StreamingBlockCheck&&) noexcept = default;
StreamingBlockCheck::~StreamingBlockCheck() = default;

void StreamingBlockCheck::begin(const Block& block) { state_->begin(block); }

void StreamingBlockCheck::update(std::string_view received) noexcept { state_->update(received); }

Status StreamingBlockCheck::finish(std::string_view bytes) {
  State& s = *state_;
  s.update(bytes); // whatever arrived after the last update
  s.accepted = s.streamed_whole_block(bytes);
  s.phase = State::Phase::fallback;
  if (s.accepted) return {};
  // decode_block's verdict, with its checks in its order and its messages.
  auto decoded = decode_block(s.block, bytes);
  if (!decoded) return fail(std::move(decoded).error());
  return {};
}

bool StreamingBlockCheck::accepted_while_streaming() const { return state_->accepted; }

} // namespace tarnwick::release
