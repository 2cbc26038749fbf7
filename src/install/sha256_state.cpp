/*
 * Implements an incremental SHA-256 state on OpenSSL's EVP interface. The constructor leaves the
 * context started, update feeds it, and finish_hex reads the digest and starts the context again,
 * so one object can hash many inputs in turn.
 */
#include "install/sha256_state.hpp"

#include <stdexcept>

#include <openssl/evp.h>

namespace tarnwick::install {

struct Sha256State::Impl {
  EVP_MD_CTX* ctx = nullptr;
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

namespace {
// Fetched once: the implicit fetch behind EVP_sha256() costs more than
// hashing a small block.
const EVP_MD* sha256() {
  // A function-local static is initialised once even when several threads hash at the same time;
  // the fetched digest is kept until the process ends.
  static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched ? fetched : EVP_sha256();
}

void start(EVP_MD_CTX* ctx) {
  if (EVP_DigestInit_ex(ctx, sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 init");
}
} // namespace

Sha256State::Sha256State() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (!impl_->ctx) throw std::bad_alloc();
  start(impl_->ctx);
}

// Impl must be complete where it is destroyed or replaced, so these members are defaulted here.
Sha256State::~Sha256State() = default;
Sha256State::Sha256State(Sha256State&&) noexcept = default;
Sha256State& Sha256State::operator=(Sha256State&&) noexcept = default;

void Sha256State::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

std::string Sha256State::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(impl_->ctx, digest, &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x3a becomes "3a".
    text.push_back(digits[digest[i] >> 4]);
    text.push_back(digits[digest[i] & 0x0f]);
  }
  start(impl_->ctx);
  return text;
}

} // namespace tarnwick::install
