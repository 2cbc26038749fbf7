#include "config/build_config.hpp"

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/deployment_values.hpp"

namespace tarnwick::config {

namespace {

// Reads exactly one JSON object whose members are all strings.
class KeyTableReader {
public:
  using json = nlohmann::json;

  Result<release::KeyTable> run(std::string_view input) {
    if (input.size() >= 3 && static_cast<unsigned char>(input[0]) == 0xEF &&
        static_cast<unsigned char>(input[1]) == 0xBB && static_cast<unsigned char>(input[2]) == 0xBF)
      return fail("Schlüsseltabelle: Byte-Order-Mark nicht erlaubt");
    const bool ok = json::sax_parse(input.begin(), input.end(), this, json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (error_) return fail(std::move(*error_));
    if (!ok || !done_) return fail("Schlüsseltabelle: ungültiges JSON");
    return std::move(table_);
  }

  bool null() { return value("null"); }
  bool boolean(bool) { return value("Wahrheitswert"); }
  bool number_integer(json::number_integer_t) { return value("Zahl"); }
  bool number_unsigned(json::number_unsigned_t) { return value("Zahl"); }
  bool number_float(json::number_float_t, const std::string&) { return value("Zahl"); }
  bool binary(json::binary_t&) { return value("Binärwert"); }
  bool string(std::string& text) {
    if (depth_ != 1 || !pending_) return value("Zeichenkette");
    table_.insert_or_assign(std::move(*pending_), std::move(text));
    pending_.reset();
    return true;
  }
  bool start_object(std::size_t) {
    if (depth_ != 0) return value("Objekt");
    depth_ = 1;
    return true;
  }
  bool start_array(std::size_t) { return value("Liste"); }
  bool end_object() {
    depth_ = 0;
    done_ = true;
    return true;
  }
  bool end_array() { return false; }
  bool key(std::string& id) {
    // Two entries for one key id would leave it open which key is trusted.
    if (table_.contains(id)) return failed(fmt::format("Schlüsseltabelle: Schlüssel \"{}\" doppelt", id));
    pending_ = std::move(id);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (!error_) error_ = Error::msg(fmt::format("Schlüsseltabelle: {}", ex.what()));
    return false;
  }

private:
  bool value(const char* found) {
    if (depth_ == 0 && !done_)
      return failed(fmt::format("Schlüsseltabelle: Objekt erwartet, {} gefunden", found));
    if (pending_)
      return failed(
          fmt::format("Schlüsseltabelle: \"{}\": Zeichenkette erwartet, {} gefunden", *pending_, found));
    return failed("Schlüsseltabelle: mehr als ein JSON-Wert");
  }
  bool failed(std::string message) {
    if (!error_) error_ = Error::msg(std::move(message));
    return false;
  }

  release::KeyTable table_;
  std::optional<std::string> pending_;
  std::optional<Error> error_;
  int depth_ = 0;
  bool done_ = false;
};

constexpr Origins production{deployment::prod_api_url, deployment::prod_download_url,
                             deployment::prod_web_url, deployment::prod_game_url};
constexpr Origins development{deployment::dev_api_url, deployment::dev_download_url, deployment::dev_web_url,
                              deployment::dev_game_url};

} // namespace

std::string_view build_version() { return deployment::version; }

std::string_view steam_openid_origin() { return deployment::steam_openid_origin; }

Result<release::KeyTable> parse_key_table(std::string_view json_text) {
  KeyTableReader reader;
  return reader.run(json_text);
}

std::vector<std::string> parse_signer_pins(std::string_view text) {
  std::vector<std::string> pins;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      std::string pin(text.substr(start, end - start));
      for (char& c : pin)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      pins.push_back(std::move(pin));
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
  return config.environment + "-" + config.channel + "-" + std::string(platform_id);
}

} // namespace tarnwick::config
