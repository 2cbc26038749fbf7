/*
 * Exercises the checks that signed start data and signed releases must pass before they are used.
 * The fixture holds the keys and a dev configuration that trusts them; a test typically takes
 * valid data from payload() or game_release(), changes a detail, signs the result again and looks
 * at which sentence comes back. Signing after the change matters, because a broken signature would
 * stop the check before it reached the rule under test. The order of the start data checks is
 * pinned down as well: trust settings, signature, form, environment and origins, expiry, version
 * rules. The time is an argument, so the tests read no clock.
 */
#include "config/trust.hpp"

#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "release/digest.hpp"
#include "support/release_builder.hpp"

namespace tarnwick::config {
namespace {

using nlohmann::ordered_json;
using test_support::KeyPair;

// Releases from the builder must still be valid at this moment and expired at 4102444800000, the
// later time that one release test passes.
constexpr std::uint64_t now = 1'800'000'000'000;

// These sentences are compared as whole strings with the outermost link of an error, so a single
// changed character in the wording fails the tests. Technical detail belongs in the causes below
// that link.
constexpr const char* no_trust =
    "Dieser lokale Build hat keine Freigabeschlüssel. Bitte ein signiertes Setup verwenden.";
constexpr const char* bad_signature =
    "Die Signatur der Startdaten ist ungültig. Bitte das Setup aktualisieren.";
constexpr const char* incomplete = "Die Startdaten sind unvollständig.";
constexpr const char* wrong_environment = "Die Startdaten passen nicht zu dieser Umgebung.";
constexpr const char* expired = "Die Startdaten sind abgelaufen. Bitte die Uhrzeit prüfen.";
constexpr const char* no_version_rules = "Die Versionsvorgaben fehlen.";
constexpr const char* bad_release = "Das Update ist abgelaufen, ungültig oder veraltet.";
constexpr const char* altered =
    "Die Veröffentlichung wurde nachträglich verändert. Bitte den Support kontaktieren.";

// GoogleTest constructs the fixture anew for each test, so a test may change its members without
// affecting the next one.
class Trust : public ::testing::Test {
protected:
  KeyPair bootstrap_key = test_support::make_key_pair("dev-bootstrap-1");
  KeyPair release_key = test_support::make_key_pair("dev-release-1");
  KeyPair other_release_key = test_support::make_key_pair("dev-release-2");
  // Has to stay below the key pairs: members are initialized in the order of their declaration,
  // and this initializer reads the keys through the captured this pointer.
  BuildConfig config = [this] {
    BuildConfig c;
    c.environment = "dev";
    c.channel = "alpha";
    c.bootstrap_keys = test_support::key_table(bootstrap_key);
    // Two release keys, so that one can be revoked while the other stays, and so that a release
    // can be signed again with a different but equally valid key.
    c.release_keys = test_support::key_table({&release_key, &other_release_key});
    c.signer_pins = {std::string(64, 'a')};
    return c;
  }();

  // Valid start data for the configuration above, keys in table order.
  ordered_json payload() const {
    // The order of these entries matters. ordered_json keeps it, and the array form test copies
    // the values by position. steamOpenId and revokedReleaseKeys are left out because start data
    // is valid without them.
    return ordered_json{{"apiUrl", api_base_url(config)},
                        {"webUrl", web_base_url(config)},
                        {"gameUrl", game_base_url(config)},
                        {"downloadUrl", download_base_url(config)},
                        {"environment", config.environment},
                        {"maintenance", false},
                        {"expiresAt", now + 60'000},
                        {"minLauncher", "0.0.5"},
                        {"minBuild", 7},
                        {"protocol", 3},
                        {"rules", 4}};
  }
  // Takes raw text, because some cases, such as a repeated key, cannot be held in a JSON object
  // and have to be spliced together as strings.
  std::string sign(const std::string& text) const { return test_support::sign_envelope(text, bootstrap_key); }
  std::string sign(const ordered_json& json) const { return sign(json.dump()); }

  // Folds success and refusal into one string, so that a single EXPECT_EQ covers both and error()
  // is called only on a failed result.
  static std::string outer(const Result<Bootstrap>& r) { return r ? "accepted" : r.error().outermost(); }

  // Releases that differ only in content share a sequence but not a manifest hash, which the
  // same-sequence test relies on. key is a pointer because a default argument cannot name the
  // non-static member release_key; null selects that key.
  test_support::BuiltRelease game_release(std::uint64_t sequence, const std::string& content = "game",
                                          const KeyPair* key = nullptr) const {
    test_support::ReleaseRecipe recipe;
    recipe.sequence = sequence;
    recipe.files["Driftmarch.exe"] = content;
    return test_support::build_release(recipe, key ? *key : release_key);
  }
};

TEST_F(Trust, MissingTrustRefusesBeforeTheSignatureIsLookedAt) {
  // The envelope is invalid in every call, so verification has to fail either way. What refused
  // decides is which sentence is expected: no_trust when the configuration stops the call, some
  // other one when the call gets past that point.
  auto check = [&](BuildConfig c, bool refused) {
    auto r = verify_bootstrap(c, "not an envelope", now);
    // Inside a lambda a failed ASSERT leaves only the lambda; the test goes on with the next case.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost() == no_trust, refused) << r.error().full_text();
  };
  BuildConfig c = config;
  c.bootstrap_keys.clear();
  check(c, true);
  c = config;
  c.release_keys.clear();
  check(c, true);
  c = config;
  c.signer_pins.clear();
  check(c, true);
  // Wrong lengths of 63, 65 and 0 characters, and 64 characters of which the last is no hex digit.
  for (std::string pin : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                          std::string(63, 'a') + " ", std::string()}) {
    c = config;
    // The malformed pin stands behind a well-formed one, so looking at the first pin alone, or
    // being content with one good pin, would fail here.
    c.signer_pins = {std::string(64, 'b'), pin};
    check(c, true);
  }
  c = config;
  // Upper-case and mixed-case digits are accepted in pins. The second pin has 22 + 22 + 16 + 4 =
  // 64 digits.
  c.signer_pins = {std::string(64, 'F'), "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123"};
  check(c, false);
}

TEST_F(Trust, ValidStartDataIsReturnedWithDefaults) {
  auto r = verify_bootstrap(config, sign(payload()), now);
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(r->api_url, api_base_url(config));
  EXPECT_EQ(r->game_url, game_base_url(config));
  EXPECT_EQ(r->expires_at, now + 60'000);
  EXPECT_EQ(r->min_launcher, "0.0.5");
  EXPECT_EQ(r->min_build, 7u);
  EXPECT_EQ(r->protocol, 3u);
  EXPECT_EQ(r->rules, 4u);
  EXPECT_FALSE(r->maintenance);
  // Neither field is in the payload, so these two lines check the defaults: false and an empty
  // list.
  EXPECT_FALSE(r->steam_open_id);
  EXPECT_TRUE(r->revoked_release_keys.empty());

  auto extended = payload();
  extended["steamOpenId"] = true;
  // Two plain strings in braces become a JSON array. nlohmann builds an object only if each
  // element is itself a pair that starts with a string, as in the motd line below.
  extended["revokedReleaseKeys"] = {"dev-release-2", "gone"};
  // motd is not among the 13 fields of the start data. An unknown key is skipped together with its
  // nested value, so newer start data stays readable.
  extended["motd"] = {{"nested", {1, 2, 3}}};
  extended["maintenance"] = true;
  r = verify_bootstrap(config, sign(extended), now);
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_TRUE(r->steam_open_id);
  EXPECT_TRUE(r->maintenance);
  // The list is returned as sent, in its order and including a name that matches no configured
  // key; without_revoked_release_keys does the matching later.
  EXPECT_THAT(r->revoked_release_keys, ::testing::ElementsAre("dev-release-2", "gone"));
}

TEST_F(Trust, SignatureFailuresKeepTheirCause) {
  // Same key id as the trusted key but a different key pair, so looking up the id succeeds and
  // only the signature itself can give the forgery away.
  KeyPair stranger = test_support::make_key_pair("dev-bootstrap-1");
  const std::string text = payload().dump();
  // After the stranger come an envelope signed by a release key, which has no place in the
  // bootstrap table, an object without any envelope fields, and empty input.
  for (const std::string& bytes :
       {test_support::sign_envelope(text, stranger), test_support::sign_envelope(text, release_key),
        std::string("{}"), std::string()}) {
    auto r = verify_bootstrap(config, bytes, now);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost(), bad_signature);
    EXPECT_TRUE(r.error().has_cause());
  }
}

TEST_F(Trust, MalformedStartDataIsIncomplete) {
  std::vector<std::string> bad;
  const std::string text = payload().dump();
  // Cutting off the closing brace and appending a member turns {...,"rules":4} into
  // {...,"rules":4,"minBuild":7}. The repeated value equals the first one and is refused all the
  // same.
  bad.push_back(text.substr(0, text.size() - 1) + R"(,"minBuild":7})"); // repeated key
  bad.push_back(text.substr(0, text.size() - 1) + R"(,"x":1,"x":2})");  // repeated unknown key
  bad.push_back(text + "x");
  bad.push_back("[" + text + "]");
  // Each key gives two cases, once missing and once null. Null does not count as a value for a
  // required field.
  for (const char* key : {"apiUrl", "maintenance", "expiresAt", "minLauncher", "rules"}) {
    auto p = payload();
    p.erase(key);
    bad.push_back(p.dump());
    p[key] = nullptr;
    bad.push_back(p.dump());
  }
  // Wrong types and ranges. 2^32 is one more than an unsigned 32-bit number can hold and must be
  // refused, not cut down to 0. steamOpenId and revokedReleaseKeys may be absent, but if present
  // they may not be null.
  for (auto [key, value] :
       std::initializer_list<std::pair<const char*, ordered_json>>{{"maintenance", 1},
                                                                   {"expiresAt", -1},
                                                                   {"expiresAt", 1.5},
                                                                   {"minBuild", "7"},
                                                                   {"protocol", std::uint64_t{1} << 32},
                                                                   {"rules", std::uint64_t{1} << 40},
                                                                   {"steamOpenId", nullptr},
                                                                   {"steamOpenId", "yes"},
                                                                   {"revokedReleaseKeys", {1}},
                                                                   {"revokedReleaseKeys", nullptr},
                                                                   {"environment", ordered_json::array()}}) {
    auto p = payload();
    p[key] = value;
    bad.push_back(p.dump());
  }
  for (const auto& text_case : bad) {
    // Signed with the trusted key, so that the refusal comes from reading the text and not from
    // the signature.
    auto r = verify_bootstrap(config, sign(text_case), now);
    EXPECT_EQ(outer(r), incomplete) << text_case;
    // EXPECT_EQ does not end the test, so error() must be guarded in case a text was wrongly
    // accepted.
    if (!r) {
      EXPECT_TRUE(r.error().has_cause());
    }
  }
}

TEST_F(Trust, ArrayFormHoldsTheValuesInFieldOrder) {
  ordered_json values = ordered_json::array();
  const ordered_json object = payload();
  // Yields the 11 values of payload() in insertion order. steamOpenId and revokedReleaseKeys
  // follow as values 12 and 13.
  for (const auto& [key, value] : object.items()) values.push_back(value);
  values.push_back(true);
  // The braces push an array holding one string, not the string itself.
  values.push_back({"dev-release-1"});
  auto r = verify_bootstrap(config, sign(values), now);
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_TRUE(r->steam_open_id);
  EXPECT_THAT(r->revoked_release_keys, ::testing::ElementsAre("dev-release-1"));

  ordered_json short_form = values;
  // 13 - 3 = 10 values remain, so besides the two fields that may be absent in an object, the
  // required rules value is missing too.
  for (int i = 0; i < 3; ++i) short_form.erase(short_form.size() - 1);
  // Called directly, without signature or configuration, so the reader's own message can be
  // checked. The number 13 in it changes with each field added to the start data.
  auto s = parse_bootstrap(short_form.dump());
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().full_text(), ::testing::HasSubstr("struct Bootstrap with 13 elements"));
  ordered_json long_form = values;
  // The fourteenth value has no field and is refused, whereas an object may carry unknown keys.
  long_form.push_back(1);
  EXPECT_FALSE(parse_bootstrap(long_form.dump()));
}

TEST_F(Trust, EnvironmentAndOriginsMustMatchExactly) {
  // The comparison is by exact text: different case, a trailing slash or an empty string is a
  // mismatch. The gameUrl case holds a proper origin of the same configuration, but in the wrong
  // field.
  for (auto [key, value] :
       std::initializer_list<std::pair<const char*, std::string>>{{"environment", "prod"},
                                                                  {"environment", "Dev"},
                                                                  {"apiUrl", api_base_url(config) + "/"},
                                                                  {"webUrl", web_base_url(config) + "/"},
                                                                  {"gameUrl", api_base_url(config)},
                                                                  {"downloadUrl", ""}}) {
    auto p = payload();
    p[key] = value;
    EXPECT_EQ(outer(verify_bootstrap(config, sign(p), now)), wrong_environment) << key << " " << value;
  }
  // The origins follow the build's environment: a prod build wants the prod origins.
  BuildConfig prod = config;
  // payload() still builds from the dev configuration, so its origins remain the dev ones.
  // Changing the environment alone is therefore refused until the four origins are replaced as
  // well.
  prod.environment = "prod";
  auto p = payload();
  p["environment"] = "prod";
  EXPECT_EQ(outer(verify_bootstrap(prod, sign(p), now)), wrong_environment);
  p["apiUrl"] = api_base_url(prod);
  p["webUrl"] = web_base_url(prod);
  p["gameUrl"] = game_base_url(prod);
  p["downloadUrl"] = download_base_url(prod);
  EXPECT_EQ(outer(verify_bootstrap(prod, sign(p), now)), "accepted");
}

TEST_F(Trust, ExpiryAndVersionRulesComeLastInThatOrder) {
  auto p = payload();
  // The data is already expired at the exact moment of expiresAt; one unit earlier it is still
  // accepted. The changes to p add up from here on, so that two or three rules are broken at once
  // and the sentence shows which is checked first.
  p["expiresAt"] = now;
  EXPECT_EQ(outer(verify_bootstrap(config, sign(p), now)), expired);
  EXPECT_EQ(outer(verify_bootstrap(config, sign(p), now - 1)), "accepted");
  p["minBuild"] = 0; // expiry is checked first
  EXPECT_EQ(outer(verify_bootstrap(config, sign(p), now)), expired);
  p["environment"] = "qa"; // and the environment before it
  EXPECT_EQ(outer(verify_bootstrap(config, sign(p), now)), wrong_environment);

  // Zero is a valid number to the reader but not a usable minimum, so it gets the sentence for
  // missing version rules, not the one for incomplete data. The launcher version needs three
  // numeric parts without leading zeros.
  for (auto [key, value] :
       std::initializer_list<std::pair<const char*, ordered_json>>{{"minBuild", 0},
                                                                   {"protocol", 0},
                                                                   {"rules", 0},
                                                                   {"minLauncher", "x"},
                                                                   {"minLauncher", "1.0"},
                                                                   {"minLauncher", ""},
                                                                   {"minLauncher", "01.0.0"}}) {
    auto q = payload();
    q[key] = value;
    EXPECT_EQ(outer(verify_bootstrap(config, sign(q), now)), no_version_rules) << key << " " << value;
  }
  auto q = payload();
  // Pre-release and build suffixes are part of a valid version.
  q["minLauncher"] = "0.0.5-beta.1+build.7";
  EXPECT_EQ(outer(verify_bootstrap(config, sign(q), now)), "accepted");
}

TEST_F(Trust, RevokedKeysLeaveOnlyTheCopy) {
  Bootstrap b;
  // A name without a matching key is ignored, and DEV-RELEASE-1 does not remove dev-release-1,
  // because key ids are compared with regard to case.
  b.revoked_release_keys = {"dev-release-2", "not-there", "DEV-RELEASE-1"};
  BuildConfig copy = without_revoked_release_keys(b, config);
  EXPECT_EQ(copy.release_keys.size(), 1u);
  EXPECT_TRUE(copy.release_keys.contains("dev-release-1"));
  EXPECT_EQ(config.release_keys.size(), 2u);
  EXPECT_EQ(copy.bootstrap_keys, config.bootstrap_keys);
  EXPECT_EQ(copy.signer_pins, config.signer_pins);

  // A release signed with a revoked key no longer verifies under the copy.
  auto built = game_release(1, "game", &other_release_key);
  // Control case: the unchanged configuration accepts the envelope, so the refusal below can only
  // come from the removed key.
  EXPECT_TRUE(verify_release(config, built.envelope, false, {}, now));
  auto r = verify_release(copy, built.envelope, false, {}, now);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), bad_release);
}

TEST_F(Trust, ReleaseIsCheckedForChannelComponentAndFloor) {
  auto built = game_release(5);
  auto r = verify_release(config, built.envelope, false, {}, now);
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(r->sequence, 5u);

  // Wrong component, wrong channel, below the floor, expired: all one sentence with a cause.
  BuildConfig beta = config;
  beta.channel = "beta";
  const std::string hash = release::sha256_hex(built.manifest_json);
  // The third argument asks for a launcher release when true, and the fourth is the floor. With a
  // floor of 6, sequence 5 is too old whatever the hash says.
  for (auto result : {verify_release(config, built.envelope, true, {}, now),
                      verify_release(beta, built.envelope, false, {}, now),
                      verify_release(config, built.envelope, false, {6, "x"}, now),
                      verify_release(config, built.envelope, false, {}, 4102444800000)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().outermost(), bad_release);
    EXPECT_TRUE(result.error().has_cause());
  }
  // now 0: no expiry test.
  EXPECT_TRUE(verify_release(config, built.envelope, false, {}, 0));
  // A higher sequence than the floor needs no comparison.
  EXPECT_TRUE(verify_release(config, built.envelope, false, {4, "anything"}, now));
}

TEST_F(Trust, SameSequenceMustBeTheSameRelease) {
  auto built = game_release(5);
  // The floor holds the sequence and the SHA-256 of the manifest text, which is what a later
  // verify_release needs to recognise the same release.
  auto floor = verify_signed_payload(config, built.envelope, built.manifest);
  ASSERT_TRUE(floor) << floor.error().full_text();
  EXPECT_EQ(floor->sequence, 5u);
  EXPECT_EQ(floor->payload_hash, release::sha256_hex(built.manifest_json));

  // An equal sequence passes as long as the hash matches, so the release already known can be
  // verified again.
  EXPECT_TRUE(verify_release(config, built.envelope, false, *floor, now));
  // Re-signed with valid keys but different content under the same sequence.
  for (const KeyPair* key : {&release_key, &other_release_key}) {
    // The signature is valid both times, so only the hash in the floor reveals the change. This
    // gets its own sentence, not the one for an outdated release.
    auto changed = game_release(5, "other game", key);
    auto r = verify_release(config, changed.envelope, false, *floor, now);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost(), altered);
  }
  // Upper-case digits are not the same text.
  release::Floor upper = *floor;
  // The cast to unsigned char is required, since std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : upper.payload_hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(verify_release(config, built.envelope, false, upper, now));

  EXPECT_FALSE(verify_signed_payload(config, "{}", built.manifest));
}

TEST_F(Trust, LauncherReleaseHoldsItsTwoProgramFiles) {
  test_support::ReleaseRecipe recipe;
  recipe.component = "launcher";
  recipe.version = "0.0.6";
  recipe.files["TarnwickLauncher.exe"] = "launcher";
  recipe.files["TarnwickUpdate.exe"] = "update";
  auto built = test_support::build_release(recipe, release_key);
  auto r = verify_release(config, built.envelope, true, {}, now);
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(r->files.size(), 2u);
  // The same envelope is refused when a game release is asked for; the component has to match in
  // both directions.
  EXPECT_FALSE(verify_release(config, built.envelope, false, {}, now));

  // The recipe keeps its earlier entries, so this release has the two expected programs plus one
  // file too many. Its signature is valid, and the file list alone causes the refusal.
  recipe.files["extra.dll"] = "extra";
  auto three = test_support::build_release(recipe, release_key);
  auto refused = verify_release(config, three.envelope, true, {}, now);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outermost(), bad_release);
}

TEST_F(Trust, VersionFloorOfTheStartData) {
  Bootstrap b;
  b.min_build = 10;
  b.min_launcher = "0.0.5";
  release::Manifest m;
  m.build = 10;
  m.min_launcher = "0.0.5";
  // Both values equal their minimum, which is enough.
  EXPECT_TRUE(check_version_floor(b, m));
  m.build = 9;
  auto low = check_version_floor(b, m);
  ASSERT_FALSE(low);
  EXPECT_EQ(low.error().outermost(), "Für diese Spielversion gibt es noch kein passendes Update.");
  // 11 satisfies the minimum build of 10, so the check moves on to the launcher version, where
  // 0.0.6 is too new.
  m.build = 11;
  m.min_launcher = "0.0.6";
  auto old = check_version_floor(b, m);
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().outermost(), "Bitte zuerst den Launcher aktualisieren.");
  // An unreadable version must not end in the advice to update the launcher, so it has to produce
  // a different sentence.
  m.min_launcher = "nope";
  auto bad = check_version_floor(b, m);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().outermost(), "Bitte zuerst den Launcher aktualisieren.");
}

TEST_F(Trust, LauncherVersionAgainstBothMinimums) {
  // The rows below are written for this version. After a version change the test stops here, and
  // the expected values have to be worked out again.
  ASSERT_EQ(build_version(), "0.0.5");
  struct Case {
    const char* start_data_minimum;
    const char* required;
    std::optional<bool> allowed; // nullopt: the parser's error
  };
  // The start data minimum is checked first: with 0.0.6 the answer is already false, and the
  // unreadable second version is never an error. 0.0.5-rc.2 sorts below 0.0.5 and is met, whereas
  // 0.0.5+build.2 sorts above it, so build suffixes count. Parts compare as numbers: 10 is more
  // than 5, although "0.0.10" sorts before "0.0.5" as text.
  for (const Case& c : std::initializer_list<Case>{{"0.0.5", "0.0.5", true},
                                                   {"0.0.5", "0.0.6", false},
                                                   {"0.0.4", "0.0.4", true},
                                                   {"0.0.6", "not a version", false},
                                                   {"0.0.5-rc.1", "0.0.5-rc.2", true},
                                                   {"0.0.5+build.2", "0.0.5", false},
                                                   {"0.0.5", "0.0.10", false},
                                                   {"0.0.5", "not a version", std::nullopt},
                                                   {"bad", "0.0.1", std::nullopt}}) {
    Bootstrap b;
    b.min_launcher = c.start_data_minimum;
    auto r = launcher_version_allowed(b, c.required);
    if (c.allowed) {
      ASSERT_TRUE(r) << c.start_data_minimum << " " << c.required << ": " << r.error().full_text();
      // A refusal is a successful result holding false; only a version that cannot be parsed gives
      // an error. Testing r alone would mix the two up.
      EXPECT_EQ(*r, *c.allowed) << c.start_data_minimum << " " << c.required;
    } else {
      EXPECT_FALSE(r) << c.start_data_minimum << " " << c.required;
    }
  }
}

} // namespace
} // namespace tarnwick::config
