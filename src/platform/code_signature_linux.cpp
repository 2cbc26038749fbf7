// A signed program file here is its bytes followed by the framing of signed
// kernel modules: the DER of a detached CMS SignedData over all preceding
// bytes, a 12-byte trailer (zero except byte 2 = 2 for PKCS#7, then the DER
// length as big-endian 32-bit number) and the 28-byte magic text. The ELF
// loader ignores the appended bytes.

#include "platform/code_signature.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "core/ascii.hpp"
#include "platform/native_handle.hpp"

namespace tarnwick::platform {
namespace {

constexpr const char* signature_invalid =
    "Die Windows-Signatur ist ungültig. Bitte reparieren oder das Setup erneut laden.";
constexpr const char* publisher_mismatch = "Der Herausgeber der Datei stimmt nicht mit der Freigabe überein.";

constexpr std::string_view signature_magic = "~Module signature appended~\n";
constexpr std::size_t trailer_size = 12;
constexpr std::size_t framing_size = trailer_size + signature_magic.size();
// A signer certificate and a few intermediates take a few KiB; anything
// far beyond that is not a signature of ours.
constexpr std::uint32_t max_signature_bytes = 1u << 20;

struct FreeBio {
  void operator()(BIO* b) const { BIO_free_all(b); }
};
struct FreeCms {
  void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
struct FreeStore {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct FreeStoreCtx {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct FreeCerts {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

Error invalid(std::string why) { return Error::msg(std::move(why)).context(signature_invalid); }
// The system's detail stays as text only: an operating-system error below
// the sentence would make the launcher show a file sentence instead.
Error invalid_errno(int errno_value, std::string what) {
  return invalid(Error::from_errno(errno_value, std::move(what)).full_text());
}

// OpenSSL keeps a per-thread error queue; leave it empty for the next user.
std::string openssl_reason() {
  std::string text;
  unsigned long code = ERR_get_error();
  if (code != 0) {
    std::array<char, 256> buffer{};
    ERR_error_string_n(code, buffer.data(), buffer.size());
    text = buffer.data();
  }
  ERR_clear_error();
  return text;
}

Status read_exactly(int fd, std::uint64_t offset, char* out, std::size_t length) {
  while (length > 0) {
    ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(invalid_errno(errno, "reading the signature"));
    if (got == 0) return fail(invalid("the file ended early"));
    out += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return {};
}

struct Framing {
  std::uint64_t content_length = 0;
  std::string der;
};

// Every length is checked against the file's size before anything is read
// at it, so a trailer that lies never makes us read past the file.
Result<Framing> read_framing(int fd, std::uint64_t file_size) {
  if (file_size < framing_size) return fail(invalid("no appended signature"));
  std::array<char, framing_size> tail{};
  TRY(read_exactly(fd, file_size - framing_size, tail.data(), tail.size()));
  if (std::string_view(tail.data() + trailer_size, signature_magic.size()) != signature_magic)
    return fail(invalid("no appended signature"));
  for (std::size_t i = 0; i < 8; ++i) {
    const char expected = i == 2 ? 2 : 0;
    if (tail[i] != expected) return fail(invalid("the signature trailer is not a PKCS#7 trailer"));
  }
  std::uint32_t der_length = 0;
  for (std::size_t i = 8; i < 12; ++i) der_length = (der_length << 8) | static_cast<unsigned char>(tail[i]);
  if (der_length == 0) return fail(invalid("the trailer has no signature"));
  if (der_length > max_signature_bytes || der_length > file_size - framing_size)
    return fail(invalid("the signature length does not fit the file"));

  Framing framing;
  framing.content_length = file_size - framing_size - der_length;
  framing.der.resize(der_length);
  TRY(read_exactly(fd, framing.content_length, framing.der.data(), der_length));
  return framing;
}

// A source BIO over one byte range of an open file, so that the content
// digest streams through the file instead of loading it whole.
struct Range {
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
};

int range_read(BIO* bio, char* out, int size) {
  auto* range = static_cast<Range*>(BIO_get_data(bio));
  if (size <= 0) return 0;
  if (range->offset >= range->end) return 0;
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(range->end - range->offset, size));
  while (true) {
    ssize_t got = ::pread(range->fd, out, want, static_cast<off_t>(range->offset));
    if (got < 0 && errno == EINTR) continue;
    // A file that shrank under us is a failure, not an early end.
    if (got <= 0) return -1;
    range->offset += static_cast<std::uint64_t>(got);
    return static_cast<int>(got);
  }
}

long range_ctrl(BIO* bio, int command, long, void*) {
  auto* range = static_cast<Range*>(BIO_get_data(bio));
  switch (command) {
  case BIO_CTRL_EOF: return range != nullptr && range->offset >= range->end ? 1 : 0;
  case BIO_CTRL_FLUSH: return 1;
  default: return 0;
  }
}

int range_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* range_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "file range");
    if (m != nullptr) {
      BIO_meth_set_read(m, range_read);
      BIO_meth_set_ctrl(m, range_ctrl);
      BIO_meth_set_create(m, range_create);
    }
    return m;
  }();
  return method;
}

struct ChainState {
  bool allow_untrusted_root = false;
  bool untrusted_root = false;
};

// A chain that is complete up to a self-signed root which the system does
// not trust is the one failure the policy may forgive; verification goes on
// past it, so every other check of the chain still applies.
int chain_callback(int ok, X509_STORE_CTX* ctx) {
  if (ok) return 1;
  auto* state = static_cast<ChainState*>(X509_STORE_CTX_get_ex_data(ctx, 0));
  const int error = X509_STORE_CTX_get_error(ctx);
  if (state != nullptr && state->allow_untrusted_root &&
      (error == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN || error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)) {
    state->untrusted_root = true;
    return 1;
  }
  return 0;
}

Status verify_chain(X509* signer, STACK_OF(X509) * embedded, bool allow_untrusted_root) {
  std::unique_ptr<X509_STORE, FreeStore> store(X509_STORE_new());
  std::unique_ptr<X509_STORE_CTX, FreeStoreCtx> ctx(X509_STORE_CTX_new());
  if (!store || !ctx) return fail(invalid("out of memory"));
  // The system's trusted roots; SSL_CERT_FILE and SSL_CERT_DIR are honoured.
  if (X509_STORE_set_default_paths(store.get()) != 1) return fail(invalid(openssl_reason()));
  if (X509_STORE_CTX_init(ctx.get(), store.get(), signer, embedded) != 1)
    return fail(invalid(openssl_reason()));
  ChainState state{allow_untrusted_root, false};
  X509_STORE_CTX_set_ex_data(ctx.get(), 0, &state);
  X509_STORE_CTX_set_verify_cb(ctx.get(), chain_callback);
  if (X509_verify_cert(ctx.get()) != 1) {
    std::string why = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    ERR_clear_error();
    return fail(invalid("certificate chain: " + why));
  }
  ERR_clear_error();
  // OpenSSL 3.0 has no code-signing purpose for the verify context, so the
  // usage limits of the issuers are checked here: a certificate that names
  // extended key usages must name code signing or any purpose.
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
  for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
    X509* cert = sk_X509_value(chain, i);
    if ((X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) != 0 &&
        (X509_get_extended_key_usage(cert) & (XKU_CODE_SIGN | XKU_ANYEKU)) == 0)
      return fail(invalid("a certificate of the chain does not allow code signing"));
  }
  return {};
}

bool allows_code_signing(X509* cert) {
  const std::uint32_t flags = X509_get_extension_flags(cert);
  if ((flags & EXFLAG_XKUSAGE) == 0 || (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN) == 0) return false;
  if ((flags & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE) == 0) return false;
  return true;
}

Result<std::string> certificate_digest(X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  if (length <= 0) return fail(Error::msg("no encoded signer certificate").context(publisher_mismatch));
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_length = 0;
  const int ok =
      EVP_Digest(der, static_cast<std::size_t>(length), digest.data(), &digest_length, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  if (ok != 1) return fail(Error::msg(openssl_reason()).context(publisher_mismatch));
  return lower_hex(std::span<const unsigned char>(digest.data(), digest_length));
}

// Verifies the signature over the content and the signer's chain; gives the
// signer certificate's digest.
Result<std::string> verify_signature(int fd, const Framing& framing, bool allow_untrusted_root) {
  const auto* der = reinterpret_cast<const unsigned char*>(framing.der.data());
  const unsigned char* cursor = der;
  std::unique_ptr<CMS_ContentInfo, FreeCms> cms(
      d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(framing.der.size())));
  if (!cms) return fail(invalid("the signature is not a CMS structure: " + openssl_reason()));
  if (cursor != der + framing.der.size()) return fail(invalid("extra bytes after the signature"));
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return fail(invalid("not a SignedData"));
  if (CMS_is_detached(cms.get()) != 1) return fail(invalid("the signature carries its own content"));
  if (OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_pkcs7_data)
    return fail(invalid("unexpected content type"));

  STACK_OF(CMS_SignerInfo)* signer_infos = CMS_get0_SignerInfos(cms.get());
  if (signer_infos == nullptr || sk_CMS_SignerInfo_num(signer_infos) != 1)
    return fail(invalid("not exactly one signer"));
  CMS_SignerInfo* signer_info = sk_CMS_SignerInfo_value(signer_infos, 0);
  X509_ALGOR* digest_algorithm = nullptr;
  CMS_SignerInfo_get0_algs(signer_info, nullptr, nullptr, &digest_algorithm, nullptr);
  const ASN1_OBJECT* digest_object = nullptr;
  if (digest_algorithm != nullptr) X509_ALGOR_get0(&digest_object, nullptr, nullptr, digest_algorithm);
  if (digest_object == nullptr || OBJ_obj2nid(digest_object) != NID_sha256)
    return fail(invalid("the signature does not use SHA-256"));

  const BIO_METHOD* method = range_method();
  if (method == nullptr) return fail(invalid("out of memory"));
  Range range{fd, 0, framing.content_length};
  BIO* source = BIO_new(method);
  if (source == nullptr) return fail(invalid("out of memory"));
  BIO_set_data(source, &range);
  BIO* buffer = BIO_new(BIO_f_buffer());
  if (buffer == nullptr) {
    BIO_free(source);
    return fail(invalid("out of memory"));
  }
  BIO_set_read_buffer_size(buffer, 1 << 20);
  std::unique_ptr<BIO, FreeBio> content(BIO_push(buffer, source));

  // The chain is checked below against the policy; here only the signature
  // over exactly the content bytes.
  if (CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr,
                 CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1)
    return fail(invalid("the signature does not verify: " + openssl_reason()));
  if (range.offset != range.end) return fail(invalid("the content was not read to its end"));

  X509* signer = nullptr;
  CMS_SignerInfo_get0_algs(signer_info, nullptr, &signer, nullptr, nullptr);
  if (signer == nullptr) return fail(invalid("no signer certificate"));
  if (!allows_code_signing(signer))
    return fail(invalid("the signer certificate does not allow code signing"));
  std::unique_ptr<STACK_OF(X509), FreeCerts> embedded(CMS_get1_certs(cms.get()));
  TRY(verify_chain(signer, embedded.get(), allow_untrusted_root));
  return certificate_digest(signer);
}

// The signature of the plain file open as fd; `shown` names it in errors.
Status verify_open_file(int fd, const std::string& shown, const SignaturePolicy& policy) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(invalid_errno(errno, shown));
  if (!S_ISREG(info.st_mode)) return fail(invalid("not a plain file"));

  auto framing = read_framing(fd, static_cast<std::uint64_t>(info.st_size));
  if (!framing) return fail(std::move(framing).error());
  auto digest = verify_signature(fd, *framing, policy.accept_untrusted_root);
  ERR_clear_error();
  if (!digest) return fail(std::move(digest).error());
  // The pin applies to trusted chains as well.
  if (std::find(policy.signer_pins.begin(), policy.signer_pins.end(), *digest) == policy.signer_pins.end())
    return fail(publisher_mismatch);
  return {};
}

} // namespace

Status verify_code_signature(const std::filesystem::path& file, const SignaturePolicy& policy) {
  // No following of links and no blocking on a FIFO that replaced the file
  // since the check.
  OwnedHandle handle(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  if (!handle) return fail(invalid_errno(errno, file.string()));
  return verify_open_file(handle.get(), file.string(), policy);
}

Status verify_code_signature(const NewFile& file, const SignaturePolicy& policy) {
  return verify_open_file(file.fd_.get(), file.path().string(), policy);
}

} // namespace tarnwick::platform
