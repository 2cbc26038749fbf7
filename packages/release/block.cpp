#include "release/block.hpp"

#include <memory>

#include <zstd.h>

#include "core/kept_objects.hpp"
#include "release/digest.hpp"
#include "release/files.hpp"

namespace tarnwick::release {
namespace {

struct DctxFree {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};
using Decoder = std::unique_ptr<ZSTD_DCtx, DctxFree>;

// Decoders are kept: making one costs more than a small block.
KeptObjects<Decoder>& kept_decoders() {
  static KeptObjects<Decoder> kept;
  return kept;
}

} // namespace

Result<std::string> decode_block(const Block& block, std::string_view bytes) {
  std::string out;
  TRY(decode_block_into(block, bytes, out));
  return out;
}

Status verify_block_data(const Block& block, std::string_view data) {
  TRY(check_block(block));
  if (data.size() != block.size || sha256_hex(data) != block.hash) return fail("Block beschädigt");
  return {};
}

Status decode_block_into(const Block& block, std::string_view bytes, std::string& out) {
  TRY(check_block(block));
  if (bytes.size() != block.compressed_size) return fail("falsche Downloadgröße");

  // The cheap header tests come first, so a hostile block costs no unpacking.
  // Only the current frame magic: libzstd also decodes the pre-standard
  // formats and skippable frames, and a block is exactly one standard frame.
  constexpr std::string_view zstd_magic("\x28\xb5\x2f\xfd", 4);
  if (!bytes.starts_with(zstd_magic)) return fail("ungültiger Zstandard-Frame");
  std::size_t frame_size = ZSTD_findFrameCompressedSize(bytes.data(), bytes.size());
  if (ZSTD_isError(frame_size) || frame_size != bytes.size()) return fail("ungültiger Zstandard-Frame");
  // Unknown and error are values above any block size; a skippable frame
  // reports 0, which no valid block has.
  unsigned long long declared = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
  if (declared != block.size) return fail("ungültiger Zstandard-Frame");

  auto dctx = kept_decoders().take();
  if (!*dctx) dctx->reset(ZSTD_createDCtx());
  if (!*dctx)
    return fail(Error::msg("kein Speicher für den Zstandard-Decoder").context("Block nicht lesbar"));
  // Kept capacity is reused; only a larger block grows the buffer.
  out.resize(block.size);
  // One call into a buffer of exactly the declared size: the decoder cannot
  // write past it, and it checks the content checksum when the frame has one.
  std::size_t produced = ZSTD_decompressDCtx(dctx->get(), out.data(), out.size(), bytes.data(), bytes.size());
  if (ZSTD_isError(produced))
    return fail(Error::msg(ZSTD_getErrorName(produced)).context("Block nicht lesbar"));
  if (produced != out.size())
    return fail(Error::msg("entpackte Länge weicht von der Blockgröße ab").context("Block nicht lesbar"));

  return verify_block_data(block, out);
}

} // namespace tarnwick::release
