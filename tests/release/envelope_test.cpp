/*
 * Drives verify_envelope from a signed JSON text to the decoded payload or one exact error. Most
 * tests start from the fixture's key, key table and payload and spoil one part of an otherwise
 * good envelope. Together they pin an order of checks: size limit, record form, key id, key
 * lookup, text lengths, then the key itself before the signature and payload are decoded. Errors
 * raised by the envelope rules are told apart from those of the base64 decoder and the Ed25519
 * verifier by message, depth and cause.
 */
#include "release/envelope.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "core/json_record.hpp"
#include "release/base64.hpp"
#include "release/ed25519.hpp"
#include "support/release_builder.hpp"

namespace tarnwick::release {
namespace {

using test_support::envelope_json;
using test_support::KeyPair;
using test_support::make_key_pair;
using test_support::sign_bytes;
using test_support::sign_envelope;

// Every message of the envelope rules; a decoder's or verifier's own error
// must be none of them.
const char* const envelope_messages[] = {"signierte Hülle zu groß",
                                         "ungültige Signaturhülle",
                                         "ungültige Schlüsselkennung",
                                         "unbekannter oder gesperrter Schlüssel",
                                         "ungültige Schlüssellänge oder Signatur",
                                         "leere Nutzdaten",
                                         "ungültige Ed25519-Signatur"};

// Accepts a single error, depth 1, whose text is none of the envelope messages, so it was neither
// wrapped nor replaced on its way up. A failed ASSERT leaves only this helper, and the calling
// test goes on.
void expect_own_error_of_a_lower_layer(const Result<std::string>& r, const std::string& what) {
  ASSERT_FALSE(r) << what;
  EXPECT_EQ(r.error().depth(), 1u) << what << ": " << r.error().full_text();
  for (const char* m : envelope_messages) EXPECT_FALSE(r.error().has_message(m)) << what << ": " << m;
}

// Reads two digits per byte, so "ed" becomes 0xed. An odd last digit is ignored, and std::stoi
// throws if a pair doesn't begin with a hex digit.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// gtest builds a new fixture for each test, so changes to these members don't carry over from one
// test to the next.
class EnvelopeTest : public ::testing::Test {
protected:
  KeyPair key = make_key_pair("release-2026.1_a");
  // Must be declared after key, because members are initialised in order of declaration and the
  // table is built from the key.
  KeyTable keys = test_support::key_table(key);
  // Holds 7 characters of JSON, a zero byte and 0xff, hence the explicit length of 9. A payload
  // treated as a C string or as UTF-8 text would not come back unchanged.
  std::string payload = std::string("{\"x\":1}\0\xff", 9);
};

TEST_F(EnvelopeTest, ReturnsTheDecodedPayloadOfAGoodEnvelope) {
  auto r = verify_envelope(sign_envelope(payload, key), keys);
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(*r, payload);

  // The array form, in field order, and white space around the value.
  std::string array = "\r\n [" + json::quote(key.key_id) + "," + json::quote(encode_base64url(payload)) +
                      "," + json::quote(encode_base64url(sign_bytes(payload, key.secret_key))) + "]\t ";
  r = verify_envelope(array, keys);
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(*r, payload);
}

TEST_F(EnvelopeTest, SizeLimitComesBeforeParsing) {
  std::string good = sign_envelope(payload, key);
  // White space after the record is allowed, so blanks bring a good envelope to exactly 8 MiB. One
  // blank more is refused, though the record itself has not changed.
  std::string exact = good + std::string(max_envelope_bytes - good.size(), ' ');
  ASSERT_EQ(exact.size(), 8'388'608u);
  auto r = verify_envelope(exact, keys);
  EXPECT_TRUE(r) << r.error().full_text();

  r = verify_envelope(exact + " ", keys);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "signierte Hülle zu groß");
}

TEST_F(EnvelopeTest, MalformedRecordsAreInvalidEnvelopes) {
  std::string p = encode_base64url(payload);
  std::string s = encode_base64url(sign_bytes(payload, key.secret_key));
  std::string id = json::quote(key.key_id), pq = json::quote(p), sq = json::quote(s);
  // Where a key id, payload and signature appear, they are the good ones, so it is the form of the
  // record that gets refused: extra, doubled, missing or misspelt fields, null or a number for a
  // string, a wrong array length, a byte order mark, or text after the value. The zero byte is
  // added as a std::string of length 1, since in a literal it would end the text.
  std::string cases[] = {
      "{\"keyId\":" + id + ",\"payload\":" + pq + ",\"signature\":" + sq + ",\"extra\":\"\"}",
      "{\"keyId\":" + id + ",\"keyId\":" + id + ",\"payload\":" + pq + ",\"signature\":" + sq + "}",
      "{\"keyId\":" + id + ",\"payload\":" + pq + "}",
      "{\"keyId\":null,\"payload\":" + pq + ",\"signature\":" + sq + "}",
      "{\"keyid\":" + id + ",\"payload\":" + pq + ",\"signature\":" + sq + "}",
      "{\"keyId\":" + id + ",\"payload\":" + pq + ",\"signature\":" + sq + "} {}",
      "{\"keyId\":" + id + ",\"payload\":" + pq + ",\"signature\":" + sq + "},",
      "{\"keyId\":" + id + ",\"payload\":" + pq + ",\"signature\":" + sq + "}" + std::string(1, '\0') + "x",
      "[" + id + "," + pq + "]",
      "[" + id + "," + pq + "," + sq + "," + sq + "]",
      "[" + id + "," + pq + ",7]",
      "\xEF\xBB\xBF[" + id + "," + pq + "," + sq + "]",
      "\"text\"",
      "",
  };
  for (const auto& text : cases) {
    auto r = verify_envelope(text, keys);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().outermost(), "ungültige Signaturhülle") << text;
    // The reason must stay attached beneath the general message.
    EXPECT_TRUE(r.error().has_cause()) << text;
  }
}

TEST(KeyId, AllowsOnlyShortAsciiIds) {
  // Allowed are 1 to 64 letters, digits, dots, underscores and hyphens. The last entry is 7 + 57 =
  // 64 characters long and has both ends of the upper-case and digit ranges.
  const std::string good[] = {
      "a", "Z", "0", "release-1", "a.b_c-D", std::string(64, 'k'), "Az09._-" + std::string(57, 'x')};
  for (const auto& id : good) EXPECT_TRUE(check_key_id(id)) << id;
  // The length argument of the last entry keeps its zero byte; without it the string would be "a",
  // which is a good id.
  const std::string bad[] = {"",     std::string(65, 'k'),  "a b", "a/b", "r\xc3\xa4lease", "a:b", "a+b",
                             "a\tb", std::string("a\0b", 3)};
  for (const auto& id : bad) {
    auto r = check_key_id(id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().full_text(), "ungültige Schlüsselkennung");
  }
}

TEST_F(EnvelopeTest, KeyIdAndLookupComeBeforeLengthsAndDecoding) {
  // The payload "!" is not base64url and would fail if it were decoded, so these messages prove
  // that their checks run earlier. In the first two cases the signature also has a wrong length,
  // yet id and lookup win. A signature of 64 bytes takes 86 characters without padding, so 85 and
  // 88 are both refused.
  struct Case {
    std::string id, payload, signature;
    const char* message;
  } cases[] = {
      {"bad id", "!", "!", "ungültige Schlüsselkennung"},
      {"other-key", "!", "short", "unbekannter oder gesperrter Schlüssel"},
      {key.key_id, "!", std::string(85, 'A'), "ungültige Schlüssellänge oder Signatur"},
      {key.key_id, "!", std::string(86, 'A') + "==", "ungültige Schlüssellänge oder Signatur"},
  };
  for (const auto& c : cases) {
    auto r = verify_envelope(envelope_json(c.id, c.payload, c.signature), keys);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().full_text(), c.message);
  }
  // Lookup is exact: letter case matters.
  KeyTable upper{{"RELEASE-2026.1_A", key.public_key_text}};
  auto r = verify_envelope(sign_envelope(payload, key), upper);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "unbekannter oder gesperrter Schlüssel");
  // A key text of the wrong length in the table.
  KeyTable long_key{{key.key_id, key.public_key_text + "A"}};
  r = verify_envelope(sign_envelope(payload, key), long_key);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "ungültige Schlüssellänge oder Signatur");
}

TEST_F(EnvelopeTest, BadBase64IsTheDecodersOwnError) {
  std::string p = encode_base64url(payload);
  std::string s = encode_base64url(sign_bytes(payload, key.secret_key));
  std::string plus = s;
  // The plus sign belongs to standard base64, not to the URL alphabet. Replacing a character keeps
  // the length at 86, so the length check passes and the decoder has to object.
  plus[10] = '+';
  // The last of 86 characters carries 4 unused bits.
  std::string loose_bits = s;
  // 86 characters hold 516 bits for 512 bits of signature. A strict encoding therefore ends in A,
  // Q, g or w, whose low four bits are zero; B has the value 1 and sets one of them.
  loose_bits.back() = loose_bits.back() == 'B' ? 'C' : 'B';
  // The 9-byte payload encodes to exactly 12 characters. One more leaves a last group with 6 bits,
  // too few for a byte.
  struct Case {
    std::string what, payload, signature;
  } cases[] = {
      {"signature with +", p, plus},
      {"signature with unused bits set", p, loose_bits},
      {"payload with trailing =", p + "=", s},
      {"payload with line break", p.substr(0, 4) + "\n" + p.substr(4), s},
      {"payload with one character in the last group", p + "A", s},
  };
  for (const auto& c : cases)
    expect_own_error_of_a_lower_layer(
        verify_envelope(envelope_json(key.key_id, c.payload, c.signature), keys), c.what);

  // The last character is replaced, not added, so the text keeps its 43 characters and fails in
  // the decoder instead of at the length check.
  KeyTable bad_key{{key.key_id, key.public_key_text.substr(0, 42) + "/"}};
  expect_own_error_of_a_lower_layer(verify_envelope(sign_envelope(payload, key), bad_key), "key with /");
}

TEST_F(EnvelopeTest, EmptyPayloadIsRefused) {
  // A genuine signature over zero bytes, so the refusal can't be blamed on the signature.
  std::string s = encode_base64url(sign_bytes("", key.secret_key));
  auto r = verify_envelope(envelope_json(key.key_id, "", s), keys);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "leere Nutzdaten");
}

TEST_F(EnvelopeTest, SignaturesThatDoNotVerifyStrictly) {
  std::string p = encode_base64url(payload);
  std::string sig = sign_bytes(payload, key.secret_key);

  // S + L: the same scalar in a second encoding.
  static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  std::string s_plus_l = sig;
  unsigned carry = 0;
  // S is the second half of the signature, lowest byte first, so the addition runs upwards with a
  // carry: 0x20 + 0xed = 0x10d leaves 0x0d and carries 1. L times the base point is the neutral
  // element, so the sum fulfils the same curve equation as S, and only a range check on S can
  // refuse it.
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned v = static_cast<unsigned char>(sig[32 + i]) + order[i] + carry;
    s_plus_l[32 + i] = static_cast<char>(v & 0xff);
    carry = v >> 8;
  }
  // A valid S is below L, which is little more than 2^252, so the sum fits into 32 bytes.
  ASSERT_EQ(carry, 0u);

  std::string flipped = sig;
  // Byte 5 lies in R, the first 32 bytes of the signature.
  flipped[5] = static_cast<char>(flipped[5] ^ 1);
  // Has the same id but another key, so lookup finds the table's key and the signature doesn't
  // match it.
  KeyPair other = make_key_pair(key.key_id);

  // The signature covers the decoded payload, which is why one made over the base64 text must
  // fail. The signatures are 64 bytes long and properly encoded, so they get as far as
  // verification.
  struct Case {
    std::string what, payload_text, signature;
  } cases[] = {
      {"S plus L", p, s_plus_l},
      {"signature over the base64 text", p, sign_bytes(p, key.secret_key)},
      {"flipped bit in R", p, flipped},
      {"signature of another key", p, sign_bytes(payload, other.secret_key)},
      {"other payload", encode_base64url(payload + "x"), sig},
      {"all-zero signature", p, std::string(64, '\0')},
  };
  for (const auto& c : cases) {
    auto r = verify_envelope(envelope_json(key.key_id, c.payload_text, encode_base64url(c.signature)), keys);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().outermost(), "ungültige Ed25519-Signatur") << c.what;
    EXPECT_TRUE(r.error().has_cause()) << c.what;
  }
  // The unchanged signature still verifies.
  EXPECT_TRUE(verify_envelope(envelope_json(key.key_id, p, encode_base64url(sig)), keys));
}

// Encodings of the eight points of small order, and two non-canonical
// encodings of them that libsodium also lists.
const char* const small_order_points[] = {
    "0100000000000000000000000000000000000000000000000000000000000000", // neutral element
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // order 2
    "0000000000000000000000000000000000000000000000000000000000000000", // order 4
    "0000000000000000000000000000000000000000000000000000000000000080", // order 4
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", // order 8
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", // order 8
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", // order 8
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", // order 8
};

// y values with no x on the curve, a y not below p, and x = 0 with the sign
// bit set: none decodes.
const char* const non_points[] = {
    "0200000000000000000000000000000000000000000000000000000000000000",
    "0700000000000000000000000000000000000000000000000000000000000000",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // y = p
    "0100000000000000000000000000000000000000000000000000000000000080", // -0 with y = 1
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", // -0 with y = p - 1
};

// Decoding only asks whether the 32 bytes name a point on the curve. Small order is no obstacle at
// this level; refusing such keys is left to signature verification.
TEST(Ed25519Point, DecodesCurvePointsIncludingSmallOrderOnes) {
  for (const char* hex : small_order_points)
    EXPECT_TRUE(detail::decodes_as_ed25519_point(from_hex(hex))) << hex;
  // The base point and real keys.
  EXPECT_TRUE(detail::decodes_as_ed25519_point(
      from_hex("5866666666666666666666666666666666666666666666666666666666666666")));
  // Each call makes a new key, so this samples 16 different points.
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(detail::decodes_as_ed25519_point(make_key_pair("k").public_key));
  for (const char* hex : non_points) EXPECT_FALSE(detail::decodes_as_ed25519_point(from_hex(hex))) << hex;
}

// These keys do decode as points, so the answer is the envelope's signature message and not the
// lower layer's own error, as it is for bytes that name no point.
TEST_F(EnvelopeTest, SmallOrderKeyIsAnInvalidSignatureWhateverTheSignature) {
  std::string p = encode_base64url(payload);
  for (const char* hex : small_order_points) {
    // The encoded point is 32 bytes long and listed under the right id, so lookup and length check
    // let it through.
    KeyTable table{{key.key_id, encode_base64url(from_hex(hex))}};
    // The identity key makes R = [S]B hold for S = 0 and R the identity;
    // strict rules refuse it anyway.
    std::string identity_sig = from_hex(small_order_points[0]) + std::string(32, '\0');
    for (const std::string& sig :
         {sign_bytes(payload, key.secret_key), identity_sig, std::string(64, '\0')}) {
      auto r = verify_envelope(envelope_json(key.key_id, p, encode_base64url(sig)), table);
      ASSERT_FALSE(r) << hex;
      EXPECT_EQ(r.error().outermost(), "ungültige Ed25519-Signatur") << hex;
    }
  }
}

TEST_F(EnvelopeTest, KeyThatIsNoCurvePointIsTheVerifiersOwnError) {
  // Lookup and length check pass here as well. What fails is reading the key as a point, and that
  // error must come up unwrapped.
  for (const char* hex : non_points) {
    KeyTable table{{key.key_id, encode_base64url(from_hex(hex))}};
    expect_own_error_of_a_lower_layer(verify_envelope(sign_envelope(payload, key), table), hex);
    // The key is checked before the signature and the payload are decoded.
    expect_own_error_of_a_lower_layer(
        verify_envelope(envelope_json(key.key_id, "", std::string(86, '+')), table), hex);
  }
}

} // namespace
} // namespace tarnwick::release
