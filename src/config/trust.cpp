/*
 * Decides whether signed start data and signed releases are acceptable to this build. Verified
 * start data supplies the minimum versions and the revoked key ids; without_revoked_release_keys
 * turns the latter into a reduced configuration that releases can be verified with.
 * verify_against_floor is the full release path: it reads the stored floor, verifies the release
 * against it and stores a higher floor when the sequence has risen. check_version_floor then
 * compares a manifest with the start data's minimums and the program's own version. The stored
 * floor is the only state kept between calls.
 */
#include "config/trust.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/json_record.hpp"
#include "core/semver.hpp"
#include "release/digest.hpp"
#include "release/envelope.hpp"
#include "store/floor.hpp"

namespace tarnwick::config {

namespace {

constexpr const char* no_trust =
    "Dieser lokale Build hat keine Freigabeschlüssel. Bitte ein signiertes Setup verwenden.";
constexpr const char* bad_signature =
    "Die Signatur der Startdaten ist ungültig. Bitte das Setup aktualisieren.";
constexpr const char* incomplete = "Die Startdaten sind unvollständig.";
constexpr const char* wrong_environment = "Die Startdaten passen nicht zu dieser Umgebung.";
constexpr const char* expired = "Die Startdaten sind abgelaufen. Bitte die Uhrzeit prüfen.";
constexpr const char* no_version_rules = "Die Versionsvorgaben fehlen.";
constexpr const char* bad_release = "Das Update ist abgelaufen, ungültig oder veraltet.";
constexpr const char* altered_release =
    "Die Veröffentlichung wurde nachträglich verändert. Bitte den Support kontaktieren.";
constexpr const char* unexpected_launcher_files = "Das Launcher-Paket enthält unerwartete Dateien.";
constexpr const char* no_matching_update = "Für diese Spielversion gibt es noch kein passendes Update.";
constexpr const char* launcher_too_old = "Bitte zuerst den Launcher aktualisieren.";

// Used in the error text only; must match the number of fields parse_bootstrap reads.
constexpr std::size_t bootstrap_fields = 13;

bool is_pin(std::string_view pin) {
  return pin.size() == 64 && std::all_of(pin.begin(), pin.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// One malformed pin makes the whole build count as having no trust. The test for an empty pin list
// is needed because all_of is true for an empty range.
bool trust_present(const BuildConfig& config) {
  return !config.bootstrap_keys.empty() && !config.release_keys.empty() && !config.signer_pins.empty() &&
         std::all_of(config.signer_pins.begin(), config.signer_pins.end(), is_pin);
}

// A plain cast would wrap: 4294967297 would become 1 and pass as a valid protocol number.
Result<std::uint32_t> narrow_u32(std::uint64_t value, std::string_view name) {
  if (value > std::numeric_limits<std::uint32_t>::max())
    return fail(fmt::format("\"{}\": vorzeichenlose 32-Bit-Ganzzahl erwartet", name));
  return static_cast<std::uint32_t>(value);
}

} // namespace

Result<Bootstrap> parse_bootstrap(std::string_view payload) {
  Bootstrap b;
  std::uint64_t protocol = 0;
  std::uint64_t rules = 0;
  // The order of these calls is also the order of the values in the array form, so moving a line
  // changes that format.
  auto read = json::read_record(payload, json::lenient, [&](json::Fields& f) {
    f.string("apiUrl", b.api_url);
    f.string("webUrl", b.web_url);
    f.string("gameUrl", b.game_url);
    f.string("downloadUrl", b.download_url);
    f.string("environment", b.environment);
    f.boolean("maintenance", b.maintenance);
    f.u64("expiresAt", b.expires_at);
    f.string("minLauncher", b.min_launcher);
    f.u64("minBuild", b.min_build);
    f.u64("protocol", protocol);
    f.u64("rules", rules);
    f.boolean("steamOpenId", b.steam_open_id).optional();
    f.string_list("revokedReleaseKeys", b.revoked_release_keys).optional();
  });
  if (!read) {
    const std::string text = read.error().outermost();
    // These texts must stay equal to the reader's own messages, or the error loses the expected
    // field count.
    if (text == "zu wenige Elemente" || text == "zu viele Elemente")
      return fail(std::move(read).error().context(
          fmt::format("erwartet: struct Bootstrap with {} elements", bootstrap_fields)));
    return tl::unexpected(std::move(read).error());
  }
  b.protocol = TRY(narrow_u32(protocol, "protocol"));
  b.rules = TRY(narrow_u32(rules, "rules"));
  return b;
}

Result<Bootstrap> verify_bootstrap(const BuildConfig& config, std::string_view bytes, std::uint64_t now_ms) {
  if (!trust_present(config)) return fail(no_trust);
  // The signature is proven before the fields are read, so parse_bootstrap gets only a payload
  // signed by one of the bootstrap keys.
  const std::string payload =
      TRY_CONTEXT(bad_signature, release::verify_envelope(bytes, config.bootstrap_keys));
  Bootstrap b = TRY_CONTEXT(incomplete, parse_bootstrap(payload));
  // Start data cannot move the build to other services: it must repeat the compiled-in origins
  // exactly, and even an added slash at the end fails.
  if (b.environment != config.environment || b.api_url != api_base_url(config) ||
      b.web_url != web_base_url(config) || b.download_url != download_base_url(config) ||
      b.game_url != game_base_url(config))
    return fail(wrong_environment);
  if (now_ms >= b.expires_at) return fail(expired);
  // A minimum build of 0 would let any build number pass check_version_floor.
  if (b.min_build == 0 || b.protocol == 0 || b.rules == 0 || !parse_semver(b.min_launcher))
    return fail(no_version_rules);
  return b;
}

BuildConfig without_revoked_release_keys(const Bootstrap& bootstrap, const BuildConfig& config) {
  BuildConfig copy = config;
  // Erasing an id that the table does not hold has no effect.
  for (const auto& id : bootstrap.revoked_release_keys) copy.release_keys.erase(id);
  return copy;
}

Result<release::Manifest> verify_release(const BuildConfig& config, std::string_view bytes, bool launcher,
                                         const release::Floor& floor, std::uint64_t now_ms) {
  release::Manifest manifest =
      TRY_CONTEXT(bad_release, release::verify_manifest(bytes, config.release_keys, config.channel,
                                                        launcher ? "launcher" : "game", platform_id,
                                                        floor.sequence, now_ms));
  if (manifest.sequence == floor.sequence) {
    // The same sequence must be the very release accepted before: a valid
    // signature alone does not allow its content to change.
    const std::string payload = TRY(release::verify_envelope(bytes, config.release_keys));
    // The hash covers the payload, not the envelope. With a floor at sequence 7, another release 7
    // passes only with the same payload, while release 8 skips this test.
    if (release::sha256_hex(payload) != floor.payload_hash) return fail(altered_release);
  }
  if (launcher && manifest.files.size() != 2) return fail(unexpected_launcher_files);
  return manifest;
}

// The manifest must come from these same bytes; otherwise the floor would join one release's
// sequence to another's hash.
Result<release::Floor> verify_signed_payload(const BuildConfig& config, std::string_view bytes,
                                             const release::Manifest& manifest) {
  const std::string payload = TRY(release::verify_envelope(bytes, config.release_keys));
  return release::Floor{manifest.sequence, release::sha256_hex(payload)};
}

Status check_version_floor(const Bootstrap& bootstrap, const release::Manifest& manifest) {
  if (manifest.build < bootstrap.min_build) return fail(no_matching_update);
  // A version that cannot be parsed returns its own error here, not the sentence about an old
  // launcher.
  if (!TRY(launcher_version_allowed(bootstrap, manifest.min_launcher))) return fail(launcher_too_old);
  return {};
}

Result<bool> launcher_version_allowed(const Bootstrap& bootstrap, std::string_view version) {
  const SemVer own = TRY(parse_semver(build_version()));
  const SemVer minimum = TRY(parse_semver(bootstrap.min_launcher));
  // Returns before the given version is parsed, so a malformed one is reported only when the
  // minimum is met. Own 1.4.0 with minimum 1.3.0 and required 1.5.0 passes here and gives false
  // below.
  if (semver_order(own, minimum) < 0) return false;
  const SemVer required = TRY(parse_semver(version));
  return semver_order(own, required) >= 0;
}

Result<VerifiedRelease> verify_against_floor(const BuildConfig& config, const store::LauncherStore& store,
                                             release::Component component, std::string envelope,
                                             std::uint64_t now_ms) {
  // If the floor cannot be read, the release is refused rather than verified without one.
  const release::Floor floor = TRY(store::read_floor(store, component));
  release::Manifest manifest =
      TRY(verify_release(config, envelope, component == release::Component::launcher, floor, now_ms));
  // The floor is stored before the release is returned, so a failed write also refuses the
  // release. An equal sequence leaves the stored floor as it is.
  if (manifest.sequence > floor.sequence) {
    const release::Floor raised = TRY(verify_signed_payload(config, envelope, manifest));
    TRY(store::write_floor(store, component, raised));
  }
  return VerifiedRelease{std::move(manifest), std::move(envelope)};
}

} // namespace tarnwick::config
