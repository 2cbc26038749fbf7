#include "release/base64.hpp"

#include <sodium.h>

#include "release/ed25519.hpp"

namespace tarnwick::release {

Result<std::string> decode_base64url(std::string_view text) {
  detail::ensure_sodium();
  // Padding is never accepted, not even where it would be correct.
  if (text.find('=') != std::string_view::npos) return fail("Base64-Text mit Füllzeichen");
  if (text.size() % 4 == 1) return fail("unzulässige Länge des Base64-Texts");
  std::string out(text.size() / 4 * 3 + 2, '\0');
  std::size_t length = 0;
  // No ignore set and no end pointer: libsodium then refuses any character
  // outside the alphabet and any non-zero unused bits in the last character.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
    for (char c : text) {
      bool alphabet =
          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (!alphabet) return fail("unzulässiges Zeichen im Base64-Text");
    }
    return fail("nicht kanonisches Ende des Base64-Texts");
  }
  out.resize(length);
  return out;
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
