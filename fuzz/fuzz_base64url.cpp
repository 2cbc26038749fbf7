// The table decoder of URL-safe base64 against libsodium's strict decoder
// (no padding, no ignored characters, no end pointer): the same texts are
// accepted, with the same bytes, except that libsodium reads every byte above
// 0x7F as "_", which ours refuses as outside the alphabet. A difference
// aborts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sodium.h>

#include "release/base64.hpp"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string bytes(size / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const bool sodium_accepts = sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                                                text.data(), text.size(), nullptr, &length, nullptr,
                                                sodium_base64_VARIANT_URLSAFE_NO_PADDING) == 0;
  bool alphabet = true;
  for (unsigned char c : text)
    alphabet = alphabet && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '_');
  const bool sodium_ok = sodium_accepts && alphabet;
  bytes.resize(sodium_ok ? length : 0);
  const auto table = release::detail::decode_base64url_table(text);
  if (table.has_value() != sodium_ok || (table && *table != bytes)) {
    std::fprintf(stderr, "decoders differ: libsodium %s, table %s\n", sodium_ok ? "accepts" : "refuses",
                 table ? "accepts" : "refuses");
    std::abort();
  }
  // The public decoder agrees with both.
  const auto decoded = release::decode_base64url(text);
  if (decoded.has_value() != sodium_ok || (decoded && *decoded != bytes)) std::abort();
  return 0;
}
