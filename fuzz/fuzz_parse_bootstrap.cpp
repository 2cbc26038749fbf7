/*
 * Parses the raw input as start data and puts what parses through key revocation and the launcher
 * version rule, ignoring their results.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/trust.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bootstrap = tarnwick::config::parse_bootstrap(text);
  if (bootstrap) {
    tarnwick::config::BuildConfig config;
    // A list revoking "a" leaves no key.
    config.release_keys = {{"a", "b"}};
    (void)tarnwick::config::without_revoked_release_keys(*bootstrap, config);
    (void)tarnwick::config::launcher_version_allowed(*bootstrap, bootstrap->min_launcher);
  }
  return 0;
}
