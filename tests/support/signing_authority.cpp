/*
 * Issues test certificates with OpenSSL and signs program bytes with them. An authority creates a
 * root, an intermediate under it and a default signer; further signers are issued from that state
 * or loaded from PEM files. A signer carries its key, its certificate and the chain to embed, and
 * the signing functions need nothing else. On Windows the signature goes into a program image as
 * Authenticode, elsewhere a detached CMS block is appended to the bytes. Failures are thrown as
 * runtime_error.
 */
#include "support/signing_authority.hpp"

#include <array>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#ifdef _WIN32
#include "support/authenticode.hpp"
#endif

namespace tarnwick::test {
namespace {

// These deleters let unique_ptr own the OpenSSL objects, so they are released when a later check
// throws.
struct FreeKey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeCert {
  void operator()(X509* c) const { X509_free(c); }
};
struct FreeBio {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct FreeCms {
  void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Cert = std::unique_ptr<X509, FreeCert>;
using Bio = std::unique_ptr<BIO, FreeBio>;
using Cms = std::unique_ptr<CMS_ContentInfo, FreeCms>;

[[noreturn]] void openssl_failure(const char* what) {
  std::string text = std::string("signing authority: ") + what;
  // This takes the oldest queued error, usually the nearest to the cause. It is zero when OpenSSL
  // queued nothing, and then the text is only the given one. The rest of the queue is cleared
  // below, so that a later failure does not report a stale error.
  unsigned long code = ERR_get_error();
  if (code != 0) {
    std::array<char, 256> buffer{};
    ERR_error_string_n(code, buffer.data(), buffer.size());
    text += ": ";
    text += buffer.data();
  }
  ERR_clear_error();
  throw std::runtime_error(text);
}

// OpenSSL calls report failure as zero or a negative number, so both throw. Encoded lengths pass
// through here too, before they are cast to an unsigned size, and null tests arrive as 0 or 1.
void check(int ok, const char* what) {
  if (ok <= 0) openssl_failure(what);
}

Key make_key() {
#ifdef _WIN32
  // Wine refuses every ECDSA signature of a program file.
  Key key(EVP_RSA_gen(2048));
#else
  Key key(EVP_EC_gen("P-256"));
#endif
  if (!key) openssl_failure("key generation");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context gives the value text its certificates: "hash" is computed from the subject's
  // public key, and "keyid" is copied from the issuer's subject key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) openssl_failure("certificate extension");
  // The position -1 appends. The certificate stores its own copy, so the extension is freed at
  // once, before the check can throw.
  int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  check(ok, "adding an extension");
}

// For a CA only ca_usage decides the extended key usage and code_signing is not read; for any
// other certificate it is the reverse.
struct Profile {
  std::string common_name;
  bool ca = false;
  bool code_signing = true;
  bool expired = false;
  std::string ca_usage; // extended key usage of a CA certificate, if any
};

// issuer == nullptr makes a self-signed certificate.
Cert make_certificate(const Profile& profile, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  if (!cert) openssl_failure("certificate allocation");
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  check(X509_set_version(cert.get(), 2), "version");

  BIGNUM* serial = BN_new();
  check(serial != nullptr, "serial");
  // CMS names its signer by issuer and serial number by default. Signers here share an issuer, so
  // a random serial keeps them apart.
  check(BN_rand(serial, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "serial");
  check(BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get())) != nullptr, "serial");
  BN_free(serial);

  // Both ends are offsets in seconds from now. An expired certificate was valid from 30 days ago
  // until yesterday; any other starts a day back, so a clock slightly behind still accepts it.
  const long day = 24 * 60 * 60;
  if (profile.expired) {
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -30 * day);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), -day);
  } else {
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -day);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365 * day);
  }

  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Tarnwick Test"), -1, -1, 0),
        "subject");
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(profile.common_name.c_str()), -1,
                                   -1, 0),
        "subject");
  // A self-signed certificate acts as its own issuer. Its subject must be complete by now, because
  // the issuer name is copied from it.
  X509* signer_cert = issuer != nullptr ? issuer : cert.get();
  EVP_PKEY* signer_key = issuer != nullptr ? issuer_key : key;
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer_cert)), "issuer");
  check(X509_set_pubkey(cert.get(), key), "public key");

  // The public key must be set before this, as the identifier is its hash. A self-signed
  // certificate gets no authority identifier, having no separate issuer to point to.
  add_extension(cert.get(), signer_cert, NID_subject_key_identifier, "hash");
  if (issuer != nullptr) add_extension(cert.get(), signer_cert, NID_authority_key_identifier, "keyid:always");
  if (profile.ca) {
    add_extension(cert.get(), signer_cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    if (!profile.ca_usage.empty())
      add_extension(cert.get(), signer_cert, NID_ext_key_usage, profile.ca_usage.c_str());
  } else {
    add_extension(cert.get(), signer_cert, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer_cert, NID_key_usage, "critical,digitalSignature");
    // A certificate not meant for code signing gets serverAuth instead of no usage at all, so it
    // differs from a normal one in its purpose alone.
    add_extension(cert.get(), signer_cert, NID_ext_key_usage,
                  profile.code_signing ? "codeSigning" : "serverAuth");
  }
  // The signature covers all the fields above, so it comes last; any later change would make it
  // invalid.
  check(X509_sign(cert.get(), signer_key, EVP_sha256()), "certificate signature");
  return cert;
}

std::string der_of(X509* cert) {
  unsigned char* out = nullptr;
  // Given a null pointer, OpenSSL allocates the buffer itself, and it has to be released with
  // OPENSSL_free after the copy.
  int length = i2d_X509(cert, &out);
  check(length, "certificate encoding");
  std::string der(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  return der;
}

std::string sha256_text(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  check(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr), "digest");
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : digest) {
    // Each byte becomes two lower-case digits, high half first: 0x3f gives 3 and then f.
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

} // namespace

// The embedded certificates are held by references of their own, so a signer does not need its
// authority to stay alive for them. The DER text and the pin are derived from the certificate and
// must be set again if it is replaced.
struct Signer::State {
  Key key;
  Cert cert;
  Cert intermediate; // null when not embedded
  Cert root;         // null when not embedded
  std::string der;
  std::string pin;
};

// The private keys are kept because signers are issued on request, not just at construction.
struct SigningAuthority::State {
  Key root_key;
  Cert root;
  Key intermediate_key;
  Cert intermediate;
  std::string root_pem;
};

// These are defaulted after State is defined, since destroying a State needs its full type. A
// moved-from signer has no state, so its pin and certificate can no longer be read.
Signer::Signer() = default;
Signer::~Signer() = default;
Signer::Signer(Signer&&) noexcept = default;
Signer& Signer::operator=(Signer&&) noexcept = default;
const std::string& Signer::pin() const { return state_->pin; }
const std::string& Signer::certificate_der() const { return state_->der; }

SigningAuthority::SigningAuthority() : state_(std::make_unique<State>()) {
  state_->root_key = make_key();
  // The values after the name say that it is a CA, not for code signing, not expired and without
  // an extended key usage.
  state_->root = make_certificate({"Tarnwick Test Root", true, false, false, {}}, state_->root_key.get(),
                                  nullptr, nullptr);
  state_->intermediate_key = make_key();
  state_->intermediate =
      make_certificate({"Tarnwick Test Code Signing CA", true, false, false, {}},
                       state_->intermediate_key.get(), state_->root.get(), state_->root_key.get());
  Bio pem(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(pem.get(), state_->root.get()), "root PEM");
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminator, so the text is copied by
  // length while the BIO still exists.
  long length = BIO_get_mem_data(pem.get(), &data);
  state_->root_pem.assign(data, static_cast<std::size_t>(length));
  // This comes last because make_signer issues from the intermediate set up above.
  code_signer_ = make_signer({});
}

SigningAuthority::~SigningAuthority() = default;

Signer SigningAuthority::make_signer(const SignerOptions& options) const {
  Signer signer;
  signer.state_ = std::make_unique<Signer::State>();
  auto& s = *signer.state_;
  s.key = make_key();
  Profile profile{options.common_name, false, options.code_signing, options.expired, {}};
  // With no issuer there is no chain, so the options for the intermediate's usage and for
  // embedding are not looked at.
  if (options.self_signed) {
    s.cert = make_certificate(profile, s.key.get(), nullptr, nullptr);
  } else {
    // These two are declared outside the inner block because the plain pointers below may refer to
    // them until the certificate has been issued.
    Key own_key;
    Cert own_intermediate;
    X509* intermediate = state_->intermediate.get();
    EVP_PKEY* intermediate_key = state_->intermediate_key.get();
    // A usage restriction needs an intermediate of its own, so the shared one stays unchanged for
    // other signers. It is signed by the same root, so the chain still ends there.
    if (!options.intermediate_usage.empty()) {
      own_key = make_key();
      own_intermediate =
          make_certificate({"Tarnwick Test Restricted CA", true, false, false, options.intermediate_usage},
                           own_key.get(), state_->root.get(), state_->root_key.get());
      intermediate = own_intermediate.get();
      intermediate_key = own_key.get();
    }
    s.cert = make_certificate(profile, s.key.get(), intermediate, intermediate_key);
    if (options.embed_intermediate) {
      // The unique_ptr releases one reference when it is destroyed, so one is added first. Without
      // it the certificate would be freed twice.
      X509_up_ref(intermediate);
      s.intermediate.reset(intermediate);
    }
    if (options.embed_root) {
      X509_up_ref(state_->root.get());
      s.root.reset(state_->root.get());
    }
  }
  s.der = der_of(s.cert.get());
  // The pin is the hash of the whole encoded certificate, so a new certificate for the same key
  // has a different pin.
  s.pin = sha256_text(s.der);
  return signer;
}

const std::string& SigningAuthority::root_pem() const { return state_->root_pem; }

void SigningAuthority::write_root_pem(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << state_->root_pem;
  // Flushing brings out buffered write errors, and it also fails if the file could not be opened.
  if (!out.flush()) throw std::runtime_error("signing authority: cannot write " + file.string());
}

std::string signature_trailer(std::uint32_t der_length) {
  // struct module_signature: algo, hash, id_type (2 = PKCS#7), signer_len,
  // key_id_len, three bytes padding, then the big-endian signature length.
  std::string trailer(12, '\0');
  trailer[2] = 2;
  // A length of 1500, which is 0x05dc, is written as the bytes 00 00 05 dc. The fields not set
  // here stay zero.
  trailer[8] = static_cast<char>((der_length >> 24) & 0xff);
  trailer[9] = static_cast<char>((der_length >> 16) & 0xff);
  trailer[10] = static_cast<char>((der_length >> 8) & 0xff);
  trailer[11] = static_cast<char>(der_length & 0xff);
  return trailer;
}

std::string program_signature(std::string_view content, const Signer& signer) {
  const auto& s = *signer.state_;
  // Detached keeps the content out of the structure, and binary has it hashed without line-ending
  // conversion. Partial puts off the signing until CMS_final, which leaves room to add the signer
  // and certificates first.
  const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
  Cms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  if (!cms) openssl_failure("CMS structure");
  // This embeds the signer's own certificate as well, so only the rest of the chain is added
  // below.
  if (CMS_add1_signer(cms.get(), s.cert.get(), s.key.get(), EVP_sha256(), flags) == nullptr)
    openssl_failure("CMS signer");
  if (s.intermediate) check(CMS_add1_cert(cms.get(), s.intermediate.get()), "CMS certificate");
  if (s.root) check(CMS_add1_cert(cms.get(), s.root.get()), "CMS certificate");
  // The BIO reads the content in place without copying it, so the bytes must stay valid until
  // CMS_final has hashed them.
  Bio data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  check(CMS_final(cms.get(), data.get(), nullptr, flags), "CMS signature");

  unsigned char* out = nullptr;
  int length = i2d_CMS_ContentInfo(cms.get(), &out);
  check(length, "CMS encoding");
  std::string block(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  // The block ends with the trailer and then the magic text, so a reader can start at the end of
  // the file and step back. The length in the trailer counts the DER bytes alone.
  block += signature_trailer(static_cast<std::uint32_t>(length));
  block += signature_magic;
  return block;
}

std::string SigningAuthority::signature_block(std::string_view content, const Signer& signer) const {
  return program_signature(content, signer);
}

namespace {

Bio open_pem(const std::filesystem::path& file) {
  Bio bio(BIO_new_file(file.string().c_str(), "rb"));
  if (!bio) openssl_failure(("cannot read " + file.string()).c_str());
  return bio;
}

Cert read_certificate(const std::filesystem::path& file) {
  Bio bio = open_pem(file);
  // Only the first certificate in the file is read; others after it are ignored.
  Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) openssl_failure(("no certificate in " + file.string()).c_str());
  return cert;
}

} // namespace

// Builds a signer from files instead of issuing one. The root is always embedded and the
// intermediate stays empty.
Signer load_signer(const std::filesystem::path& certificate_pem, const std::filesystem::path& key_pem,
                   const std::filesystem::path& root_pem) {
  Signer signer;
  signer.state_ = std::make_unique<Signer::State>();
  auto& s = *signer.state_;
  s.cert = read_certificate(certificate_pem);
  s.root = read_certificate(root_pem);
  Bio key = open_pem(key_pem);
  s.key.reset(PEM_read_bio_PrivateKey(key.get(), nullptr, nullptr, nullptr));
  if (!s.key) openssl_failure(("no private key in " + key_pem.string()).c_str());
  // A key that belongs to another certificate is reported here, before anything is signed with it.
  check(X509_check_private_key(s.cert.get(), s.key.get()), "certificate and key do not match");
  s.der = der_of(s.cert.get());
  s.pin = sha256_text(s.der);
  return signer;
}

// Gives the same text as the pin of a signer loaded from this certificate file.
std::string certificate_pin(const std::filesystem::path& certificate_pem) {
  return sha256_text(der_of(read_certificate(certificate_pem).get()));
}

#ifdef _WIN32
namespace {

// A small program of this build; bytes that are no program image become
// its trailing data, so that they can carry an Authenticode signature.
const std::string& program_image() {
  // The image is read once and then shared. If reading throws, the static stays uninitialised and
  // the next call tries again.
  static const std::string image = [] {
    std::ifstream in(TARNWICK_TEST_PROGRAM_IMAGE, std::ios::binary);
    if (!in) throw std::runtime_error("signing authority: cannot read the program image");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return image;
}

} // namespace

std::string SigningAuthority::signed_copy(std::string_view content, const Signer& signer) const {
  const auto& s = *signer.state_;
  // The chain borrows its pointers from the signer, whose own certificate is passed separately and
  // is not listed here.
  std::vector<X509*> chain;
  if (s.intermediate) chain.push_back(s.intermediate.get());
  if (s.root) chain.push_back(s.root.get());
  std::string image =
      is_program_image(content) ? std::string(content) : program_image() + std::string(content);
  return authenticode_signed(std::move(image), s.cert.get(), s.key.get(), chain);
}
#else
// The signature covers the content alone, and the result is the content followed by its block.
std::string SigningAuthority::signed_copy(std::string_view content, const Signer& signer) const {
  std::string result(content);
  result += signature_block(content, signer);
  return result;
}
#endif

// The returned function refers to this authority and its default signer, so it must not outlive
// the authority.
std::function<std::string(const std::string&, std::string)> SigningAuthority::program_file_signer() const {
  return program_file_signer(code_signer_);
}

std::function<std::string(const std::string&, std::string)>
SigningAuthority::program_file_signer(const Signer& signer) const {
  // The signer is captured by reference, so it and the authority must both outlive the returned
  // function. The signature fits the transform of a ReleaseRecipe.
  return [this, &signer](const std::string& path, std::string bytes) {
    // The match is on the exact ending in lower case: "bin/a.dll" is signed, while "A.DLL" and
    // "data.pak" come back unchanged.
    const bool program = path.ends_with(".exe") || path.ends_with(".dll");
    return program ? signed_copy(bytes, signer) : bytes;
  };
}

void SigningAuthority::sign_file(const std::filesystem::path& file, const Signer& signer) const {
  std::string content;
  {
    // The inner scope closes the input before the same file is opened for writing.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("signing authority: cannot read " + file.string());
    content.assign(std::istreambuf_iterator<char>(in), {});
  }
#ifdef _WIN32
  // The signature becomes part of the image, and bytes that are no program gain one in front, so
  // the whole file is rewritten.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << signed_copy(content, signer);
#else
  // Here the block simply follows the content, so appending it gives the same bytes as
  // signed_copy.
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << signature_block(content, signer);
#endif
  if (!out.flush()) throw std::runtime_error("signing authority: cannot write " + file.string());
}

} // namespace tarnwick::test
