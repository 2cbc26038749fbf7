/*
 * Turns a signed JSON envelope into its payload bytes, handed out only after the signature
 * verifies under a key from the caller's table. Size, record shape, key id, table lookup and text
 * lengths are checked before anything is decoded. The signature covers the decoded payload bytes,
 * not their base64 text or the key id.
 */
#include "release/envelope.hpp"

#include "core/json_record.hpp"
#include "release/base64.hpp"
#include "release/ed25519.hpp"

namespace tarnwick::release {
namespace {

// Without padding, n bytes take 4n/3 characters rounded up: 32 gives 42.67, so 43, and 64 gives
// 85.33, so 86.
constexpr std::size_t key_text_length = 43;       // 32 bytes
constexpr std::size_t signature_text_length = 86; // 64 bytes

bool is_key_id_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

} // namespace

Result<Envelope> parse_envelope(std::string_view bytes) {
  Envelope e;
  TRY(json::read_record(bytes, json::strict, [&](json::Fields& f) {
    f.string("keyId", e.key_id);
    f.string("payload", e.payload);
    f.string("signature", e.signature);
  }));
  return e;
}

Status check_key_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return fail("ungültige Schlüsselkennung");
  for (char c : id)
    if (!is_key_id_byte(c)) return fail("ungültige Schlüsselkennung");
  return {};
}

Result<std::string> verify_envelope(std::string_view bytes, const KeyTable& keys) {
  if (bytes.size() > max_envelope_bytes) return fail("signierte Hülle zu groß");
  Envelope envelope = TRY_CONTEXT("ungültige Signaturhülle", parse_envelope(bytes));
  TRY(check_key_id(envelope.key_id));
  auto key_entry = keys.find(envelope.key_id);
  if (key_entry == keys.end()) return fail("unbekannter oder gesperrter Schlüssel");
  const std::string& key_text = key_entry->second;
  if (key_text.size() != key_text_length || envelope.signature.size() != signature_text_length)
    return fail("ungültige Schlüssellänge oder Signatur");

  std::string key = TRY(decode_base64url(key_text));
  // A bad entry in the key table is named here, because verify_ed25519 has no separate message for
  // it.
  if (!detail::decodes_as_ed25519_point(key))
    return fail("öffentlicher Schlüssel ist kein Ed25519-Kurvenpunkt");
  std::string signature = TRY(decode_base64url(envelope.signature));
  std::string payload = TRY(decode_base64url(envelope.payload));
  envelope.payload = std::string(); // the text can be large; free it before verifying
  // A signature over zero bytes can be valid, so verification alone would not refuse this.
  if (payload.empty()) return fail("leere Nutzdaten");
  TRY_CONTEXT("ungültige Ed25519-Signatur", detail::verify_ed25519(key, signature, payload));
  return payload;
}

} // namespace tarnwick::release
