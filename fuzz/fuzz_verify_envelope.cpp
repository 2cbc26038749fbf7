#include <cstddef>
#include <cstdint>
#include <string_view>

#include <sodium.h>

#include "release/base64.hpp"
#include "release/envelope.hpp"

using namespace tarnwick;

namespace {

// One real key, one small-order key and one that is no curve point, so every
// step of the check is reachable.
const release::KeyTable& keys() {
  static const release::KeyTable table = [] {
    if (sodium_init() < 0) __builtin_trap();
    unsigned char seed[crypto_sign_SEEDBYTES] = {1, 2, 3};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed);
    release::KeyTable t;
    t["k"] = release::encode_base64url(std::string_view(reinterpret_cast<char*>(pk), sizeof pk));
    t["small"] = release::encode_base64url(std::string("\x01", 1) + std::string(31, '\0'));
    t["bad"] = release::encode_base64url(std::string("\x02", 1) + std::string(31, '\0'));
    t["short"] = "AAAA";
    return t;
  }();
  return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto payload = release::verify_envelope(bytes, keys());
  if (payload && payload->empty()) __builtin_trap(); // an accepted payload is never empty
  (void)release::parse_envelope(bytes);
  (void)release::decode_base64url(bytes);
  return 0;
}
