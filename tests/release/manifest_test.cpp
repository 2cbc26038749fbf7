/*
 * Checks which signed release manifests are accepted and which are refused, from the envelope down
 * to single version strings. The fixture holds one key pair and the table that knows it; its tests
 * sign a good or altered manifest and pass it to verify_manifest. The field rules and the version
 * reader are also called directly, with no envelope or signature involved. Refusals are matched by
 * their German message, so a case that breaks several rules shows which one decided.
 */
#include "release/manifest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/release_builder.hpp"

namespace tarnwick::release {
namespace {

using test_support::KeyPair;
using test_support::sign_envelope;
using test_support::sign_manifest;
using ojson = nlohmann::ordered_json;

// In milliseconds since the Unix epoch, so now + 1000 is one second later.
constexpr std::uint64_t now = 1'767'225'600'000; // 2026-01-01

// Build equals min_build, the lowest value that passes. Tests below depend on sequence 7 and on
// the text "build":40 in the JSON.
test_support::BuiltRelease game_release(const KeyPair& key) {
  test_support::ReleaseRecipe recipe;
  recipe.version = "1.2.3";
  recipe.sequence = 7;
  recipe.build = 40;
  recipe.min_build = 40;
  recipe.files["Driftmarch.exe"] = "game program";
  // Three MiB and 17 bytes: the four blocks that AcceptsAValidRelease counts, the last one holding
  // 17 bytes.
  recipe.files["data/base.pak"] = std::string(3 * 1024 * 1024 + 17, 'x');
  return test_support::build_release(recipe, key);
}

// Sits on the edge of the rules: version equals min_launcher and build equals min_build, so a
// small change to one field is enough to break a rule. The hashes have 64 hex digits but belong to
// no data.
Manifest launcher_manifest() {
  Manifest m;
  m.component = "launcher";
  m.channel = "alpha";
  m.platform = "windows-x64";
  m.version = "0.0.5";
  m.sequence = 3;
  m.build = 1;
  m.min_launcher = "0.0.5";
  m.min_build = 1;
  m.expires_at = now + 1000;
  for (const char* name : {"TarnwickLauncher.exe", "TarnwickUpdate.exe"}) {
    // name[8] is the first letter after "Tarnwick": 'L' gives 64 times a, 'U' gives 64 times b, so
    // the two files differ in hash.
    std::string hash(64, name[8] == 'L' ? 'a' : 'b');
    m.files.push_back(ReleaseFile{name, hash, 10, {Block{hash, 10, 12}}});
  }
  return m;
}

// Comparing the JSON text covers the nested files and blocks and prints both sides on a mismatch.
void expect_same(const Manifest& a, const Manifest& b) {
  EXPECT_EQ(test_support::manifest_json(a), test_support::manifest_json(b));
}

class VerifyManifestTest : public ::testing::Test {
protected:
  KeyPair key = test_support::make_key_pair("release-1");
  KeyTable keys = test_support::key_table(key);

  // Platform and time are fixed here; a test that needs others calls verify_manifest itself. Floor
  // 0 lets sequence 7 pass.
  Result<Manifest> verify(const std::string& envelope, std::string_view channel = "alpha",
                          std::string_view component = "game", std::uint64_t floor = 0) {
    return verify_manifest(envelope, keys, channel, component, "windows-x64", floor, now);
  }
};

TEST_F(VerifyManifestTest, AcceptsAValidRelease) {
  auto built = game_release(key);
  auto r = verify(built.envelope);
  ASSERT_TRUE(r) << r.error().full_text();
  expect_same(*r, built.manifest);
  EXPECT_EQ(r->files.size(), 2u);
  EXPECT_EQ(r->files[1].blocks.size(), 4u);

  Manifest launcher = launcher_manifest();
  // Floor 3 equals the launcher's sequence, which still passes.
  r = verify_manifest(sign_manifest(launcher, key), keys, "alpha", "launcher", "windows-x64", 3, now);
  ASSERT_TRUE(r) << r.error().full_text();
  expect_same(*r, launcher);
}

TEST_F(VerifyManifestTest, EnvelopeErrorsPassUnchanged) {
  // Spaces are no envelope either, so this message shows that the size is tested before the
  // content is read.
  auto r = verify(std::string(max_envelope_bytes + 1, ' '));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "signierte Hülle zu groß");
  KeyPair stranger = test_support::make_key_pair("release-2");
  r = verify(game_release(stranger).envelope);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "unbekannter oder gesperrter Schlüssel");
}

TEST_F(VerifyManifestTest, ReadsBothRecordFormsAndRefusesOthers) {
  auto built = game_release(key);
  ojson object = ojson::parse(built.manifest_json);
  ojson array = ojson::array();
  // The array form has no keys, so a value's position names its field. ordered_json keeps the
  // order of the text; the plain json type would sort the keys and put values in the wrong places.
  for (auto& [k, v] : object.items()) array.push_back(v);

  auto r = verify(sign_envelope(array.dump(), key));
  ASSERT_TRUE(r) << r.error().full_text();
  expect_same(*r, built.manifest);

  // The record has ten fields: this variant adds a key to the object form, the next drops a value
  // from the array form.
  ojson eleventh = object;
  eleventh["notes"] = "";
  ojson nine = array;
  nine.erase(nine.size() - 1);
  ojson negative = object;
  negative["build"] = -1;
  ojson fraction = object;
  // Equal to the right sequence as a number, but dumped as 7.0, which is not an integer in the
  // text.
  fraction["sequence"] = 7.0;
  ojson block_extra = object;
  block_extra["files"][0]["blocks"][0]["level"] = 3;
  std::string repeated = built.manifest_json;
  // Inserted right after the opening brace. Both entries say 40, so only the repetition can be the
  // reason for the refusal.
  repeated.insert(1, "\"build\":40,");
  std::string above_u64 = built.manifest_json;
  above_u64.replace(above_u64.find("\"build\":40"), 10, "\"build\":18446744073709551616");
  std::string exponent = built.manifest_json;
  exponent.replace(exponent.find("\"build\":40"), 10, "\"build\":4e1");
  const std::string cases[] = {
      eleventh.dump(),
      nine.dump(),
      negative.dump(),
      fraction.dump(),
      block_extra.dump(),
      repeated,
      built.manifest_json + "x",
      "[]",
      "{}",
  };
  // Each payload carries a valid signature, so the refusal comes from reading the manifest, not
  // from the envelope. The outer message is shared; the cause below it holds the detail.
  for (const auto& payload : cases) {
    r = verify(sign_envelope(payload, key));
    ASSERT_FALSE(r) << payload.substr(0, 80);
    EXPECT_EQ(r.error().outermost(), "ungültiges Manifest") << payload.substr(0, 80);
    EXPECT_TRUE(r.error().has_cause());
  }
}

TEST_F(VerifyManifestTest, TargetIsCheckedFirstAndExactly) {
  auto built = game_release(key);
  Manifest broken = built.manifest;
  broken.channel = "beta";
  broken.sequence = 0; // other fields broken too: the target test still decides
  broken.files.clear();
  struct Case {
    std::string envelope;
    std::string channel, component;
  } cases[] = {
      {built.envelope, "Alpha", "game"},
      {built.envelope, "alpha ", "game"},
      {built.envelope, "alpha", "launcher"},
      {sign_manifest(broken, key), "alpha", "game"},
  };
  // Neither letter case nor a trailing space is forgiven in the channel. The last case asks for
  // the right target, but the signed manifest itself names another.
  for (const auto& c : cases) {
    auto r = verify(c.envelope, c.channel, c.component);
    ASSERT_FALSE(r) << c.channel;
    EXPECT_EQ(r.error().full_text(),
              "Manifest für einen anderen Kanal, eine andere Komponente oder Plattform");
  }
  auto r = verify_manifest(built.envelope, keys, "alpha", "game", "windows-arm64", 0, now);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "Manifest für einen anderen Kanal, eine andere Komponente oder Plattform");
}

TEST_F(VerifyManifestTest, RefusesADowngradeBelowTheFloor) {
  auto built = game_release(key); // sequence 7
  EXPECT_TRUE(verify(built.envelope, "alpha", "game", 0));
  EXPECT_TRUE(verify(built.envelope, "alpha", "game", 7));
  // The floor is inclusive: 7 passes with sequence 7, and 8 is the first value that refuses it.
  auto r = verify(built.envelope, "alpha", "game", 8);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "unzulässige Rückstufung");
}

TEST_F(VerifyManifestTest, FieldRulesThenFileRules) {
  auto built = game_release(key);
  Manifest expired = built.manifest;
  // A manifest is expired from the very millisecond in expires_at, not one later.
  expired.expires_at = now;
  auto r = verify(sign_manifest(expired, key));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "Manifest ist abgelaufen");

  Manifest bad_files = built.manifest;
  // Only the path is changed, so the field rules pass and the file rules answer.
  bad_files.files[1].path = "data/../base.pak";
  r = verify(sign_manifest(bad_files, key));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "unzulässiger Windows-Pfad");
}

// Calls the field rules without a signature. Where a case breaks two fields, the expected message
// belongs to the rule that runs first.
TEST(ManifestFields, RulesInOrder) {
  Manifest good = launcher_manifest();
  struct Case {
    const char* what;
    std::function<void(Manifest&)> change;
    const char* message; // nullptr: passes
  } cases[] = {
      {"valid launcher", [](Manifest&) {}, nullptr},
      {"channel beta", [](Manifest& m) { m.channel = "beta"; }, nullptr},
      {"channel stable", [](Manifest& m) { m.channel = "stable"; }, nullptr},
      {"channel internal", [](Manifest& m) { m.channel = "internal"; }, nullptr},
      {"channel in capitals", [](Manifest& m) { m.channel = "Alpha"; }, "unbekannter Kanal"},
      {"unknown channel before counters",
       [](Manifest& m) {
         // Sequence 0 alone would give the counter message; the channel is judged before it.
         m.channel = "dev";
         m.sequence = 0;
       },
       "unbekannter Kanal"},
      {"platform", [](Manifest& m) { m.platform = "windows-x86"; }, "unbekannte Plattform"},
      {"sequence 2^53-1", [](Manifest& m) { m.sequence = max_counter; }, nullptr},
      {"sequence 2^53", [](Manifest& m) { m.sequence = max_counter + 1; },
       "ungültiger Zähler oder Zeitstempel"},
      {"sequence 0", [](Manifest& m) { m.sequence = 0; }, "ungültiger Zähler oder Zeitstempel"},
      {"launcher build 0", [](Manifest& m) { m.build = 0; }, "ungültiger Zähler oder Zeitstempel"},
      {"minBuild 2^64-1", [](Manifest& m) { m.min_build = UINT64_MAX; },
       "ungültiger Zähler oder Zeitstempel"},
      {"expiresAt 0", [](Manifest& m) { m.expires_at = 0; }, "ungültiger Zähler oder Zeitstempel"},
      {"expiresAt 2^53", [](Manifest& m) { m.expires_at = max_counter + 1; },
       "ungültiger Zähler oder Zeitstempel"},
      {"expires now", [](Manifest& m) { m.expires_at = now; }, "Manifest ist abgelaufen"},
      {"expired before version test",
       [](Manifest& m) {
         // "x" is no version, yet the expiry message must win.
         m.expires_at = now - 1;
         m.version = "x";
       },
       "Manifest ist abgelaufen"},
      {"bad version", [](Manifest& m) { m.version = "1.2"; }, "Version muss x.y.z entsprechen"},
      {"bad minLauncher", [](Manifest& m) { m.min_launcher = "v0.0.5"; }, "Version muss x.y.z entsprechen"},
      {"version before minLauncher",
       [](Manifest& m) {
         // 33 characters are one above the limit. min_launcher is bad too, but version is judged
         // first.
         m.version = std::string(33, '1');
         m.min_launcher = "x";
       },
       "ungültige Versionslänge"},
      {"launcher below minimum, numeric order",
       [](Manifest& m) {
         // As numbers 5 is below 10; compared as text, "0.0.5" would sort after "0.0.10" and pass.
         m.version = "0.0.5";
         m.min_launcher = "0.0.10";
       },
       "Launcher unter Mindestversion"},
      {"launcher above minimum",
       [](Manifest& m) {
         // The middle number decides before the last: 0.1.0 is above 0.0.10 although 0 is below
         // 10.
         m.version = "0.1.0";
         m.min_launcher = "0.0.10";
       },
       nullptr},
      {"game build equal to minBuild",
       [](Manifest& m) {
         m.component = "game";
         m.build = 5;
         m.min_build = 5;
         // Below min_launcher 0.0.5, which would refuse a launcher; a game is measured by its
         // build, here 5 against 5.
         m.version = "0.0.1";
       },
       nullptr},
      {"game build below minBuild",
       [](Manifest& m) {
         m.component = "game";
         m.build = 4;
         m.min_build = 5;
       },
       "Spielbuild unter Mindestversion"},
      {"game ignores minLauncher order",
       [](Manifest& m) {
         m.component = "game";
         m.version = "0.0.1";
       },
       nullptr},
      {"unknown component", [](Manifest& m) { m.component = "Game"; }, "unbekannte Komponente"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so changes do not add up.
    Manifest m = good;
    c.change(m);
    auto r = check_manifest_fields(m, now);
    if (!c.message) {
      // The streamed part is evaluated only when the expectation fails, so error() is not called
      // on a success.
      EXPECT_TRUE(r) << c.what << ": " << r.error().full_text();
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().outermost(), c.message) << c.what;
    }
  }
  // now 0 switches the expiry test off.
  Manifest m = good;
  m.expires_at = 1;
  EXPECT_TRUE(check_manifest_fields(m, 0));
}

TEST(PlainVersion, ReadsOnlyPlainVersions) {
  struct Good {
    const char* text;
    PlainVersion v;
  } good[] = {
      {"1.2.3", {1, 2, 3}},
      {"0.0.0", {0, 0, 0}},
      {"18446744073709551615.0.10", {UINT64_MAX, 0, 10}},
  };
  for (const auto& c : good) {
    auto r = parse_plain_version(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().full_text();
    EXPECT_EQ(*r, c.v);
  }
  struct Bad {
    std::string text;
    bool has_cause; // the version reader's error below the message
  } bad[] = {
      {"1.2", true},      {"01.2.3", true},        {"v1.2.3", true},
      {"1.2.3 ", true},   {" 1.2.3", true},        {"1.2.3-beta", false},
      {"1.2.3+7", false}, {"1.2.3-rc.1+b", false}, {"-1.2.3", true},
      {"", true},         {"1..3", true},          {"18446744073709551616.0.0", true},
      {"1.2.3.4", true},
  };
  for (const auto& c : bad) {
    auto r = parse_plain_version(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().outermost(), "Version muss x.y.z entsprechen") << c.text;
    // "1.2.3-beta" can be read as a version and is refused for its suffix, so no cause lies below;
    // "1.2" already fails in the reader, whose error becomes the cause.
    EXPECT_EQ(r.error().has_cause(), c.has_cause) << c.text;
  }
  // The length test comes before reading.
  auto r = parse_plain_version("1.2." + std::string(29, '0'));
  // 4 + 29 = 33 bytes. The leading zeros would be refused as well, so the message proves the
  // order.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "ungültige Versionslänge");
  EXPECT_TRUE(parse_plain_version("11111111111.22222222222.33333333")); // 32 bytes

  // Parts compare as numbers, and the first that differs decides: 5 < 10 here, then 0 < 1 in spite
  // of 9 and 99.
  EXPECT_LT((PlainVersion{0, 0, 5}), (PlainVersion{0, 0, 10}));
  EXPECT_LT((PlainVersion{0, 9, 99}), (PlainVersion{1, 0, 0}));
}

} // namespace
} // namespace tarnwick::release
