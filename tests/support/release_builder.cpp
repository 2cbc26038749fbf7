/*
 * Turns a recipe's files into a signed release held in memory. Each file is cut into pieces, every
 * piece is hashed and compressed, and the hashes and sizes go into a manifest whose JSON text is
 * then signed and wrapped in an envelope. The key and signing functions can also be used alone,
 * and write_blocks puts the compressed pieces on disk. Failures of libsodium or Zstandard are
 * thrown, while write_blocks returns its errors as a Status.
 */
#include "support/release_builder.hpp"

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <sodium.h>
#include <zstd.h>

#include "release/base64.hpp"
#include "release/digest.hpp"

namespace tarnwick::test_support {
namespace {

// Each function that calls libsodium's signing code runs this first. Repeating it is harmless,
// because sodium_init returns 1 when the library is already started and a negative value only on
// failure.
void start_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The raw arrays have no terminator and may contain zero bytes, so both keys are copied by their
// fixed lengths.
KeyPair finish(std::string key_id, const unsigned char* pk, const unsigned char* sk) {
  KeyPair k;
  k.key_id = std::move(key_id);
  k.public_key.assign(reinterpret_cast<const char*>(pk), crypto_sign_PUBLICKEYBYTES);
  k.secret_key.assign(reinterpret_cast<const char*>(sk), crypto_sign_SECRETKEYBYTES);
  k.public_key_text = release::encode_base64url(k.public_key);
  return k;
}

} // namespace

KeyPair make_key_pair(std::string key_id) {
  start_sodium();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  return finish(std::move(key_id), pk, sk);
}

KeyPair key_pair_from_seed(std::string key_id, std::string_view seed) {
  start_sodium();
  // libsodium takes the seed as a bare pointer and reads 32 bytes from it, so a shorter one has to
  // be stopped here.
  if (seed.size() != crypto_sign_SEEDBYTES) throw std::invalid_argument("Ed25519 seed must be 32 bytes");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, bytes_of(seed));
  return finish(std::move(key_id), pk, sk);
}

release::KeyTable key_table(std::initializer_list<const KeyPair*> keys) {
  release::KeyTable table;
  for (const KeyPair* k : keys) table[k->key_id] = k->public_key_text;
  return table;
}

std::string sign_bytes(std::string_view bytes, std::string_view secret_key) {
  start_sodium();
  // As with the seed, libsodium sees no length for the key and would read past the end of a short
  // one.
  if (secret_key.size() != crypto_sign_SECRETKEYBYTES)
    throw std::invalid_argument("secret key must be 64 bytes");
  std::string sig(crypto_sign_BYTES, '\0');
  // The length output may be null because a detached Ed25519 signature always fills the 64 bytes
  // reserved above.
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr, bytes_of(bytes), bytes.size(),
                       bytes_of(secret_key));
  return sig;
}

std::string envelope_json(std::string_view key_id, std::string_view payload_text,
                          std::string_view signature_text) {
  nlohmann::ordered_json j;
  j["keyId"] = std::string(key_id);
  j["payload"] = std::string(payload_text);
  j["signature"] = std::string(signature_text);
  return j.dump();
}

// The signature covers the raw payload bytes, not their base64url text, so a verifier must decode
// the payload before checking it.
std::string sign_envelope(std::string_view payload, std::string_view key_id, std::string_view secret_key) {
  return envelope_json(key_id, release::encode_base64url(payload),
                       release::encode_base64url(sign_bytes(payload, secret_key)));
}

std::string manifest_json(const release::Manifest& m) {
  // The ordered JSON type writes keys as they were inserted, where the plain one would sort them.
  // Reordering these assignments changes the text, and with it the signature.
  nlohmann::ordered_json j;
  j["component"] = m.component;
  j["channel"] = m.channel;
  j["platform"] = m.platform;
  j["version"] = m.version;
  j["sequence"] = m.sequence;
  j["build"] = m.build;
  j["minLauncher"] = m.min_launcher;
  j["minBuild"] = m.min_build;
  j["expiresAt"] = m.expires_at;
  // This reference stays valid only while no key is added to j, since an insertion may move the
  // stored values. The file list is therefore the last key set, and the same goes for the blocks
  // of each file below.
  auto& files = j["files"] = nlohmann::ordered_json::array();
  for (const auto& f : m.files) {
    nlohmann::ordered_json file;
    file["path"] = f.path;
    file["sha256"] = f.sha256;
    file["size"] = f.size;
    auto& blocks = file["blocks"] = nlohmann::ordered_json::array();
    for (const auto& b : f.blocks) {
      nlohmann::ordered_json block;
      block["hash"] = b.hash;
      block["size"] = b.size;
      block["compressedSize"] = b.compressed_size;
      blocks.push_back(std::move(block));
    }
    files.push_back(std::move(file));
  }
  return j.dump();
}

std::string sign_manifest(const release::Manifest& manifest, const KeyPair& key) {
  return sign_envelope(manifest_json(manifest), key);
}

std::string compress_block(std::string_view data, int level, bool checksum) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  if (!cctx) throw std::runtime_error("ZSTD_createCCtx failed");
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, checksum ? 1 : 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1);
  // The bound is the largest size a frame of this input can need, so compression cannot run out of
  // room. The string is cut to the real size at the end.
  std::string out(ZSTD_compressBound(data.size()), '\0');
  std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size());
  // The context is freed before the result is tested, so the throw below does not leak it.
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

BuiltRelease build_release(const ReleaseRecipe& recipe, const KeyPair& key) {
  BuiltRelease out;
  release::Manifest& m = out.manifest;
  m.component = recipe.component;
  m.channel = recipe.channel;
  m.platform = recipe.platform;
  m.version = recipe.version;
  m.sequence = recipe.sequence;
  m.build = recipe.build;
  m.min_launcher = recipe.min_launcher;
  m.min_build = recipe.min_build;
  m.expires_at = recipe.expires_at;
  for (const auto& [path, original] : recipe.files) {
    // Without a transform the original bytes are used. Hash, size and blocks are all taken from
    // the transformed bytes, so they describe what is released.
    std::string bytes = recipe.transform ? recipe.transform(path, original) : original;
    release::ReleaseFile file;
    file.path = path;
    file.sha256 = release::sha256_hex(bytes);
    file.size = bytes.size();
    // With 1 MiB blocks, a file of 2,621,440 bytes gives pieces of 1,048,576, 1,048,576 and
    // 524,288 bytes. An empty file gives no blocks and is still listed with size 0.
    for (std::size_t at = 0; at < bytes.size(); at += block_bytes) {
      std::string_view piece = std::string_view(bytes).substr(at, block_bytes);
      std::string frame = compress_block(piece, recipe.zstd_level, recipe.zstd_checksum);
      // The hash is that of the uncompressed piece. The frame's size has to be read here, before
      // the frame is moved into the map.
      release::Block block{release::sha256_hex(piece), piece.size(), frame.size()};
      // Equal pieces share one stored frame, within a file or across files, while each file still
      // lists the block itself.
      out.blocks.try_emplace(block.hash, std::move(frame));
      file.blocks.push_back(std::move(block));
    }
    m.files.push_back(std::move(file));
    // The bytes are moved away last, once no piece still points into them.
    out.files[path] = std::move(bytes);
  }
  out.manifest_json = manifest_json(m);
  // The stored manifest text is itself the signed payload, so the two cannot differ.
  out.envelope = sign_envelope(out.manifest_json, key);
  return out;
}

// Stops at the first block that fails and leaves those already written in place. A folder that
// exists is no error, and a block file of the same name is overwritten.
Status write_blocks(const BuiltRelease& release, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(Error::system(ec, folder.string()));
  for (const auto& [hash, frame] : release.blocks) {
    std::filesystem::path target = folder / hash;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
    // Closing flushes the buffered bytes, so a write that fails only then still shows in the check
    // below. The stream gives no cause, hence the general EIO.
    out.close();
    if (!out) return fail(Error::from_errno(EIO, target.string()));
  }
  return {};
}

} // namespace tarnwick::test_support
