/*
 * Signs generated content with a test authority, alters the result in known ways and compares the
 * verdicts. verify_code_signature judges a path or an open file against a SignaturePolicy;
 * verify_authenticode_publisher takes a BuildConfig and reports links, folders and missing files
 * with messages of their own. outcome turns a verdict into text: empty for accepted,
 * signature_message for a bad signature, chain or framing, publisher_message for a signer that
 * matches no pin. The authority is shared by the suite, while files and trust settings belong to
 * one test. trust_test_root has to run before a check, because it decides which roots count as
 * trusted.
 */
#include "platform/code_signature.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "config/publisher.hpp"
#include "platform/open_folder.hpp"
#include "platform/process.hpp"
#include "scoped_env.hpp"
#include "support/signing_authority.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::platform {
namespace {

// The publisher check of the build sits on the platform's signature check;
// most cases go through it, as the installation does.
using config::accepts_untrusted_root;
using config::verify_authenticode_publisher;

constexpr const char* signature_message =
    "Die Windows-Signatur ist ungültig. Bitte reparieren oder das Setup erneut laden.";
constexpr const char* publisher_message = "Der Herausgeber der Datei stimmt nicht mit der Freigabe überein.";

config::BuildConfig make_config(std::string environment, std::string channel, bool allow_untrusted_root,
                                std::vector<std::string> pins) {
  config::BuildConfig config;
  config.environment = std::move(environment);
  config.channel = std::move(channel);
  config.allow_untrusted_root = allow_untrusted_root;
  config.signer_pins = std::move(pins);
  return config;
}

// "" for success, else the outermost message.
std::string outcome(const Status& status) { return status ? "" : status.error().outermost(); }

class CodeSignatureTest : public ::testing::Test {
protected:
  // Made once before the first test and deleted after the last, so root and code signer stay the
  // same across tests. Tests should treat it as shared.
  static void SetUpTestSuite() { authority_ = new test::SigningAuthority(); }
  static void TearDownTestSuite() {
    delete authority_;
    authority_ = nullptr;
  }

  void SetUp() override {
    authority_->write_root_pem(folder_ / "root.pem");
    std::filesystem::create_directories(folder_ / "no-certs");
    // The literal is split because a hex escape takes in all hex digits that follow: "\x7fELF"
    // would read the E as part of the number.
    content_ = "\x7f"
               "ELF program bytes";
    // 31 is odd, so any 256 steps in a row produce all 256 byte values, zero and line breaks
    // included. The content is 18 + 5000 = 5018 bytes long.
    for (int i = 0; i < 5000; ++i) content_ += static_cast<char>(i * 31);
  }

  // Trusts only the test root, or nothing at all.
  void trust_test_root(bool trusted) {
    // emplace destroys the previous setting before it builds the next, so repeated calls in one
    // test do not stack up. none.pem is never written, which leaves OpenSSL without a root from
    // this variable.
    file_env_.emplace("SSL_CERT_FILE",
                      trusted ? (folder_ / "root.pem").string() : (folder_ / "none.pem").string());
    // The empty folder keeps the machine's own certificate folder out of the verdict.
    dir_env_.emplace("SSL_CERT_DIR", (folder_ / "no-certs").string());
  }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto path = folder_ / name;
    test::write_file(path, bytes);
    return path;
  }

  // dev/internal accepts an untrusted root, so with this configuration a refusal does not come
  // from root trust.
  config::BuildConfig pinned_dev() const {
    return make_config("dev", "internal", false, {authority_->code_signer().pin()});
  }
  // prod/beta needs a trusted root, so acceptance here also proves the chain up to the test root.
  config::BuildConfig pinned_strict() const {
    return make_config("prod", "beta", false, {authority_->code_signer().pin()});
  }

  static test::SigningAuthority* authority_;
  test::TempFolder folder_;
  std::string content_;
  std::optional<test::ScopedEnv> file_env_, dir_env_;
};

test::SigningAuthority* CodeSignatureTest::authority_ = nullptr;

TEST_F(CodeSignatureTest, PolicyRowsByRootTrustAndPin) {
  const auto signed_file = write("program.exe", authority_->signed_copy(content_));
  const std::string pin = authority_->code_signer().pin();
  const std::string other_pin(64, 'a');
  struct Row {
    const char* environment;
    const char* channel;
    bool allow_untrusted_root;
    bool accepts_untrusted;
  };
  // dev/internal accepts an untrusted root whatever the flag says, and prod/alpha does so with the
  // flag set. The other pairs refuse even with the flag, including those that differ only in upper
  // and lower case.
  const Row rows[] = {
      {"dev", "internal", false, true},  {"dev", "internal", true, true},
      {"prod", "alpha", true, true},     {"prod", "alpha", false, false},
      {"prod", "beta", true, false},     {"dev", "alpha", true, false},
      {"prod", "internal", true, false}, {"Prod", "alpha", true, false},
      {"dev", "Internal", true, false},  {"", "", true, false},
  };
  for (const auto& row : rows) {
    // The 10 rows run with the root trusted or not and the signer pinned or not, which makes 40
    // checks.
    for (bool trusted : {true, false}) {
      trust_test_root(trusted);
      for (bool pinned : {true, false}) {
        SCOPED_TRACE(std::string(row.environment) + "/" + row.channel +
                     " allow=" + std::to_string(row.allow_untrusted_root) +
                     " trusted=" + std::to_string(trusted) + " pinned=" + std::to_string(pinned));
        // The matching pin is not the first, so every pin is looked at.
        auto config = make_config(row.environment, row.channel, row.allow_untrusted_root,
                                  pinned ? std::vector<std::string>{other_pin, pin} : std::vector{other_pin});
        EXPECT_EQ(accepts_untrusted_root(config), row.accepts_untrusted);
        std::string expected;
        // The signature is judged before the pin. With prod/beta, an untrusted root and no
        // matching pin, both are wrong, and the signature message is the one reported.
        if (!trusted && !row.accepts_untrusted)
          expected = signature_message;
        else if (!pinned)
          expected = publisher_message;
        EXPECT_EQ(outcome(verify_authenticode_publisher(signed_file, config)), expected);
      }
    }
  }
}

TEST_F(CodeSignatureTest, ChangedContentOrSignatureIsRefused) {
  trust_test_root(true);
  const std::string good = authority_->signed_copy(content_);
  // The unchanged copy must pass first; otherwise the refusals below could have some other cause
  // than the changed bit.
  ASSERT_EQ(outcome(verify_authenticode_publisher(write("good.exe", good), pinned_strict())), "");

  const std::size_t block_start = content_.size();
  // The signed copy is content, signature, then 40 bytes of trailer and magic, so this is the
  // position just after the signature.
  const std::size_t der_end = good.size() - 40;
  // The first, middle and last content bytes are 0, 2509 and 5017; the other two positions lie
  // inside the signature, 40 bytes in and at its last byte.
  for (std::size_t position :
       {std::size_t{0}, content_.size() / 2, content_.size() - 1, block_start + 40, der_end - 1}) {
    SCOPED_TRACE(position);
    std::string bad = good;
    // Flipping a bit is sure to change the byte, while writing a fixed value could happen to leave
    // it as it was.
    bad[position] = static_cast<char>(bad[position] ^ 0x01);
    EXPECT_EQ(outcome(verify_authenticode_publisher(write("bad.exe", bad), pinned_strict())),
              signature_message);
  }
}

TEST_F(CodeSignatureTest, SignerCertificateRules) {
  struct Case {
    const char* what;
    test::SignerOptions options;
    bool trusted;
    std::string expected;
  };
  // Starts from the default options and applies one change, so a row differs from a normal signer
  // in a single field.
  auto options = [](auto change) {
    test::SignerOptions o;
    change(o);
    return o;
  };
  // The rows set what is embedded against what is trusted. A missing intermediate fails even under
  // a trusted root, because nothing links the signer to it. A missing root does no harm if the
  // trust store supplies it. The self-signed signer passes here because dev/internal accepts
  // untrusted roots.
  const Case cases[] = {
      {"no code-signing usage", options([](auto& o) { o.code_signing = false; }), true, signature_message},
      {"expired", options([](auto& o) { o.expired = true; }), true, signature_message},
      {"chain cannot be built", options([](auto& o) { o.embed_intermediate = false; }), false,
       signature_message},
      {"intermediate missing, root trusted", options([](auto& o) { o.embed_intermediate = false; }), true,
       signature_message},
      {"root not embedded, untrusted", options([](auto& o) { o.embed_root = false; }), false,
       signature_message},
      {"root not embedded, trusted", options([](auto& o) { o.embed_root = false; }), true, ""},
      {"self-signed signer", options([](auto& o) { o.self_signed = true; }), false, ""},
      // Every certificate of the chain that names usages must allow code signing.
      {"intermediate for servers only", options([](auto& o) { o.intermediate_usage = "serverAuth"; }), true,
       signature_message},
      {"intermediate for code signing", options([](auto& o) { o.intermediate_usage = "codeSigning"; }), true,
       ""},
      {"intermediate for servers and code",
       options([](auto& o) { o.intermediate_usage = "serverAuth,codeSigning"; }), true, ""},
      {"intermediate for any purpose", options([](auto& o) { o.intermediate_usage = "anyExtendedKeyUsage"; }),
       true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    trust_test_root(c.trusted);
    const auto signer = authority_->make_signer(c.options);
    const auto file = write("signer.exe", authority_->signed_copy(content_, signer));
    // Pinned and under the most lenient policy: only the certificate decides.
    auto config = make_config("dev", "internal", false, {signer.pin()});
    EXPECT_EQ(outcome(verify_authenticode_publisher(file, config)), c.expected);
  }
  // A self-signed signer is an untrusted root: refused where that is refused.
  const auto self = authority_->make_signer(options([](auto& o) { o.self_signed = true; }));
  const auto file = write("self.exe", authority_->signed_copy(content_, self));
  // The trust set by the last case still applies, but it covers the test root, which did not issue
  // this certificate. Under prod/beta the signer therefore counts as untrusted, although its pin
  // matches.
  EXPECT_EQ(outcome(verify_authenticode_publisher(file, make_config("prod", "beta", false, {self.pin()}))),
            signature_message);
}

TEST_F(CodeSignatureTest, LyingFramingsAreRefused) {
  trust_test_root(true);
  const std::string block = authority_->signature_block(content_, authority_->code_signer());
  // Cutting off the 40 bytes of trailer and magic leaves the bare signature, which the cases below
  // put together again with framings of their own.
  const std::string der = block.substr(0, block.size() - 40);
  const auto magic = std::string(test::signature_magic);
  auto trailer = [](std::uint32_t length) { return test::signature_trailer(length); };
  std::string wrong_type = trailer(static_cast<std::uint32_t>(der.size()));
  // Byte 2 of the trailer holds the signature type; any value but the one for PKCS#7 must be
  // refused.
  wrong_type[2] = 1;
  std::string nonzero_pad = trailer(static_cast<std::uint32_t>(der.size()));
  // Byte 5 is padding and has to be zero.
  nonzero_pad[5] = 1;

  struct Case {
    const char* what;
    std::string bytes;
  };
  // The length cases aim at the subtraction that finds the start of the signature: with 5018 bytes
  // before the trailer, a claimed 5019 would put it at -1. Where a byte is added to or cut from
  // the signature, the length is adjusted to match, so the framing is consistent and the signature
  // data itself has to be found wrong.
  const Case cases[] = {
      {"unsigned", content_},
      {"empty file", ""},
      {"magic only", magic},
      {"length beyond the file", content_ + trailer(0xffffffffu) + magic},
      {"length one past the file",
       content_ + trailer(static_cast<std::uint32_t>(content_.size() + 1)) + magic},
      {"trailer without signature", content_ + trailer(0) + magic},
      {"not a PKCS#7 trailer", content_ + der + wrong_type + magic},
      {"padding set", content_ + der + nonzero_pad + magic},
      {"extra bytes after the magic", content_ + block + "x"},
      {"extra bytes inside the signature",
       content_ + der + "x" + trailer(static_cast<std::uint32_t>(der.size() + 1)) + magic},
      {"truncated signature", content_ + der.substr(0, der.size() - 1) +
                                  trailer(static_cast<std::uint32_t>(der.size() - 1)) + magic},
      {"signature of other content", content_ + "more" + block},
      {"garbage as signature", content_ + std::string(200, 'g') + trailer(200) + magic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Pin and root policy both fit here, so the framing or the signature alone can cause the
    // refusal.
    EXPECT_EQ(outcome(verify_authenticode_publisher(write("lying.exe", c.bytes), pinned_dev())),
              signature_message);
  }
}

TEST_F(CodeSignatureTest, LinksFoldersAndMissingFilesFailTheFileCheckFirst) {
  trust_test_root(true);
  const auto target = write("real.exe", authority_->signed_copy(content_));
  ASSERT_EQ(outcome(verify_authenticode_publisher(target, pinned_dev())), "");
  std::filesystem::create_symlink(target, folder_ / "link.exe");
  std::filesystem::create_directories(folder_ / "folder.exe");

  // The link leads to the file accepted just above, so the refusal concerns the link and not what
  // it points to.
  EXPECT_EQ(outcome(verify_authenticode_publisher(folder_ / "link.exe", pinned_dev())),
            "Ungültige Verknüpfung in der Installation.");
  EXPECT_EQ(outcome(verify_authenticode_publisher(folder_ / "folder.exe", pinned_dev())),
            "Ungültige Verknüpfung in der Installation.");
  EXPECT_EQ(outcome(verify_authenticode_publisher(folder_ / "missing.exe", pinned_dev())),
            "Eine Datei der Installation fehlt.");
}

TEST_F(CodeSignatureTest, PlatformCheckAloneFollowsNoLinkAndNeedsAPin) {
  trust_test_root(true);
  const auto target = write("real.exe", authority_->signed_copy(content_));
  std::filesystem::create_symlink(target, folder_ / "link.exe");
  const SignaturePolicy pinned{{authority_->code_signer().pin()}, false};
  EXPECT_EQ(outcome(verify_code_signature(target, pinned)), "");
  // The platform check has no separate message for a link; the text about a broken installation
  // comes from the publisher check above it.
  EXPECT_EQ(outcome(verify_code_signature(folder_ / "link.exe", pinned)), signature_message);
  // An empty pin list matches no signer. It must not be taken as a request to skip the comparison.
  EXPECT_EQ(outcome(verify_code_signature(target, SignaturePolicy{{}, true})), publisher_message);
}

// A file still held open is proved by what it holds, whatever its name
// comes to hold.
TEST_F(CodeSignatureTest, HeldFileIsProvedThroughItsHandle) {
  trust_test_root(true);
  const SignaturePolicy pinned{{authority_->code_signer().pin()}, false};
  const std::string signed_bytes = authority_->signed_copy(content_);
  auto folder = OpenFolder::open(folder_.path());
  ASSERT_TRUE(folder) << folder.error().full_text();
  struct Case {
    const char* what;
    std::string held, renamed_over;
    std::string message;
  };
  const Case cases[] = {
      {"signed copy, unsigned file renamed over it", signed_bytes, content_, ""},
      {"unsigned copy, signed file renamed over it", content_, signed_bytes, signature_message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto held = folder->create_temporary_file(".exe");
    ASSERT_TRUE(held) << held.error().full_text();
    ASSERT_TRUE(held->write_all(c.held));
    ASSERT_TRUE(held->sync());
    // The rename gives the name to the other file, while the handle still refers to the one
    // written above. A check that went by path would get both cases the wrong way round.
    std::filesystem::rename(write("other.exe", c.renamed_over), held->path());
    // The write left the file position at the end, so the check has to read from the start
    // whatever that position is.
    EXPECT_EQ(outcome(verify_code_signature(*held, pinned)), c.message);
  }
  // A handle already closed proves nothing.
  auto closed = folder->create_temporary_file(".exe");
  // The file holds validly signed bytes, so a check that fell back to its path would accept it.
  ASSERT_TRUE(closed && closed->write_all(signed_bytes) && closed->close());
  EXPECT_EQ(outcome(verify_code_signature(*closed, pinned)), signature_message);
}

TEST_F(CodeSignatureTest, LargeContentIsReadToItsEnd) {
  trust_test_root(true);
  // Several read buffers long and not a multiple of any of them.
  std::string large(3 * (1 << 20) + 12345, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919) >> 3);
  const std::string good = authority_->signed_copy(large);
  EXPECT_EQ(outcome(verify_authenticode_publisher(write("large.exe", good), pinned_strict())), "");
  std::string bad = good;
  // The content is 3158073 bytes long and the changed byte is the last but one, inside the 12345
  // bytes after the third full MiB. A reader that dropped a partly filled last buffer would miss
  // it.
  bad[large.size() - 2] ^= 0x40;
  EXPECT_EQ(outcome(verify_authenticode_publisher(write("large.exe", bad), pinned_strict())),
            signature_message);
}

TEST_F(CodeSignatureTest, ReleaseTransformSignsOnlyProgramFiles) {
  trust_test_root(true);
  const auto sign = authority_->program_file_signer();
  // The signer goes by the file name: a .pak file comes back byte for byte, although its content
  // is the same as that of the programs below.
  EXPECT_EQ(sign("data/world.pak", content_), content_);
  for (const char* name : {"Driftmarch.exe", "bin/engine.dll"}) {
    const std::string released = sign(name, content_);
    // Without this stop, a signer that returned its input would show up only as a refused
    // signature further down.
    ASSERT_NE(released, content_) << name;
    EXPECT_EQ(outcome(verify_authenticode_publisher(write("released.exe", released), pinned_strict())), "");
  }
}

TEST_F(CodeSignatureTest, EmptyContentCanBeSigned) {
  trust_test_root(true);
  // The file is nothing but a signature block that starts at offset 0. That differs from the empty
  // file among the framing cases, which has no signature and is refused.
  EXPECT_EQ(outcome(verify_authenticode_publisher(write("empty.exe", authority_->signed_copy("")),
                                                  pinned_strict())),
            "");
}

TEST_F(CodeSignatureTest, SignedProgramStillRuns) {
  // The root stays untrusted, so acceptance below rests on prod/alpha with the flag set and on the
  // pin.
  trust_test_root(false);
  const auto program = folder_ / "Driftmarch.exe";
  std::filesystem::copy_file(TARNWICK_TEST_CHILD, program);
  // The signature goes after the program's own bytes. The loader works from the ELF headers and
  // ignores what follows, which the start below confirms.
  authority_->sign_file(program);
  ASSERT_EQ(outcome(verify_authenticode_publisher(
                program, make_config("prod", "alpha", true, {authority_->code_signer().pin()}))),
            "");

  ProcessStart start;
  start.program = program;
  start.arguments = {"exit", "3"};
  auto started = start_process(start);
  ASSERT_TRUE(started) << started.error().full_text();
  // 3 is the number passed as an argument, so it shows that the child ran and received its
  // arguments. A failed wait becomes -1 and cannot match.
  EXPECT_EQ(child_exit_code(started->process).value_or(-1), 3);
}

} // namespace
} // namespace tarnwick::platform
