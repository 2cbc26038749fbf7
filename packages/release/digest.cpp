#include "release/digest.hpp"

#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>

namespace tarnwick::release {
namespace {

// Fetched once: the implicit fetch behind EVP_sha256() costs a lookup per
// call, which shows on small inputs.
const EVP_MD* sha256_method() {
  static EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched ? fetched : EVP_sha256();
}

} // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, sha256_method(), nullptr) != 1 ||
      length != 32) {
    // Only a broken crypto library gets here; there is no digest to return.
    std::fputs("SHA-256 nicht verfügbar\n", stderr);
    std::abort();
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(64, '\0');
  for (std::size_t i = 0; i < 32; ++i) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 0x0f];
  }
  return out;
}

} // namespace tarnwick::release
