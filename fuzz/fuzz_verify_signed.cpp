// The checks behind the signature of start data and releases: the harness
// signs whatever the fuzzer makes with a trusted test key, so every rule
// after the signature is reached. What passes must hold what the callers
// rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sodium.h>

#include "config/build_config.hpp"
#include "config/trust.hpp"
#include "release/base64.hpp"
#include "release/digest.hpp"

using namespace tarnwick;

namespace {

// A fixed clock gives an input the same expiry verdict on every run.
constexpr std::uint64_t now_ms = 1767225600000; // 2026-01-01

struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  config::BuildConfig config;

  Signer() {
    if (sodium_init() < 0) std::abort();
    // The fixed seed yields the same key pair each time, so a saved input is signed identically
    // when replayed.
    unsigned char seed[crypto_sign_SEEDBYTES] = {7, 7, 7};
    crypto_sign_seed_keypair(pk, sk, seed);
    const std::string key =
        release::encode_base64url(std::string_view(reinterpret_cast<char*>(pk), sizeof pk));
    config.environment = "dev";
    config.channel = "internal";
    // One public key sits in both tables under different ids, so sk can sign for either check, but
    // the id given to envelope() must belong to the table that check reads.
    config.bootstrap_keys["start-1"] = key;
    config.release_keys["release-1"] = key;
    config.signer_pins = {std::string(64, 'a')};
  }

  // The signature covers the raw payload bytes, not their base64 text. key_id enters the JSON
  // unescaped, so pass only plain ids.
  std::string envelope(std::string_view key_id, std::string_view payload) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(payload.data()),
                         payload.size(), sk);
    return std::string(R"({"keyId":")") + std::string(key_id) + R"(","payload":")" +
           release::encode_base64url(payload) + R"(","signature":")" +
           release::encode_base64url(std::string_view(reinterpret_cast<char*>(signature), sizeof signature)) +
           "\"}";
  }
};

} // namespace

// The first byte chooses the check (start data, game or launcher release)
// and the floor; the rest is the signed payload.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Signer signer;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);

  if ((mode & 3) == 0) {
    const std::string bytes = signer.envelope("start-1", payload);
    if (auto b = config::verify_bootstrap(signer.config, bytes, now_ms)) {
      // Start data expiring exactly at now_ms already counts as expired.
      if (b->expires_at <= now_ms || b->min_build == 0 || b->protocol == 0 || b->rules == 0) std::abort();
      if (b->api_url != config::api_base_url(signer.config)) std::abort();
      const config::BuildConfig reduced = config::without_revoked_release_keys(*b, signer.config);
      for (const auto& id : b->revoked_release_keys)
        if (reduced.release_keys.count(id) != 0) std::abort();
    }
    return 0;
  }

  // Low bits 2 mean a launcher release; 1 and 3 both mean a game release.
  const bool launcher = (mode & 3) == 2;
  const std::string bytes = signer.envelope("release-1", payload);
  release::Floor floor;
  // The floor carries this payload's own hash and a sequence from 0 to 31. Mode 0x2E, for example,
  // checks a launcher release against floor sequence 5, so accepting sequence 4 would abort.
  if (mode & 4) floor = release::Floor{static_cast<std::uint64_t>(mode >> 3), release::sha256_hex(payload)};
  if (auto m = config::verify_release(signer.config, bytes, launcher, floor, now_ms)) {
    if (m->sequence < floor.sequence) std::abort();
    if (launcher && m->files.size() != 2) std::abort();
    // An envelope that passed verify_release must pass again when held against its own manifest,
    // and the accepted record must name the same sequence and the hash of the exact signed bytes.
    if (auto accepted = config::verify_signed_payload(signer.config, bytes, *m)) {
      if (accepted->sequence != m->sequence || accepted->payload_hash != release::sha256_hex(payload))
        std::abort();
    } else {
      std::abort();
    }
  }
  return 0;
}
