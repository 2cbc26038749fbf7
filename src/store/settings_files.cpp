/*
 * Turns preferences and release floors into JSON files in the store's data folder and back.
 * Loading reads the file under a size limit, parses the record and then converts its raw values;
 * saving builds the whole text first and hands it to an atomic write. A missing file yields
 * default values, while an unreadable or malformed one is an error, so damage is never mistaken
 * for a first start.
 */
#include <fmt/format.h>

#include "core/json_record.hpp"
#include "core/utf8.hpp"
#include "files/file_rules.hpp"
#include "platform/file_system.hpp"
#include "platform/path_text.hpp"
#include "store/floor.hpp"
#include "store/preferences.hpp"

namespace tarnwick::store {

namespace {

// Unknown keys are skipped and a repeated key is refused; these files are
// always objects.
constexpr json::Rules file_rules{true, false, 32};
// In bytes, for both kinds of file.
constexpr std::uint64_t file_limit = 65536;

constexpr const char* settings_damaged =
    "Die Einstellungen sind beschädigt. Bitte das Setup zur Reparatur starten.";
constexpr const char* floor_damaged = "Der gespeicherte Versionsstand ist beschädigt.";

// The file's bytes, or none when it does not exist.
Result<std::optional<std::string>> read_if_present(const std::filesystem::path& file) {
  // Only a confirmed missing entry gives none; a failed lookup is returned as an error.
  if (TRY(platform::entry_kind(file)) == platform::EntryKind::missing) return std::optional<std::string>();
  return std::optional<std::string>(TRY(files::read_file_limited(file, file_limit)));
}

// Each component has its own file, for example launcher-floor.json, so writing one floor leaves
// the other alone.
std::filesystem::path floor_file(const LauncherStore& store, Component component) {
  return store.data_dir / fmt::format("{}-floor.json", component_name(component));
}

} // namespace

// Unset optionals are written as null rather than left out. Fails only if the parent path cannot
// be turned into UTF-8.
Result<std::string> preferences_json(const Preferences& p) {
  std::string out;
  out.reserve(128);
  out += "{\"gameWindow\":";
  out += json::quote(game_window_mode_name(p.game_window));
  out += ",\"parent\":";
  if (p.parent) {
    out += json::quote(TRY(platform::path_to_utf8(*p.parent)));
  } else {
    out += "null";
  }
  out += ",\"pending\":";
  out += p.pending ? json::quote(component_name(*p.pending)) : std::string("null");
  out += ",\"paused\":";
  out += p.paused ? "true" : "false";
  out += ",\"failedUpdate\":";
  out += p.failed_update ? std::to_string(*p.failed_update) : std::string("null");
  out += ",\"gamePid\":";
  out += p.game_pid ? std::to_string(*p.game_pid) : std::string("null");
  out += '}';
  return out;
}

Result<Preferences> parse_preferences(std::string_view bytes) {
  Preferences p;
  // The record is read into plain strings and integers first; the typed fields of p are filled
  // afterwards, once the whole record has been accepted.
  std::string game_window, parent, pending;
  std::uint64_t failed_update = 0, game_pid = 0;
  // The seen flags tell an absent key from one that is present, and the null flags tell null from
  // a real value. Without them an absent failedUpdate would look like sequence 0.
  bool game_window_seen = false, parent_seen = false, pending_seen = false, failed_seen = false,
       pid_seen = false;
  bool parent_null = false, pending_null = false, failed_null = false, pid_null = false;
  TRY(json::read_record(bytes, file_rules, [&](json::Fields& f) {
    f.string("gameWindow", game_window).optional().seen(game_window_seen);
    f.string("parent", parent).optional().nullable(parent_null).seen(parent_seen);
    f.string("pending", pending).optional().nullable(pending_null).seen(pending_seen);
    // Needs no flag, since an absent key leaves the default of the struct in place.
    f.boolean("paused", p.paused).optional();
    f.u64("failedUpdate", failed_update).optional().nullable(failed_null).seen(failed_seen);
    f.u64("gamePid", game_pid).optional().nullable(pid_null).seen(pid_seen);
  }));
  // An absent gameWindow keeps the default. The key has no nullable mark, unlike the four below
  // that map to optionals. The context names the key a bad value came from.
  if (game_window_seen) p.game_window = TRY_CONTEXT("\"gameWindow\"", parse_game_window_mode(game_window));
  if (parent_seen && !parent_null) p.parent = TRY_CONTEXT("\"parent\"", platform::path_from_utf8(parent));
  if (pending_seen && !pending_null) p.pending = TRY_CONTEXT("\"pending\"", parse_component(pending));
  if (failed_seen && !failed_null) p.failed_update = failed_update;
  if (pid_seen && !pid_null) {
    // The value is read as 64 bits, so the range is checked before narrowing: 4294967296 would
    // otherwise turn into process id 0.
    if (game_pid > UINT32_MAX) return fail("\"gamePid\": vorzeichenlose 32-Bit-Ganzzahl erwartet");
    p.game_pid = static_cast<std::uint32_t>(game_pid);
  }
  return p;
}

Result<Preferences> load_preferences(const LauncherStore& store) {
  auto bytes = TRY_CONTEXT(settings_damaged, read_if_present(store.data_dir / "settings.json"));
  if (!bytes) return Preferences{};
  // Parse errors get the same outer sentence as read errors, with the detailed cause kept beneath
  // it.
  return TRY_CONTEXT(settings_damaged, parse_preferences(*bytes));
}

Status save_preferences(const LauncherStore& store, const Preferences& preferences) {
  // The text is complete before the file is touched, so a failed conversion leaves the stored
  // settings as they were.
  auto text = TRY(preferences_json(preferences));
  return files::write_file_atomically(store.data_dir / "settings.json", text);
}

Result<std::string> floor_json(const release::Floor& floor) {
  // Checked before quoting, so the file never receives a hash that is not well-formed text.
  if (!is_valid_utf8(floor.payload_hash)) return fail("payload_hash: ungültiges UTF-8");
  std::string out;
  out.reserve(128);
  out += "{\"sequence\":";
  out += std::to_string(floor.sequence);
  out += ",\"payload_hash\":";
  out += json::quote(floor.payload_hash);
  out += '}';
  return out;
}

Result<release::Floor> parse_floor(std::string_view bytes) {
  release::Floor floor;
  // Neither key is marked optional here, unlike those of the preferences: a floor needs both its
  // sequence and its hash.
  TRY(json::read_record(bytes, file_rules, [&](json::Fields& f) {
    f.u64("sequence", floor.sequence);
    f.string("payload_hash", floor.payload_hash);
  }));
  return floor;
}

Result<release::Floor> read_floor(const LauncherStore& store, Component component) {
  auto bytes = TRY_CONTEXT(floor_damaged, read_if_present(floor_file(store, component)));
  if (!bytes) return release::Floor{};
  return TRY_CONTEXT(floor_damaged, parse_floor(*bytes));
}

Status write_floor(const LauncherStore& store, Component component, const release::Floor& floor) {
  auto text = TRY(floor_json(floor));
  return files::write_file_atomically(floor_file(store, component), text);
}

} // namespace tarnwick::store
