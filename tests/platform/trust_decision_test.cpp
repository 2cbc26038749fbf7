/*
 * Checks the trust decision as plain logic, with result codes passed in as numbers, so no signed
 * file is needed. The result code is judged first, and only an accepted one goes on to the
 * comparison of the signer's digest with the pins.
 */
#include "platform/trust_decision.hpp"

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

constexpr const char* signature_invalid =
    "Die Windows-Signatur ist ungültig. Bitte reparieren oder das Setup erneut laden.";
constexpr const char* publisher_mismatch = "Der Herausgeber der Datei stimmt nicht mit der Freigabe überein.";
// As long as a SHA-256 digest in hex. Lower case matters: the same digit in upper case is refused
// below.
const std::string pin(64, 'a');

TEST(TrustDecision, ProviderFlagsFollowTheUntrustedRootRule) {
  // Both values share 0x2000. Accepting an untrusted root adds 0x1010, refusing it adds 0x0080.
  EXPECT_EQ(trust_provider_flags(true), 0x3010u);
  EXPECT_EQ(trust_provider_flags(false), 0x2080u);
}

TEST(TrustDecision, ResultAndPinGiveTheVerdict) {
  // Where both checks would fail, the expected message shows which came first: 0x800B0100 without
  // a digest gives the signature message, not the publisher's.
  struct Case {
    std::uint32_t result;
    bool accept_untrusted_root;
    std::optional<std::string> digest;
    const char* message; // null: accepted
  } cases[] = {
      {0, false, pin, nullptr},
      {0, true, pin, nullptr},
      {untrusted_root_result, true, pin, nullptr},
      {untrusted_root_result, false, pin, signature_invalid},
      // No signature, a bad digest, an expired signer, a revoked one.
      {0x800B0100, true, pin, signature_invalid},
      {0x80096010, true, pin, signature_invalid},
      {0x800B0101, true, pin, signature_invalid},
      {0x800B010C, true, pin, signature_invalid},
      // A refused signature is refused whatever its signer.
      {0x800B0100, true, std::nullopt, signature_invalid},
      // The pin applies to trusted chains as well; no certificate is no pin.
      {0, false, std::string(64, 'b'), publisher_mismatch},
      {0, false, std::string(64, 'A'), publisher_mismatch},
      {untrusted_root_result, true, std::nullopt, publisher_mismatch},
  };
  for (const Case& c : cases) {
    SignaturePolicy policy{{pin}, c.accept_untrusted_root};
    const Status verdict = decide_trust(c.result, c.digest, policy);
    if (c.message == nullptr) {
      EXPECT_TRUE(verdict) << std::hex << c.result << " " << verdict.error().full_text();
    } else {
      ASSERT_FALSE(verdict) << std::hex << c.result;
      EXPECT_EQ(verdict.error().outermost(), c.message) << std::hex << c.result;
      // The refusal carries no operating-system error, so callers have only the sentence to go by.
      EXPECT_EQ(verdict.error().find_system(), nullptr);
    }
  }
}

} // namespace
} // namespace tarnwick::platform
