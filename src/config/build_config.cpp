/*
 * Turns the compiled-in deployment texts into a BuildConfig and derives the service origins and
 * the build's scope name from it. load_build_config hands the deployment constants to
 * build_config_from_texts, which parses the key tables and pins and copies the rest. The base-URL
 * functions depend on the environment name alone and choose between two constant sets of origins.
 * No state changes between calls, so their order does not matter.
 */
#include "config/build_config.hpp"

#include <optional>
#include <set>

#include "config/deployment_values.hpp"
#include "core/ascii.hpp"
#include "core/json_record.hpp"

namespace tarnwick::config {

namespace {

// The values are assigned by position, so they must keep the member order of Origins: api,
// download, web, game.
constexpr Origins production{deployment::prod_api_url, deployment::prod_download_url,
                             deployment::prod_web_url, deployment::prod_game_url};
constexpr Origins development{deployment::dev_api_url, deployment::dev_download_url, deployment::dev_web_url,
                              deployment::dev_game_url};

} // namespace

std::string_view build_version() { return deployment::version; }

std::string_view steam_openid_origin() { return deployment::steam_openid_origin; }

Result<release::KeyTable> parse_key_table(std::string_view json_text) {
  // Two entries for one key id would leave it open which key is trusted;
  // the reader refuses a repeated name.
  release::KeyTable table;
  // emplace keeps an entry that is already there, so it would drop a second key without an error
  // if the reader let one through.
  auto read = json::read_string_members(
      json_text, [&](std::string&& id, std::string&& key) { table.emplace(std::move(id), std::move(key)); });
  if (!read) return fail(std::move(read).error());
  // One key under two ids would stay trusted when one of them is revoked. Key
  // texts decode strictly, so equal keys have equal texts.
  std::set<std::string_view> keys;
  // The set holds views into the table's strings, so the table must not change while the set is in
  // use.
  for (const auto& [id, key] : table)
    if (!keys.insert(key).second) return fail("Schlüsseltabelle nennt einen öffentlichen Schlüssel zweimal");
  return table;
}

std::vector<std::string> parse_signer_pins(std::string_view text) {
  std::vector<std::string> pins;
  std::size_t start = 0;
  // The bound includes the size so that the last piece, which sets start to size + 1, ends the
  // loop. "A1,,b2" gives "a1" and "b2"; the empty piece at 3 is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      // Blanks around a piece stay in it, and the pin test in trust.cpp then rejects the whole set
      // of pins.
      pins.push_back(ascii_lower(text.substr(start, end - start)));
    }
    start = end + 1;
  }
  return pins;
}

Result<BuildConfig> build_config_from_texts(const DeploymentTexts& texts) {
  BuildConfig config;
  config.bootstrap_keys = TRY(parse_key_table(texts.bootstrap_keys));
  config.release_keys = TRY(parse_key_table(texts.release_keys));
  config.signer_pins = parse_signer_pins(texts.signer_pins);
  config.environment = std::string(texts.environment);
  config.channel = std::string(texts.channel);
  config.allow_untrusted_root = texts.allow_untrusted_root;
  return config;
}

Result<BuildConfig> load_build_config() {
  return build_config_from_texts(DeploymentTexts{deployment::environment, deployment::channel,
                                                 deployment::bootstrap_keys, deployment::release_keys,
                                                 deployment::signer_pins, deployment::allow_untrusted_root});
}

const Origins& production_origins() { return production; }
const Origins& development_origins() { return development; }

const Origins& origins_for(std::string_view environment) {
  return environment == "prod" ? production : development;
}

std::string api_base_url(const BuildConfig& config) {
  return std::string(origins_for(config.environment).api);
}
std::string download_base_url(const BuildConfig& config) {
  return std::string(origins_for(config.environment).download);
}
std::string web_base_url(const BuildConfig& config) {
  return std::string(origins_for(config.environment).web);
}
std::string game_base_url(const BuildConfig& config) {
  return std::string(origins_for(config.environment).game);
}

std::string build_scope(const BuildConfig& config) {
  // For "prod" and "alpha" this is "prod-alpha-windows-x64". Stored data is found by this name, so
  // a changed format would no longer match existing installations.
  return config.environment + "-" + config.channel + "-" + std::string(platform_id);
}

} // namespace tarnwick::config
