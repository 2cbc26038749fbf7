#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "release/manifest.hpp"

namespace tarnwick::release {

// Unpacks a downloaded or stored block: exactly one Zstandard frame of
// compressed_size bytes that declares size as its content size, unpacked in
// one call into a buffer of exactly size bytes, then proven against hash.
// Every call uses its own decompression context, so threads may call it at
// once.
Result<std::string> decode_block(const Block& block, std::string_view bytes);

// The unpacked bytes have the block's size and SHA-256.
Status verify_block_data(const Block& block, std::string_view data);

// decode_block into a buffer the caller keeps for the next block: the same
// checks in the same order with the same errors. On success `out` holds
// exactly the block's size bytes; on failure its content is unspecified.
Status decode_block_into(const Block& block, std::string_view bytes, std::string& out);

} // namespace tarnwick::release
