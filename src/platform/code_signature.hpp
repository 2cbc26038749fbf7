#pragma once

// The code signature of program files: a valid signature whose signer
// certificate is one of the pinned certificates.

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "platform/new_file.hpp"

namespace tarnwick::platform {

struct SignaturePolicy {
  // SHA-256 texts (lower case) of the accepted signer certificates; the pin
  // applies to trusted chains as well.
  std::vector<std::string> signer_pins;
  // Whether a signer chain that ends in an untrusted root is accepted.
  bool accept_untrusted_root = false;
};

// The file's signature must verify over its content and its signer
// certificate must allow code signing and match one of the pins. A link
// is not followed and a file that is not plain is refused.
Status verify_code_signature(const std::filesystem::path& file, const SignaturePolicy& policy);

// The same for a file still held open, read through that handle: whatever
// its name or the folders on its path come to point at meanwhile, the
// bytes proved are the bytes of this file.
Status verify_code_signature(const NewFile& file, const SignaturePolicy& policy);

} // namespace tarnwick::platform
