#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "release/envelope.hpp"

namespace tarnwick::config {

// The compiled-in trust and identity of this build. Immutable once built;
// copied by value where a variant is needed.
struct BuildConfig {
  std::vector<std::string> signer_pins; // SHA-256 of accepted signer certificates, lower case
  std::string environment;              // exactly "prod" selects the production origins
  std::string channel;                  // must equal the channel of every accepted release
  release::KeyTable bootstrap_keys;     // may sign the start data
  release::KeyTable release_keys;       // may sign releases of both components
  bool allow_untrusted_root = false;
};

inline constexpr std::string_view platform_id = "windows-x64";

// The program's own version.
std::string_view build_version();

// The origin the Steam OpenID sign-in address must have.
std::string_view steam_openid_origin();

// The deployment texts a configuration is built from.
struct DeploymentTexts {
  std::string_view environment;
  std::string_view channel;
  std::string_view bootstrap_keys; // JSON object: key id -> key text
  std::string_view release_keys;   // JSON object: key id -> key text
  std::string_view signer_pins;    // comma-separated digests
  bool allow_untrusted_root = false;
};

// Builds a configuration from the given texts: the bootstrap key table, the
// release key table, then the pins. Fails only on a key table that is not a
// JSON object of strings.
Result<BuildConfig> build_config_from_texts(const DeploymentTexts& texts);

// The configuration compiled into this program.
Result<BuildConfig> load_build_config();

// One key table text; whitespace after the object is allowed, anything else refused.
Result<release::KeyTable> parse_key_table(std::string_view json_text);

// Splits at every comma, skips empty pieces, lower-cases ASCII letters.
std::vector<std::string> parse_signer_pins(std::string_view text);

// The service origins of one environment.
struct Origins {
  std::string_view api;
  std::string_view download;
  std::string_view web;
  std::string_view game;
};
const Origins& production_origins();
const Origins& development_origins();
// The production origins for the environment "prod" exactly, else the development ones.
const Origins& origins_for(std::string_view environment);

std::string api_base_url(const BuildConfig& config);
std::string download_base_url(const BuildConfig& config);
std::string web_base_url(const BuildConfig& config);
std::string game_base_url(const BuildConfig& config);

// environment-channel-windows-x64: names the data folder, the credential and the installation.
std::string build_scope(const BuildConfig& config);

} // namespace tarnwick::config
