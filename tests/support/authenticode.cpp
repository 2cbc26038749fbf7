/*
 * Signs a PE image in memory in the Authenticode format, with a certificate and key given by the
 * caller. The header is searched for the checksum and the certificate table entry, the image is
 * hashed without those two fields, and the hash is wrapped in a DER structure that OpenSSL signs
 * as PKCS#7. The result is appended as the certificate table and its place is entered in the
 * header. The order matters: padding comes before hashing, and the table entry is written last.
 * Failures while signing are thrown as runtime errors.
 */
#include "support/authenticode.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>

namespace tarnwick::test {
namespace {

// Kept in dotted form; oid() turns them into DER, and OpenSSL's object functions take them as they
// are.
constexpr const char* indirect_data_oid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* pe_image_data_oid = "1.3.6.1.4.1.311.2.1.15";
constexpr const char* statement_type_oid = "1.3.6.1.4.1.311.2.1.11";
constexpr const char* opus_info_oid = "1.3.6.1.4.1.311.2.1.12";
constexpr const char* individual_code_signing_oid = "1.3.6.1.4.1.311.2.1.21";

// Leaves by an exception, so callers free raw OpenSSL objects first; those held in a unique_ptr
// are freed by the unwinding.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("authenticode: " + what); }

// Reads little-endian whatever the host's byte order. The step through unsigned char prevents sign
// extension: the byte 0x80 must count as 128 and not as a negative number.
std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  if (at + 4 > bytes.size()) fail("image too short");
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
  if (at + 2 > bytes.size()) fail("image too short");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Overwrites in place and never grows the string, so the four bytes at the offset must already
// exist.
void write_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Where the image's checksum and its certificate table entry lie.
struct Layout {
  // Both are offsets from the start of the file, not addresses in the loaded image.
  std::size_t checksum = 0;
  std::size_t security_entry = 0;
};

bool find_layout(std::string_view image, Layout& layout) {
  if (image.size() < 0x40 || image.substr(0, 2) != "MZ") return false;
  // The DOS header keeps the offset of the PE header at 0x3c; the size check above covers these
  // four bytes.
  const std::size_t pe = read_u32(image, 0x3c);
  if (pe + 24 + 2 > image.size() || image.substr(pe, 4) != std::string_view("PE\0\0", 4)) return false;
  // Skips the 4-byte signature and the 20-byte COFF header.
  const std::size_t optional = pe + 24;
  const std::uint16_t magic = read_u16(image, optional);
  std::size_t directories = 0;
  std::size_t count_at = 0;
  // 0x20b marks a 64-bit image and 0x10b a 32-bit one. Their directories start at different
  // offsets, and the number of directories stands in the four bytes just before them.
  if (magic == 0x20b) {
    directories = optional + 112;
    count_at = optional + 108;
  } else if (magic == 0x10b) {
    directories = optional + 96;
    count_at = optional + 92;
  } else {
    return false;
  }
  // The certificate table is the fifth directory, index 4, and each entry takes 8 bytes. An image
  // with fewer entries has no place to record a signature.
  if (read_u32(image, count_at) < 5 || directories + 5 * 8 > image.size()) return false;
  layout.checksum = optional + 64;
  layout.security_entry = directories + 4 * 8;
  return true;
}

// Builds one DER element: tag, length, body. Lengths below 0x80 take a single byte; longer ones
// get a byte with the count of length bytes, then the length itself, highest byte first. A body of
// 5 bytes gives 05, one of 300 bytes gives 82 01 2c.
std::string der(unsigned char tag, std::string_view body) {
  std::string out(1, static_cast<char>(tag));
  const std::size_t n = body.size();
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else {
    std::string length;
    for (std::size_t v = n; v != 0; v >>= 8) length.insert(length.begin(), static_cast<char>(v & 0xff));
    out += static_cast<char>(0x80 | length.size());
    out += length;
  }
  out += body;
  return out;
}

// Returns the complete element with tag and length, so callers can join it to others directly. The
// 1 makes OpenSSL accept only the dotted form, not names.
std::string oid(const char* text) {
  std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(OBJ_txt2obj(text, 1), ASN1_OBJECT_free);
  if (!object) fail("object identifier");
  // With a null pointer here OpenSSL allocates the buffer itself, which is why it has to be
  // released with OPENSSL_free after copying.
  unsigned char* out = nullptr;
  const int length = i2d_ASN1_OBJECT(object.get(), &out);
  if (length <= 0) fail("object identifier");
  std::string encoded(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  return encoded;
}

// The value of an SpcIndirectDataContent (without its SEQUENCE tag and
// length, which its message digest leaves out): a PE image, its SHA-256
// hash.
std::string indirect_data_value(std::string_view hash) {
  // The text is stored as big-endian UTF-16, a zero byte before each ASCII character: 14
  // characters become 28 bytes.
  std::string obsolete;
  for (char c : std::string_view("<<<Obsolete>>>")) {
    obsolete += '\0';
    obsolete += c;
  }
  const std::string file_link = der(0xa0, der(0xa2, der(0x80, obsolete)));
  // The explicit length 3 keeps the zero byte, which would otherwise end the literal. The three
  // bytes are an empty bit string.
  const std::string image_data = der(0x30, std::string("\x03\x01\x00", 3) + file_link);
  const std::string algorithm = der(0x30, oid("2.16.840.1.101.3.4.2.1") + std::string("\x05\x00", 2));
  return der(0x30, oid(pe_image_data_oid) + image_data) + der(0x30, algorithm + der(0x04, hash));
}

// Hashes the file in three pieces around the 4-byte checksum and the 8-byte table entry, so both
// can change later without breaking the signature. In a 64-bit image with its PE header at 0x80,
// the checksum is at 216 and the entry at 296: the pieces are 0 to 216, 220 to 296, and 304 to the
// end.
std::string image_hash(std::string_view image, const Layout& layout) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  auto update = [&](std::size_t from, std::size_t to) {
    if (EVP_DigestUpdate(md.get(), image.data() + from, to - from) != 1) fail("hash");
  };
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) fail("hash");
  update(0, layout.checksum);
  update(layout.checksum + 4, layout.security_entry);
  update(layout.security_entry + 8, image.size());
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(md.get(), digest.data(), &length) != 1) fail("hash");
  return std::string(reinterpret_cast<char*>(digest.data()), length);
}

// Looks the identifier up first, because OpenSSL's object table is shared by the whole process and
// may already hold it.
int registered_nid(const char* text, const char* name) {
  const int nid = OBJ_txt2nid(text);
  return nid != NID_undef ? nid : OBJ_create(text, name, name);
}

// On success the attribute list owns the string; on failure it is still ours and is freed before
// throwing.
void add_sequence_attribute(PKCS7_SIGNER_INFO* info, int nid, std::string_view sequence) {
  ASN1_STRING* value = ASN1_STRING_new();
  if (value == nullptr || ASN1_STRING_set(value, sequence.data(), static_cast<int>(sequence.size())) != 1 ||
      PKCS7_add_signed_attribute(info, nid, V_ASN1_SEQUENCE, value) != 1) {
    ASN1_STRING_free(value);
    fail("signed attribute");
  }
}

std::string signed_data(std::string_view value, X509* certificate, EVP_PKEY* key,
                        const std::vector<X509*>& chain) {
  static std::once_flag registered;
  static int statement_type = NID_undef;
  static int opus_info = NID_undef;
  // The object table is global, so the registration runs once even when several threads sign.
  std::call_once(registered, [] {
    statement_type = registered_nid(statement_type_oid, "spcStatementType");
    opus_info = registered_nid(opus_info_oid, "spcSpOpusInfo");
  });

  std::unique_ptr<PKCS7, decltype(&PKCS7_free)> p7(PKCS7_new(), PKCS7_free);
  if (!p7 || PKCS7_set_type(p7.get(), NID_pkcs7_signed) != 1) fail("signed data");
  PKCS7_SIGNER_INFO* info = PKCS7_add_signature(p7.get(), certificate, key, EVP_sha256());
  if (info == nullptr) fail("signer");
  // The signed content type has to name the same type that the content receives after signing.
  if (PKCS7_add_signed_attribute(info, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                 OBJ_txt2obj(indirect_data_oid, 1)) != 1)
    fail("content type");
  add_sequence_attribute(info, statement_type, der(0x30, oid(individual_code_signing_oid)));
  add_sequence_attribute(info, opus_info, der(0x30, ""));
  // The plain data content is a placeholder that lets OpenSSL compute the digest; it is replaced
  // further down.
  if (PKCS7_content_new(p7.get(), NID_pkcs7_data) != 1 || PKCS7_add_certificate(p7.get(), certificate) != 1)
    fail("signed data");
  for (X509* extra : chain)
    if (PKCS7_add_certificate(p7.get(), extra) != 1) fail("certificate");

  // The message digest covers the value; the content is the whole SEQUENCE.
  BIO* bio = PKCS7_dataInit(p7.get(), nullptr);
  if (bio == nullptr) fail("signing");
  const bool written =
      BIO_write(bio, value.data(), static_cast<int>(value.size())) == static_cast<int>(value.size());
  // Adds the message digest to the signed attributes and signs them, so all other attributes have
  // to be in place by now.
  const bool finished = written && PKCS7_dataFinal(p7.get(), bio) == 1;
  // Freed before the result is looked at, since fail does not return.
  BIO_free_all(bio);
  if (!finished) fail("signing");

  const std::string content = der(0x30, value);
  PKCS7* inner = PKCS7_new();
  ASN1_STRING* sequence = ASN1_STRING_new();
  if (inner == nullptr || sequence == nullptr ||
      ASN1_STRING_set(sequence, content.data(), static_cast<int>(content.size())) != 1) {
    PKCS7_free(inner);
    ASN1_STRING_free(sequence);
    fail("content");
  }
  // Changing the content after signing keeps the signature valid: it covers the attributes, and
  // their digest was taken over the same value without the outer tag and length.
  inner->type = OBJ_txt2obj(indirect_data_oid, 1);
  inner->d.other = ASN1_TYPE_new();
  ASN1_TYPE_set(inner->d.other, V_ASN1_SEQUENCE, sequence);
  // Once this succeeds, inner belongs to p7 and must not be freed here.
  if (PKCS7_set_content(p7.get(), inner) != 1) {
    PKCS7_free(inner);
    fail("content");
  }

  unsigned char* out = nullptr;
  const int length = i2d_PKCS7(p7.get(), &out);
  if (length <= 0) fail("encoding");
  std::string encoded(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  return encoded;
}

} // namespace

bool is_program_image(std::string_view bytes) {
  Layout layout;
  return find_layout(bytes, layout);
}

std::string authenticode_signed(std::string image, X509* certificate, EVP_PKEY* key,
                                const std::vector<X509*>& chain) {
  Layout layout;
  if (!find_layout(image, layout)) fail("not a program image");
  // The second half of the entry is the table's size; anything but 0 means that a table is already
  // recorded.
  if (read_u32(image, layout.security_entry + 4) != 0) fail("the image is signed already");
  // The certificate table starts 8-byte aligned; the padding is hashed.
  image.resize((image.size() + 7) / 8 * 8, '\0');
  // The hash covers the padded image. The header writes below touch only the entry that the hash
  // skips.
  const std::string signature =
      signed_data(indirect_data_value(image_hash(image, layout)), certificate, key, chain);

  // WIN_CERTIFICATE: length, revision 2.0, type PKCS#7 SignedData.
  std::string table(8, '\0');
  // Both fields are 16-bit little-endian: bytes 4 and 5 hold 0x0200, bytes 6 and 7 hold 2.
  table[5] = 0x02;
  table[6] = 0x02;
  table += signature;
  // Padded before the length is written, so the length includes the padding: a signature of 1500
  // bytes gives 1508 with the header and 1512 in the end.
  table.resize((table.size() + 7) / 8 * 8, '\0');
  write_u32(table, 0, static_cast<std::uint32_t>(table.size()));
  // This entry holds a file offset, unlike the other directories. The table is appended directly
  // to the image, so its offset is the image's padded size.
  write_u32(image, layout.security_entry, static_cast<std::uint32_t>(image.size()));
  write_u32(image, layout.security_entry + 4, static_cast<std::uint32_t>(table.size()));
  return image + table;
}

} // namespace tarnwick::test
