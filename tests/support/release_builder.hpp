#pragma once

// Signed releases made at test time: Ed25519 key pairs, signed envelopes,
// manifests and the Zstandard blocks of a set of files, laid out exactly as
// the download service delivers them.
//
//   auto key = test_support::make_key_pair("release-1");
//   test_support::ReleaseRecipe recipe;
//   recipe.files["Driftmarch.exe"] = game_bytes;
//   auto built = test_support::build_release(recipe, key);
//   // built.envelope verifies with test_support::key_table(key);
//   // built.blocks maps each block hash to its compressed frame.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "release/envelope.hpp"
#include "release/manifest.hpp"

namespace tarnwick::test_support {

// An Ed25519 key pair with the texts a key table and an envelope use.
struct KeyPair {
  std::string key_id;
  std::string public_key;      // 32 bytes
  std::string secret_key;      // 64 bytes, libsodium form (seed, then public key)
  std::string public_key_text; // URL-safe base64 without padding, 43 characters
};

// A fresh random key pair.
KeyPair make_key_pair(std::string key_id);
// The same pair for the same 32-byte seed (for reproducible fixtures).
KeyPair key_pair_from_seed(std::string key_id, std::string_view seed);

// A key table holding the given keys.
release::KeyTable key_table(std::initializer_list<const KeyPair*> keys);
inline release::KeyTable key_table(const KeyPair& key) { return key_table({&key}); }

// The 64-byte Ed25519 signature of the bytes.
std::string sign_bytes(std::string_view bytes, std::string_view secret_key);

// An envelope (compact JSON object) carrying the payload bytes signed with
// the secret key under key_id.
std::string sign_envelope(std::string_view payload, std::string_view key_id, std::string_view secret_key);
inline std::string sign_envelope(std::string_view payload, const KeyPair& key) {
  return sign_envelope(payload, key.key_id, key.secret_key);
}

// An envelope object from the three texts as given, for hand-made faults.
std::string envelope_json(std::string_view key_id, std::string_view payload_text,
                          std::string_view signature_text);

// The manifest as a compact JSON object, keys in field order.
std::string manifest_json(const release::Manifest& manifest);
// sign_envelope of manifest_json.
std::string sign_manifest(const release::Manifest& manifest, const KeyPair& key);

// One Zstandard frame of the bytes that declares its content size.
std::string compress_block(std::string_view data, int level = 3, bool checksum = false);

// Unpacked size of the blocks a file is split into.
inline constexpr std::size_t block_bytes = 1024 * 1024;

// What a release is made of. The defaults make a valid game release for the
// "alpha" channel that expires in 2100.
struct ReleaseRecipe {
  std::string component = "game";
  std::string channel = "alpha";
  std::string platform = "windows-x64";
  std::string version = "1.0.0";
  std::uint64_t sequence = 1;
  std::uint64_t build = 1;
  std::string min_launcher = "0.0.1";
  std::uint64_t min_build = 1;
  std::uint64_t expires_at = 4102444800000; // 2100-01-01T00:00:00Z
  // Relative path ("/"-separated) -> file bytes. Listed in the manifest in
  // this (sorted) order.
  std::map<std::string, std::string> files;
  int zstd_level = 3;
  bool zstd_checksum = false;
  // Called once per file before it is split; returns the bytes that are
  // released (for example the file with a code signature appended).
  std::function<std::string(const std::string& path, std::string bytes)> transform;
};

struct BuiltRelease {
  release::Manifest manifest;
  std::string manifest_json;                 // the signed payload
  std::string envelope;                      // the signed envelope, as served
  std::map<std::string, std::string> blocks; // block hash -> compressed frame
  std::map<std::string, std::string> files;  // path -> released bytes (after transform)
};

// Splits every file into 1 MiB blocks, compresses each as one frame, and
// signs the manifest with the key.
BuiltRelease build_release(const ReleaseRecipe& recipe, const KeyPair& key);

// Writes every block into the folder as a file named by its hash (the layout
// of an installation's block store). Creates the folder.
Status write_blocks(const BuiltRelease& release, const std::filesystem::path& folder);

} // namespace tarnwick::test_support
