#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_config.hpp"
#include "core/error.hpp"
#include "release/component.hpp"
#include "release/manifest.hpp"
#include "store/launcher_store.hpp"

namespace tarnwick::config {

// The service's signed start data.
struct Bootstrap {
  std::string api_url;      // apiUrl
  std::string web_url;      // webUrl
  std::string game_url;     // gameUrl
  std::string download_url; // downloadUrl
  std::string environment;
  bool maintenance = false;
  std::uint64_t expires_at = 0; // Unix milliseconds
  std::string min_launcher;     // semantic version
  std::uint64_t min_build = 0;
  std::uint32_t protocol = 0;
  std::uint32_t rules = 0;
  bool steam_open_id = false;                    // steamOpenId, optional
  std::vector<std::string> revoked_release_keys; // revokedReleaseKeys, optional
};

// Reads the start-data payload: an object (unknown keys skipped, no key
// twice) or an array of the thirteen values in field order.
Result<Bootstrap> parse_bootstrap(std::string_view payload);

// Proves start-data envelope bytes against this build: its trust, the
// signature, the fields, the environment and origins, the expiry (now_ms)
// and the version rules, in this order.
Result<Bootstrap> verify_bootstrap(const BuildConfig& config, std::string_view bytes, std::uint64_t now_ms);

// A copy of the configuration without the release keys the start data revokes.
BuildConfig without_revoked_release_keys(const Bootstrap& bootstrap, const BuildConfig& config);

// Proves a release envelope for this build's channel and platform, the
// launcher's release or the game's, against the component's floor. now_ms 0
// switches the expiry test off.
Result<release::Manifest> verify_release(const BuildConfig& config, std::string_view bytes, bool launcher,
                                         const release::Floor& floor, std::uint64_t now_ms);

// The floor that accepting this release establishes.
Result<release::Floor> verify_signed_payload(const BuildConfig& config, std::string_view bytes,
                                             const release::Manifest& manifest);

// A release accepted against the version floor, with its envelope bytes.
struct VerifiedRelease {
  release::Manifest manifest;
  std::string envelope;
};

// Verifies a release against the stored floor of its component at now_ms
// and raises the floor when the release's sequence is higher.
Result<VerifiedRelease> verify_against_floor(const BuildConfig& config, const store::LauncherStore& store,
                                             release::Component component, std::string envelope,
                                             std::uint64_t now_ms);

// Whether the release is usable under the start data's minimums.
Status check_version_floor(const Bootstrap& bootstrap, const release::Manifest& manifest);

// Whether this program's own version is at least the start data's minimum
// and at least the given version.
Result<bool> launcher_version_allowed(const Bootstrap& bootstrap, std::string_view version);

} // namespace tarnwick::config
