#pragma once

// A certificate authority made at test time: a root, an intermediate and
// signer certificates, and program-file signatures in the form the
// platform's publisher check reads. On Linux that is an appended block (a
// detached CMS over the content, the kernel-module trailer and its magic
// text); on Windows it is Authenticode with RSA keys, and content that is no
// program image is carried as the trailing data of a small one. Nothing
// here is secret or committed; every run makes fresh keys.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::test {

struct SignerOptions {
  // The extended key usage: code signing, or server authentication only.
  bool code_signing = true;
  // Embed the intermediate certificate in the signature. Without it the
  // chain cannot be built to the root.
  bool embed_intermediate = true;
  // Embed the root as well, so that a chain to a root the system does not
  // trust is complete (an untrusted root rather than a broken chain).
  bool embed_root = true;
  // Issue the signer certificate directly and only self-signed (no chain).
  bool self_signed = false;
  // A certificate whose validity ended yesterday.
  bool expired = false;
  // Issue the signer under an intermediate of its own whose extended key
  // usage is this value ("serverAuth", "codeSigning", ...); empty means the
  // shared intermediate, which carries none.
  std::string intermediate_usage;
  std::string common_name = "Tarnwick Test Publisher";
};

class Signer {
public:
  Signer();
  ~Signer();
  Signer(Signer&&) noexcept;
  Signer& operator=(Signer&&) noexcept;

  // SHA-256 text (64 lower-case hex digits) of the certificate's DER: the
  // value a build pins.
  const std::string& pin() const;
  const std::string& certificate_der() const;

  struct State;

private:
  friend class SigningAuthority;
  friend Signer load_signer(const std::filesystem::path&, const std::filesystem::path&,
                            const std::filesystem::path&);
  friend std::string program_signature(std::string_view, const Signer&);
  std::unique_ptr<State> state_;
};

// A signer kept in PEM files (certificate, private key, and the issuing
// root, which is embedded in every signature), as a development build
// keeps its own. Throws when a file cannot be read.
Signer load_signer(const std::filesystem::path& certificate_pem, const std::filesystem::path& key_pem,
                   const std::filesystem::path& root_pem);
// The appended signature block of a program file: CMS DER, trailer, magic.
std::string program_signature(std::string_view content, const Signer& signer);

class SigningAuthority {
public:
  SigningAuthority();
  ~SigningAuthority();
  SigningAuthority(const SigningAuthority&) = delete;
  SigningAuthority& operator=(const SigningAuthority&) = delete;

  // The default code-signing certificate, issued by the intermediate.
  const Signer& code_signer() const { return code_signer_; }
  Signer make_signer(const SignerOptions& options) const;

  // The root certificate as PEM, and written to a file for SSL_CERT_FILE.
  const std::string& root_pem() const;
  void write_root_pem(const std::filesystem::path& file) const;

  // Only the appended block of the Linux form: CMS DER, trailer, magic.
  std::string signature_block(std::string_view content, const Signer& signer) const;
  std::string signed_copy(std::string_view content, const Signer& signer) const;
  std::string signed_copy(std::string_view content) const { return signed_copy(content, code_signer_); }
  // A transform for the release builder: signs every file whose name ends
  // in ".exe" or ".dll" and passes the others unchanged.
  // The authority must outlive it.
  std::function<std::string(const std::string& path, std::string bytes)> program_file_signer() const;
  std::function<std::string(const std::string& path, std::string bytes)>
  program_file_signer(const Signer& signer) const;
  // Signs a file in place.
  void sign_file(const std::filesystem::path& file, const Signer& signer) const;
  void sign_file(const std::filesystem::path& file) const { sign_file(file, code_signer_); }

  struct State;

private:
  std::unique_ptr<State> state_;
  Signer code_signer_;
};

// The pin of the certificate in a PEM file made by another tool (the
// Windows tests' signers); throws when the file holds none.
std::string certificate_pin(const std::filesystem::path& certificate_pem);

// The framing pieces, for tests that build lying signatures by hand.
inline constexpr std::string_view signature_magic = "~Module signature appended~\n";
std::string signature_trailer(std::uint32_t der_length);

} // namespace tarnwick::test
