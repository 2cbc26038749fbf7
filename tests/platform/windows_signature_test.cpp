// Authenticode under wine. Wine's WinVerifyTrust returns 0 for an untrusted
// root, a missing root, a wrong key usage and an expired signer, so only
// what it does check is tested here: an unsigned file, a changed file and a
// signer that is not pinned. The untrusted-root rules and the provider
// flags are decided by pure functions, tested on every system
// (trust_decision_test.cpp); refusing an untrusted root is Windows-only.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "config/publisher.hpp"
#include "platform/code_signature.hpp"
#include "platform/open_folder.hpp"
#include "support/signing_authority.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* signature_message =
    "Die Windows-Signatur ist ungültig. Bitte reparieren oder das Setup erneut laden.";
constexpr const char* publisher_message = "Der Herausgeber der Datei stimmt nicht mit der Freigabe überein.";
const fs::path signing_dir = TARNWICK_SIGNING_DIR;

class WindowsSignature : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"signed.exe", "other.exe", "unsigned.exe"})
      fs::copy_file(signing_dir / name, tmp_ / name);
    // One byte of the signed program's code changed after signing.
    std::string bytes = test::read_file(tmp_ / "signed.exe");
    bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x55);
    test::write_file(tmp_ / "changed.exe", bytes);
    config_.environment = "prod";
    config_.channel = "alpha";
    config_.allow_untrusted_root = true;
    config_.signer_pins = {test::certificate_pin(signing_dir / "signer.pem")};
    ASSERT_EQ(config_.signer_pins[0].size(), 64u);
  }

  std::string verdict(const fs::path& file) {
    auto checked = config::verify_authenticode_publisher(file, config_);
    return checked ? std::string("accepted") : checked.error().outermost();
  }

  test::TempFolder tmp_;
  config::BuildConfig config_;
};

TEST_F(WindowsSignature, PinnedSignerAcceptedOthersRefused) {
  EXPECT_EQ(verdict(tmp_ / "signed.exe"), "accepted");
  EXPECT_EQ(verdict(tmp_ / "other.exe"), publisher_message);
  EXPECT_EQ(verdict(tmp_ / "unsigned.exe"), signature_message);
  EXPECT_EQ(verdict(tmp_ / "changed.exe"), signature_message);
  // The install-file rules come before any signature work.
  fs::create_directory(tmp_ / "folder.exe");
  EXPECT_EQ(verdict(tmp_ / "folder.exe"), "Ungültige Verknüpfung in der Installation.");

  // The pin applies whatever the chain: no pins, no accepted file.
  config_.signer_pins.clear();
  EXPECT_EQ(verdict(tmp_ / "signed.exe"), publisher_message);
}

TEST_F(WindowsSignature, HeldFileIsProvedThroughItsHandle) {
  auto folder = OpenFolder::open(tmp_.path());
  ASSERT_TRUE(folder) << folder.error().full_text();
  const SignaturePolicy policy = config::signature_policy(config_);
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {{"signed.exe", ""},
                        {"other.exe", publisher_message},
                        {"changed.exe", signature_message},
                        {"unsigned.exe", signature_message}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto held = folder->create_temporary_file(".exe");
    ASSERT_TRUE(held) << held.error().full_text();
    ASSERT_TRUE(held->write_all(test::read_file(tmp_ / c.source)));
    ASSERT_TRUE(held->sync());
    auto checked = verify_code_signature(*held, policy);
    EXPECT_EQ(checked ? std::string() : checked.error().outermost(), c.message);
    if (!checked) {
      EXPECT_EQ(checked.error().find_system(), nullptr);
    }
  }
  // A handle already closed proves nothing.
  auto closed = folder->create_temporary_file(".exe");
  ASSERT_TRUE(closed && closed->write_all(test::read_file(tmp_ / "signed.exe")) && closed->close());
  auto refused = verify_code_signature(*closed, policy);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outermost(), signature_message);
}

// The test authority signs at test time what the other Windows tests
// install and start; its signatures must be proved the way a signing
// tool's are, trailing data included.
TEST_F(WindowsSignature, TheTestAuthoritysSignaturesAreProvedLikeASigningTools) {
  const test::SigningAuthority authority;
  const test::Signer other = authority.make_signer({});
  config_.signer_pins = {authority.code_signer().pin()};
  const std::string data(300000, 'x');
  const std::string program = test::read_file(signing_dir / "unsigned.exe");
  test::write_file(tmp_ / "data.exe", authority.signed_copy(data));
  test::write_file(tmp_ / "program.exe", authority.signed_copy(program));
  test::write_file(tmp_ / "other-signer.exe", authority.signed_copy(data, other));
  std::string changed = authority.signed_copy(data);
  changed[changed.size() / 2] = 'y';
  test::write_file(tmp_ / "changed-data.exe", changed);

  EXPECT_EQ(verdict(tmp_ / "data.exe"), "accepted");
  EXPECT_EQ(verdict(tmp_ / "program.exe"), "accepted");
  EXPECT_EQ(verdict(tmp_ / "other-signer.exe"), publisher_message);
  EXPECT_EQ(verdict(tmp_ / "changed-data.exe"), signature_message);
}

} // namespace
} // namespace tarnwick::platform
