/*
 * Creates a throwaway certificate authority and a server certificate signed by it, using OpenSSL,
 * and writes the authority's certificate to ca.pem in a fresh temporary folder. The authority has
 * to be complete first, because the server certificate takes its issuer name, key identifier and
 * signature from it. The resulting object owns the OpenSSL handles and the folder until its
 * destructor releases them, and shared() keeps one such object for the process.
 */
#include "support/test_tls.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tarnwick::test {
namespace {

[[noreturn]] void die(const char* what) { throw std::runtime_error(std::string("test TLS: ") + what); }

EVP_PKEY* make_key() {
#if defined(_WIN32)
  // RSA: wine's certificate chain check now and then rejects a sound ECDSA
  // signature (a run of one test in about fifty could not connect).
  EVP_PKEY* key = EVP_RSA_gen(2048);
#else
  EVP_PKEY* key = EVP_EC_gen("P-256");
#endif
  if (!key) die("EVP_EC_gen");
  return key;
}

// The context hands both certificates to the parser: "hash" reads the subject's public key and
// "keyid" the issuer's key identifier, so both must be set before. X509_add_ext stores a copy,
// hence the free.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) die("X509V3_EXT_conf_nid");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer and issuer_key make the certificate self-signed. The caller owns the result.
X509* make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                       long serial, bool ca) {
  X509* cert = X509_new();
  if (!cert) die("X509_new");
  // The field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago, so a slightly slow clock still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tarnwick Test"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                             -1, -1, 0);
  X509* signer = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (ca) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
    // Clients match the host against these names rather than the CN; an address needs an IP entry,
    // as a DNS entry would not match it.
    add_extension(cert, signer, NID_subject_alt_name,
                  "IP:127.0.0.1,DNS:localhost,DNS:api.localhost,DNS:downloads.localhost,DNS:www.localhost");
    // "always" fails when the issuer has no subject key identifier.
    add_extension(cert, signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last, since the signature covers every field set above.
  if (X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) == 0) die("X509_sign");
  return cert;
}

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The data still belongs to the BIO, so it is copied before the free.
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

} // namespace

std::shared_ptr<const TestTls> TestTls::create() {
  // From here on the destructor cleans up if a later step throws; handles not made yet are null,
  // which the free functions accept.
  std::shared_ptr<TestTls> tls(new TestTls());
  tls->ca_key_ = make_key();
  tls->ca_cert_ = make_certificate(tls->ca_key_, "Tarnwick Test Root", nullptr, nullptr, 1, true);
  tls->server_key_ = make_key();
  tls->server_cert_ = make_certificate(tls->server_key_, "127.0.0.1", tls->ca_cert_, tls->ca_key_, 2, false);
  tls->ca_pem_ = to_pem(tls->ca_cert_);

#if defined(_WIN32)
  // No mkdtemp: a random name, made new or tried again.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && tls->folder_.empty(); ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("tarnwick-tls-" + std::to_string(random()));
    // False means that the name already exists, so another one is tried.
    if (std::filesystem::create_directory(candidate)) tls->folder_ = candidate;
  }
  if (tls->folder_.empty()) die("no temporary folder");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-tls-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) die("mkdtemp");
  tls->folder_ = pattern;
#endif
  tls->ca_file_ = tls->folder_ / "ca.pem";
  std::ofstream(tls->ca_file_, std::ios::binary) << tls->ca_pem_;
  return tls;
}

std::shared_ptr<const TestTls> TestTls::shared() {
  static std::mutex mutex;
  static std::shared_ptr<const TestTls> tls;
  std::lock_guard lock(mutex);
  // If create() throws, the pointer stays empty and the next call tries again.
  if (!tls) tls = create();
  return tls;
}

TestTls::~TestTls() {
  X509_free(server_cert_);
  EVP_PKEY_free(server_key_);
  X509_free(ca_cert_);
  EVP_PKEY_free(ca_key_);
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

} // namespace tarnwick::test
