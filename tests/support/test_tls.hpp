#pragma once

// A certificate authority and a loopback server certificate made at test
// time, so nothing secret is committed and every run has fresh keys.

#include <filesystem>
#include <memory>
#include <string>

using X509 = struct x509_st;
using EVP_PKEY = struct evp_pkey_st;

namespace tarnwick::test {

class TestTls {
public:
  // Makes the authority and a certificate for 127.0.0.1, localhost and the
  // development hosts (api., downloads., www.localhost), and
  // writes the authority's certificate to a fresh temporary folder.
  static std::shared_ptr<const TestTls> create();
  // One per process, made on first use.
  static std::shared_ptr<const TestTls> shared();

  ~TestTls();
  TestTls(const TestTls&) = delete;
  TestTls& operator=(const TestTls&) = delete;

  // PEM file of the authority: the value for SSL_CERT_FILE.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::string& ca_pem() const { return ca_pem_; }
  // The server's certificate and key (owned here; copy with X509_up_ref or
  // EVP_PKEY_up_ref to keep them longer).
  X509* server_certificate() const { return server_cert_; }
  EVP_PKEY* server_key() const { return server_key_; }

private:
  TestTls() = default;
  std::filesystem::path folder_;
  std::filesystem::path ca_file_;
  std::string ca_pem_;
  X509* ca_cert_ = nullptr;
  EVP_PKEY* ca_key_ = nullptr;
  X509* server_cert_ = nullptr;
  EVP_PKEY* server_key_ = nullptr;
};

} // namespace tarnwick::test
