#pragma once

// The decisions of the Windows signature check that do not need Windows:
// which provider flags a policy asks WinVerifyTrust for, and whether its
// result and the signer certificate's digest make the file accepted.

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "platform/code_signature.hpp"

namespace tarnwick::platform {

// CERT_E_UNTRUSTEDROOT: a chain that ends in a root the system does not trust.
inline constexpr std::uint32_t untrusted_root_result = 0x800B0109u;

// Accepting an untrusted root: no revocation check, only cached addresses,
// no MD2/MD4 (0x3010). Otherwise the chain's revocation is checked without
// its root, and MD2/MD4 are refused (0x2080).
constexpr std::uint32_t trust_provider_flags(bool accept_untrusted_root) {
  return accept_untrusted_root ? 0x3010u : 0x2080u;
}

// The signature counts for result 0, and for an untrusted root when the
// policy accepts one; then the digest (lower-case SHA-256 text of the
// signer certificate, none when it could not be read) must be pinned.
Status decide_trust(std::uint32_t result, const std::optional<std::string>& signer_digest,
                    const SignaturePolicy& policy);

} // namespace tarnwick::platform
