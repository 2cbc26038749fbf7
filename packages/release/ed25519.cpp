#include "release/ed25519.hpp"

#include <array>
#include <cstdint>
#include <memory>

#include <openssl/bn.h>
#include <sodium.h>

namespace tarnwick::release::detail {
namespace {

struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// The order of the base point, little-endian.
constexpr std::array<unsigned char, 32> group_order = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

bool scalar_below_order(const unsigned char* s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] < group_order[static_cast<std::size_t>(i)]) return true;
    if (s[i] > group_order[static_cast<std::size_t>(i)]) return false;
  }
  return false; // equal to L
}

} // namespace

void ensure_sodium() {
  static const int started = sodium_init();
  (void)started;
}

bool decodes_as_ed25519_point(std::string_view encoded) {
  if (encoded.size() != 32) return false;
  std::array<unsigned char, 32> y_le{};
  for (std::size_t i = 0; i < 32; ++i) y_le[i] = static_cast<unsigned char>(encoded[i]);
  const bool x_sign = (y_le[31] & 0x80) != 0;
  y_le[31] &= 0x7f;

  BnCtx ctx(BN_CTX_new());
  Bn p(BN_new()), d(BN_new()), y(BN_new()), u(BN_new()), v(BN_new()), x2(BN_new()), tmp(BN_new());
  if (!ctx || !p || !d || !y || !u || !v || !x2 || !tmp) return false;

  // p = 2^255 - 19; d = -121665 / 121666 mod p.
  BN_set_word(p.get(), 1);
  BN_lshift(p.get(), p.get(), 255);
  BN_sub_word(p.get(), 19);
  BN_set_word(tmp.get(), 121666);
  if (!BN_mod_inverse(tmp.get(), tmp.get(), p.get(), ctx.get())) return false;
  BN_set_word(d.get(), 121665);
  BN_mod_mul(d.get(), d.get(), tmp.get(), p.get(), ctx.get());
  BN_sub(d.get(), p.get(), d.get());

  if (!BN_lebin2bn(y_le.data(), 32, y.get())) return false;
  if (BN_cmp(y.get(), p.get()) >= 0) return false;

  // x^2 = (y^2 - 1) / (d y^2 + 1); the denominator is never zero because -1/d
  // is not a square.
  BN_mod_sqr(tmp.get(), y.get(), p.get(), ctx.get());
  BN_copy(u.get(), tmp.get());
  BN_mod_sub(u.get(), u.get(), BN_value_one(), p.get(), ctx.get());
  BN_mod_mul(v.get(), d.get(), tmp.get(), p.get(), ctx.get());
  BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get());
  if (!BN_mod_inverse(v.get(), v.get(), p.get(), ctx.get())) return false;
  BN_mod_mul(x2.get(), u.get(), v.get(), p.get(), ctx.get());

  if (BN_is_zero(x2.get())) return !x_sign; // x = 0 has no negative encoding
  return BN_kronecker(x2.get(), p.get(), ctx.get()) == 1;
}

Status verify_ed25519(std::string_view key, std::string_view signature, std::string_view message) {
  if (key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
    return fail("falsche Länge von Schlüssel oder Signatur");
  ensure_sodium();
  const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());
  // libsodium applies every rule below as well; checking the first two here
  // keeps the cause readable.
  if (!scalar_below_order(sig + 32)) return fail("S nicht kleiner als die Gruppenordnung");
  if (!decodes_as_ed25519_point(signature.substr(0, 32))) return fail("R ist kein Kurvenpunkt");
  // Strict verification: canonical S, R and key not of small order, key
  // canonical, cofactorless equation over the message bytes.
  if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                  reinterpret_cast<const unsigned char*>(key.data())) != 0)
    return fail("Signatur stimmt nicht");
  return {};
}

} // namespace tarnwick::release::detail
