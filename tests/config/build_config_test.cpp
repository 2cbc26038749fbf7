/*
 * Deployment texts are turned into a BuildConfig here, and the tests check both the parsing and
 * what is derived from the result: the service origins and the scope name. Most tests feed texts
 * of their own to build_config_from_texts or to the parsers for key tables and signer pins, while
 * load_build_config covers the values compiled into the binary. A bad key table has to fail the
 * whole configuration, whereas an empty list of pins still loads.
 */
#include "config/build_config.hpp"

#include "core/json_record.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick::config {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The defaults form a valid deployment, so a test passes just the texts it is about. The final
// true is the flag that comes back as allow_untrusted_root.
DeploymentTexts texts(std::string_view bootstrap = R"({"b":"x"})", std::string_view release = R"({"r":"y"})",
                      std::string_view pins = "") {
  return DeploymentTexts{"prod", "alpha", bootstrap, release, pins, true};
}

TEST(BuildConfig, CompiledInConfigurationLoads) {
  auto config = load_build_config();
  ASSERT_TRUE(config) << config.error().full_text();
  EXPECT_FALSE(config->bootstrap_keys.empty());
  EXPECT_FALSE(config->release_keys.empty());
  // An empty pin list is no loading error, so this line is what notices a build without pins; the
  // loop below would pass over an empty list without checking anything.
  ASSERT_FALSE(config->signer_pins.empty());
  for (const auto& pin : config->signer_pins) EXPECT_EQ(pin.size(), 64u);
  for (const auto& [id, key] : config->bootstrap_keys) EXPECT_EQ(key.size(), 43u) << id;
  for (const auto& [id, key] : config->release_keys) EXPECT_EQ(key.size(), 43u) << id;
  EXPECT_EQ(build_version(), "0.0.5");
  EXPECT_EQ(steam_openid_origin().size(), 26u);
}

TEST(BuildConfig, KeyTablesKeepEveryEntryInKeyIdOrder) {
  // The blanks and the line break around the object are accepted. k2 is written first, so finding
  // k1 at begin() shows order by id and not by position in the text. An empty object is a valid
  // table without keys.
  auto config = build_config_from_texts(texts(R"( {"k2":"b", "k1":"a"} )"
                                              "\n",
                                              R"({})"));
  ASSERT_TRUE(config) << config.error().full_text();
  ASSERT_EQ(config->bootstrap_keys.size(), 2u);
  EXPECT_EQ(config->bootstrap_keys.begin()->first, "k1");
  EXPECT_EQ(config->bootstrap_keys.at("k2"), "b");
  EXPECT_THAT(config->release_keys, IsEmpty());
  EXPECT_EQ(config->environment, "prod");
  EXPECT_EQ(config->channel, "alpha");
  EXPECT_TRUE(config->allow_untrusted_root);
}

TEST(BuildConfig, BadKeyTablesFail) {
  // Covers text after the object, values that are not strings, a top level that is not an object,
  // an unfinished object, a leading byte order mark and an id given twice.
  for (std::string_view bad :
       {R"({"k":"a"} x)", R"({"k":"a"}{})", R"({"k":1})", R"({"k":null})", R"({"k":{}})", R"({"k":["a"]})",
        R"(["a"])", R"("a")", R"({"k":"a")", "", "\xEF\xBB\xBF{}", R"({"k":"a","k":"b"})"}) {
    SCOPED_TRACE(bad);
    auto table = parse_key_table(bad);
    ASSERT_FALSE(table);
    // The reader's error as it stands, with no sentence or prefix above it.
    auto reader = json::read_string_members(bad, [](std::string&&, std::string&&) {});
    ASSERT_FALSE(reader);
    EXPECT_EQ(table.error().full_text(), reader.error().full_text());
    // Either table fails the whole configuration.
    EXPECT_FALSE(build_config_from_texts(texts(bad)));
    // The first call puts the bad text into the bootstrap table, this one into the release table
    // beside a valid bootstrap table.
    EXPECT_FALSE(build_config_from_texts(texts(R"({})", bad)));
  }
}

TEST(BuildConfig, KeyTableRepeatingAPublicKeyFails) {
  // Revoking one id must not leave the key trusted under another.
  const std::string key = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";
  // The ids differ, so the JSON has no repeated member and the reader accepts it. The refusal
  // comes from a comparison of the key values, which has its own sentence.
  const std::string repeated = R"({"a":")" + key + R"(","b":")" + key + R"("})";
  auto table = parse_key_table(repeated);
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error().full_text(), "Schlüsseltabelle nennt einen öffentlichen Schlüssel zweimal");
  EXPECT_FALSE(build_config_from_texts(texts(repeated)));
  EXPECT_FALSE(build_config_from_texts(texts(R"({})", repeated)));
  // Distinct keys stay as they are.
  EXPECT_TRUE(parse_key_table(R"({"a":")" + key + R"(","b":"x"})"));
}

TEST(BuildConfig, SignerPinsSplitAtCommasAndLowerCase) {
  // The empty piece between the two commas is dropped and does not become an empty pin.
  EXPECT_THAT(parse_signer_pins("ABCDEF,,0123ab"), ElementsAre("abcdef", "0123ab"));
  EXPECT_THAT(parse_signer_pins(",abc,"), ElementsAre("abc"));
  // Blanks are kept as part of the pin; nothing is trimmed.
  EXPECT_THAT(parse_signer_pins(" A b"), ElementsAre(" a b"));
  // Lowering touches ASCII letters only: the two bytes of Ä stay as they are while Z becomes z.
  EXPECT_THAT(parse_signer_pins("\xC3\x84Z"), ElementsAre("\xC3\x84z"));
  EXPECT_THAT(parse_signer_pins(""), IsEmpty());
  EXPECT_THAT(parse_signer_pins(",,"), IsEmpty());
  // An empty pin text is no error: such a build loads and trusts no start data.
  auto config = build_config_from_texts(texts(R"({})", R"({})", ""));
  ASSERT_TRUE(config);
  EXPECT_THAT(config->signer_pins, IsEmpty());
}

TEST(BuildConfig, OnlyProdSelectsTheProductionOrigins) {
  const Origins& prod = production_origins();
  const Origins& dev = development_origins();
  BuildConfig config;
  config.environment = "prod";
  EXPECT_EQ(api_base_url(config), prod.api);
  EXPECT_EQ(download_base_url(config), prod.download);
  EXPECT_EQ(web_base_url(config), prod.web);
  EXPECT_EQ(game_base_url(config), prod.game);
  // The name has to match exactly; near misses in case, length or trailing characters select
  // development. The last entry gives its length of 5 explicitly, because a view made from the
  // bare literal would end at the NUL and equal "prod".
  for (std::string_view env :
       std::initializer_list<std::string_view>{"dev", "Prod", "production", "", "prod ", {"prod\0", 5}}) {
    // Copying from the view goes by its length, so the embedded NUL survives into the
    // configuration.
    config.environment = std::string(env);
    EXPECT_EQ(api_base_url(config), dev.api) << env;
    EXPECT_EQ(download_base_url(config), dev.download);
    EXPECT_EQ(web_base_url(config), dev.web);
    EXPECT_EQ(game_base_url(config), dev.game);
  }
}

TEST(BuildConfig, OriginsAreBareAndSecure) {
  for (const Origins* o : {&production_origins(), &development_origins()}) {
    for (std::string_view url : {o->api, o->download, o->web})
      EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_TRUE(o->game.starts_with("wss://")) << o->game;
    for (std::string_view url : {o->api, o->download, o->web, o->game}) {
      // Skips the scheme: in an address with https, "://" is found at 5 and the host starts at 8;
      // with wss it starts at 6.
      std::string_view host = url.substr(url.find("://") + 3);
      EXPECT_FALSE(host.empty()) << url;
      // Callers append paths that start with a slash.
      EXPECT_EQ(host.find_first_of("/?#@"), std::string_view::npos) << url;
    }
  }
  // Guards against both sets naming the same API, which the checks on form above would not notice.
  EXPECT_NE(production_origins().api, development_origins().api);
}

TEST(BuildConfig, ScopeNamesEnvironmentChannelAndPlatform) {
  auto config = load_build_config();
  ASSERT_TRUE(config);
  // The expected text is put together from the loaded values, so it holds for whichever
  // environment was compiled in. The fixed example below pins the order and the separators.
  EXPECT_EQ(build_scope(*config), config->environment + "-" + config->channel + "-windows-x64");
  BuildConfig prod;
  prod.environment = "prod";
  prod.channel = "alpha";
  EXPECT_EQ(build_scope(prod), "prod-alpha-windows-x64");
}

} // namespace
} // namespace tarnwick::config
