/*
 * Computes SHA-256 through OpenSSL's EVP interface, either incrementally over one reusable context
 * or in a single call. Both routes share one method object, and the hexadecimal forms only
 * re-encode the binary digest. A library error ends the process, so callers have no failure to
 * handle.
 */
#include "release/digest.hpp"

#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>

#include "core/ascii.hpp"

namespace tarnwick::release {
namespace {

// Fetched once: the implicit fetch behind EVP_sha256() costs a lookup per
// call, which shows on small inputs.
const EVP_MD* sha256_method() {
  // Initialised once even when threads race here, and kept until the process ends. A failed fetch
  // is remembered too, so later calls keep taking the EVP_sha256() fallback.
  static EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched ? fetched : EVP_sha256();
}

[[noreturn]] void unavailable() {
  // Only a broken crypto library gets here; there is no digest to return.
  std::fputs("SHA-256 nicht verfügbar\n", stderr);
  std::abort();
}

} // namespace

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (!impl_->ctx) unavailable();
  reset();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::reset() {
  if (EVP_DigestInit_ex(impl_->ctx, sha256_method(), nullptr) != 1) unavailable();
}

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty() && EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()) != 1) unavailable();
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, digest.data(), &length) != 1 || length != digest.size()) unavailable();
  // EVP_DigestFinal_ex leaves the context unfit for further updates until it is initialised again.
  reset();
  return digest;
}

std::string Sha256::finish_hex() { return lower_hex(finish()); }

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256_method(), nullptr) != 1 ||
      length != digest.size())
    unavailable();
  return digest;
}

std::string sha256_hex(std::string_view bytes) { return lower_hex(sha256(bytes)); }

} // namespace tarnwick::release
