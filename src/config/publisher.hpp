#pragma once

// The publisher check of program files: the install-file rules, then the
// code signature under this build's pins and root policy.

#include <filesystem>
#include <functional>

#include "config/build_config.hpp"
#include "core/error.hpp"
#include "platform/code_signature.hpp"

namespace tarnwick::config {

// Whether this build accepts a signer chain that ends in an untrusted root
// (the pin is required either way).
bool accepts_untrusted_root(const BuildConfig& config);

platform::SignaturePolicy signature_policy(const BuildConfig& config);

// The file passes the install-file rules first; then its signature must
// verify and its signer certificate must match one of the pins.
Status verify_authenticode_publisher(const std::filesystem::path& file, const BuildConfig& config);

// Proves one program file; the installation check and the update swap take
// one, tests give them their own.
using PublisherCheck = std::function<Status(const std::filesystem::path& file)>;

// verify_authenticode_publisher bound to a copy of the configuration.
PublisherCheck publisher_check(const BuildConfig& config);

} // namespace tarnwick::config
