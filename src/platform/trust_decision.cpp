/*
 * Turns a signature check's result and the signer's digest into acceptance or an error for the
 * user, with the result judged before the pin.
 */
#include "platform/trust_decision.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tarnwick::platform {

Status decide_trust(std::uint32_t result, const std::optional<std::string>& signer_digest,
                    const SignaturePolicy& policy) {
  // Result 0x800B0109 passes only with accept_untrusted_root; any other nonzero result fails under
  // every policy.
  const bool counts = result == 0 || (result == untrusted_root_result && policy.accept_untrusted_root);
  if (!counts)
    return fail(
        Error::msg(fmt::format("WinVerifyTrust: 0x{:08x}", result))
            .context("Die Windows-Signatur ist ungültig. Bitte reparieren oder das Setup erneut laden."));
  // The pin applies to trusted chains as well.
  if (!signer_digest || std::find(policy.signer_pins.begin(), policy.signer_pins.end(), *signer_digest) ==
                            policy.signer_pins.end())
    return fail("Der Herausgeber der Datei stimmt nicht mit der Freigabe überein.");
  return {};
}

} // namespace tarnwick::platform
