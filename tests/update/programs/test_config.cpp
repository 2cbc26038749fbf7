/*
 * Carries a build configuration through environment variables: one function turns a configuration
 * into entries for a child process, the other reads them back inside that child. Both must agree
 * on variable names and text forms.
 */
#include "update/programs/test_config.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace tarnwick::test {
namespace {

// An unset variable and one set to nothing both come back as an empty string.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string key_table_text(const release::KeyTable& table) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [id, key] : table) object[id] = key;
  return object.dump();
}

} // namespace

Result<config::BuildConfig> load_test_build_config() {
  const std::string environment = variable("TARNWICK_TEST_ENVIRONMENT");
  const std::string channel = variable("TARNWICK_TEST_CHANNEL");
  const std::string bootstrap_keys = variable("TARNWICK_TEST_BOOTSTRAP_KEYS");
  const std::string release_keys = variable("TARNWICK_TEST_RELEASE_KEYS");
  const std::string pins = variable("TARNWICK_TEST_PINS");
  config::DeploymentTexts texts;
  texts.environment = environment;
  texts.channel = channel;
  // An empty JSON object stands for no keys. The view borrows the local string, which must
  // therefore outlive the call below.
  texts.bootstrap_keys = bootstrap_keys.empty() ? std::string_view("{}") : std::string_view(bootstrap_keys);
  texts.release_keys = release_keys.empty() ? std::string_view("{}") : std::string_view(release_keys);
  texts.signer_pins = pins;
  // Only exactly "1" switches this on; unset or "true" leaves it off.
  texts.allow_untrusted_root = variable("TARNWICK_TEST_UNTRUSTED_ROOT") == "1";
  return config::build_config_from_texts(texts);
}

std::vector<std::string> test_build_config_environment(const config::BuildConfig& config) {
  std::string pins;
  // The comma goes before every pin but the first: "a" and "b" give "a,b", no pins give an empty
  // text.
  for (const std::string& pin : config.signer_pins) pins += (pins.empty() ? "" : ",") + pin;
  return {
      "TARNWICK_TEST_ENVIRONMENT=" + config.environment,
      "TARNWICK_TEST_CHANNEL=" + config.channel,
      "TARNWICK_TEST_BOOTSTRAP_KEYS=" + key_table_text(config.bootstrap_keys),
      "TARNWICK_TEST_RELEASE_KEYS=" + key_table_text(config.release_keys),
      "TARNWICK_TEST_PINS=" + pins,
      std::string("TARNWICK_TEST_UNTRUSTED_ROOT=") + (config.allow_untrusted_root ? "1" : "0"),
  };
}

// Text that doesn't start with a number gives 0, not the fallback.
long long test_time_limit_ms(const char* name, long long fallback) {
  const std::string value = variable(name);
  if (value.empty()) return fallback;
  return std::atoll(value.c_str());
}

} // namespace tarnwick::test
