/*
 * Loads the development keys: OpenSSL parses each PEM file, ed25519_seed() reduces it to the raw
 * seed, and key_pair_from_seed() makes the pair under a fixed key name. The first file that fails
 * throws, so a returned DevTrust is complete.
 */
#include "dev/service/trust.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace tarnwick::dev {
namespace {

// The 32-byte seed of an Ed25519 private key in a PEM file.
std::string ed25519_seed(const std::filesystem::path& file) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr),
                                                     &EVP_PKEY_free);
  // The type is checked as well because other kinds, such as X25519, also have 32-byte raw private
  // keys.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
    throw std::runtime_error("no Ed25519 private key in " + file.string());
  std::string seed(32, '\0');
  std::size_t length = seed.size();
  // length goes in as the buffer's capacity and comes back as the bytes written, so it is compared
  // again.
  if (EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(seed.data()), &length) != 1 ||
      length != seed.size())
    throw std::runtime_error("cannot read the key in " + file.string());
  return seed;
}

} // namespace

DevTrust load_dev_trust(const std::filesystem::path& folder) {
  return DevTrust{
      test_support::key_pair_from_seed("dev-bootstrap-1", ed25519_seed(folder / "bootstrap.key")),
      test_support::key_pair_from_seed("dev-release-1", ed25519_seed(folder / "release.key")),
      test::load_signer(folder / "signer.pem", folder / "signer.key", folder / "root.pem"),
  };
}

} // namespace tarnwick::dev
