#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "release/manifest.hpp"

namespace tarnwick::release {

// Checks a block while its bytes arrive, so that unpacking and hashing
// overlap the wait for the rest. It accepts only what decode_block accepts:
// exactly one standard frame of compressed_size bytes that declares and
// unpacks to size bytes with the block's SHA-256. Whenever it cannot accept
// (a bad block, or anything it does not follow), finish() runs decode_block
// on the complete bytes, so every refusal and its message is decode_block's.
// The unpacked bytes are only a check and are not kept. One object per
// thread, reused block after block: its buffers are made once.
class StreamingBlockCheck {
public:
  StreamingBlockCheck();
  StreamingBlockCheck(StreamingBlockCheck&&) noexcept;
  StreamingBlockCheck& operator=(StreamingBlockCheck&&) noexcept;
  ~StreamingBlockCheck();

  // Starts on the bytes of `block`.
  void begin(const Block& block);
  // `received` is everything that arrived since begin(), a prefix of the
  // block's bytes that grows from call to call in one buffer (bytes already
  // handed on must not change); only its new end is read.
  void update(std::string_view received) noexcept;
  // `bytes` are all of the block's bytes as received, in the buffer the
  // updates saw: success exactly when decode_block(block, bytes) succeeds,
  // else decode_block's error. Bytes elsewhere get decode_block's verdict.
  Status finish(std::string_view bytes);

  // Whether the last finish() accepted without falling back to decode_block
  // (tests and benchmarks).
  bool accepted_while_streaming() const;

  struct State;

private:
  std::unique_ptr<State> state_;
};

} // namespace tarnwick::release
