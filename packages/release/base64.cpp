#include "release/base64.hpp"

#include <array>
#include <cstdint>

#include <sodium.h>

#include "release/ed25519.hpp"

namespace tarnwick::release {

namespace {

constexpr std::uint8_t invalid = 0x80;

// Character -> six-bit value, invalid for everything outside the URL-safe
// alphabet.
constexpr std::array<std::uint8_t, 256> values = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(invalid);
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A');
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 26);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0' + 52);
  t['-'] = 62;
  t['_'] = 63;
  return t;
}();

} // namespace

namespace detail {

std::optional<std::string> decode_base64url_table(std::string_view text) {
  const std::size_t groups = text.size() / 4;
  const std::size_t rest = text.size() % 4;
  if (rest == 1) return std::nullopt;
  std::string out(groups * 3 + (rest == 0 ? 0 : rest - 1), '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Bad characters are collected and tested once at the end: a refused
  // text costs as much as an accepted one, and the loop has no branch.
  std::uint8_t bad = 0;
  for (std::size_t g = 0; g < groups; ++g, in += 4, o += 3) {
    const std::uint8_t a = values[in[0]], b = values[in[1]], c = values[in[2]], d = values[in[3]];
    bad |= a | b | c | d;
    const std::uint32_t n = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6 | d;
    o[0] = static_cast<unsigned char>(n >> 16);
    o[1] = static_cast<unsigned char>(n >> 8);
    o[2] = static_cast<unsigned char>(n);
  }
  if (rest >= 2) {
    const std::uint8_t a = values[in[0]], b = values[in[1]];
    const std::uint8_t c = rest == 3 ? values[in[2]] : 0;
    bad |= a | b | c;
    if (bad & invalid) return std::nullopt;
    // The bits that no output byte takes must be zero (canonical text).
    if (rest == 2 ? (b & 0x0f) != 0 : (c & 0x03) != 0) return std::nullopt;
    o[0] = static_cast<unsigned char>(a << 2 | b >> 4);
    if (rest == 3) o[1] = static_cast<unsigned char>((b & 0x0f) << 4 | c >> 2);
  }
  if (bad & invalid) return std::nullopt;
  return out;
}

} // namespace detail

Result<std::string> decode_base64url(std::string_view text) {
  if (auto decoded = detail::decode_base64url_table(text)) return std::move(*decoded);
  // Refused: the reason, in the order the checks have always been made.
  // Padding is never accepted, not even where it would be correct.
  if (text.find('=') != std::string_view::npos) return fail("Base64-Text mit Füllzeichen");
  if (text.size() % 4 == 1) return fail("unzulässige Länge des Base64-Texts");
  // libsodium's decoder reads every byte above 0x7F as "_", so the alphabet
  // is checked here and not left to it.
  for (unsigned char c : text)
    if (values[c] == invalid) return fail("unzulässiges Zeichen im Base64-Text");
  return fail("nicht kanonisches Ende des Base64-Texts");
}

std::string encode_base64url(std::string_view bytes) {
  detail::ensure_sodium();
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.size() - 1); // the terminating zero
  return out;
}

} // namespace tarnwick::release
