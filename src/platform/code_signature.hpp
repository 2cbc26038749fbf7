#pragma once

// The publisher check of program files: a valid code signature whose signer
// certificate is one of the build's pinned certificates.

#include <filesystem>

#include "config/build_config.hpp"
#include "core/error.hpp"

namespace tarnwick::platform {

// Whether this build accepts a signer chain that ends in an untrusted root
// (the pin is required either way).
bool accepts_untrusted_root(const config::BuildConfig& config);

// The file passes the install-file rules first; then its signature must
// verify and its signer certificate must match one of the pins.
Status verify_authenticode_publisher(const std::filesystem::path& file, const config::BuildConfig& config);

} // namespace tarnwick::platform
