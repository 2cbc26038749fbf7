/*
 * Turns the bytes of a release envelope into a Manifest the caller can act on. verify_manifest is
 * the full path: the envelope first, then parsing, the match against what the caller asked for,
 * the sequence floor, and last the field and file rules. parse_manifest alone reads the fields
 * without judging their values. The first step that fails ends the run with its error.
 */
#include "release/manifest.hpp"

#include "core/json_record.hpp"
#include "core/semver.hpp"
#include "release/files.hpp"

namespace tarnwick::release {
namespace {

// Zero is refused too, so a counter left at its default of 0 does not pass.
bool in_counter_range(std::uint64_t v) { return v >= 1 && v <= max_counter; }

void describe_block(json::Fields& f, Block& b) {
  f.string("hash", b.hash);
  f.u64("size", b.size);
  f.u64("compressedSize", b.compressed_size);
}

void describe_file(json::Fields& f, ReleaseFile& file) {
  f.string("path", file.path);
  f.string("sha256", file.sha256);
  f.u64("size", file.size);
  f.list("blocks", file.blocks, describe_block);
}

} // namespace

Result<Manifest> parse_manifest(std::string_view payload) {
  Manifest m;
  TRY(json::read_record(payload, json::strict, [&](json::Fields& f) {
    f.string("component", m.component);
    f.string("channel", m.channel);
    f.string("platform", m.platform);
    f.string("version", m.version);
    f.u64("sequence", m.sequence);
    f.u64("build", m.build);
    f.string("minLauncher", m.min_launcher);
    f.u64("minBuild", m.min_build);
    f.u64("expiresAt", m.expires_at);
    f.list("files", m.files, describe_file);
  }));
  return m;
}

Result<PlainVersion> parse_plain_version(std::string_view text) {
  if (text.size() > max_version_bytes) return fail("ungültige Versionslänge");
  SemVer v = TRY_CONTEXT("Version muss x.y.z entsprechen", parse_semver(text));
  // 1.2.3 passes, while 1.2.3-rc.1 is valid SemVer but refused, since PlainVersion has no place
  // for the suffix.
  if (!v.is_plain()) return fail("Version muss x.y.z entsprechen");
  return PlainVersion{v.major, v.minor, v.patch};
}

Status check_manifest_fields(const Manifest& m, std::uint64_t now_ms) {
  if (m.channel != "beta" && m.channel != "alpha" && m.channel != "stable" && m.channel != "internal")
    return fail("unbekannter Kanal");
  if (m.platform != "windows-x64") return fail("unbekannte Plattform");
  for (std::uint64_t v : {m.sequence, m.build, m.min_build, m.expires_at})
    if (!in_counter_range(v)) return fail("ungültiger Zähler oder Zeitstempel");
  // The expiry instant itself already counts as expired. With now_ms 0 this cannot fire, because
  // the loop above has made sure that expires_at is at least 1.
  if (now_ms >= m.expires_at) return fail("Manifest ist abgelaufen");
  PlainVersion version = TRY(parse_plain_version(m.version));
  PlainVersion min_launcher = TRY(parse_plain_version(m.min_launcher));
  if (m.component == "launcher") {
    if (version < min_launcher) return fail("Launcher unter Mindestversion");
  } else if (m.component == "game") {
    // A game is measured by build, not version: build 41 with min_build 42 fails. Its min_launcher
    // is only checked for form here.
    if (m.build < m.min_build) return fail("Spielbuild unter Mindestversion");
  } else {
    return fail("unbekannte Komponente");
  }
  return {};
}

Result<Manifest> verify_manifest(std::string_view envelope_bytes, const KeyTable& keys,
                                 std::string_view channel, std::string_view component,
                                 std::string_view platform, std::uint64_t min_sequence,
                                 std::uint64_t now_ms) {
  std::string payload = TRY(verify_envelope(envelope_bytes, keys));
  Manifest m = TRY_CONTEXT("ungültiges Manifest", parse_manifest(payload));
  if (m.channel != channel || m.component != component || m.platform != platform)
    return fail("Manifest für einen anderen Kanal, eine andere Komponente oder Plattform");
  // An equal sequence passes: with a floor of 7, 7 is accepted and 6 refused.
  if (m.sequence < min_sequence) return fail("unzulässige Rückstufung");
  TRY(check_manifest_fields(m, now_ms));
  // Must follow the field check, which check_manifest_files takes as already passed.
  TRY(check_manifest_files(m));
  return m;
}

} // namespace tarnwick::release
