/*
 * Checks the publisher of a program file: the install-file rules, then the platform's signature
 * check with the pins and root policy of the build configuration.
 */
#include "config/publisher.hpp"

#include "files/file_rules.hpp"

namespace tarnwick::config {

bool accepts_untrusted_root(const BuildConfig& config) {
  if (config.environment == "dev" && config.channel == "internal") return true;
  // The deployment flag counts for this pair alone; pairs not named here refuse an untrusted root
  // even with the flag set.
  if (config.environment == "prod" && config.channel == "alpha") return config.allow_untrusted_root;
  return false;
}

platform::SignaturePolicy signature_policy(const BuildConfig& config) {
  return platform::SignaturePolicy{config.signer_pins, accepts_untrusted_root(config)};
}

Status verify_authenticode_publisher(const std::filesystem::path& file, const BuildConfig& config) {
  // The install-file rules come first: a link or a folder never reaches
  // the signature code.
  TRY(files::check_install_file(file));
  return platform::verify_code_signature(file, signature_policy(config));
}

PublisherCheck publisher_check(const BuildConfig& config) {
  // Captured by value, since the returned check may outlive the caller's configuration.
  return [config](const std::filesystem::path& file) { return verify_authenticode_publisher(file, config); };
}

} // namespace tarnwick::config
