/*
 * Writes the launcher view and the progress reports as JSON text and sends events to the page.
 * Each object starts as a lone brace; append_key then adds the comma and the name, and exactly one
 * value must follow before the next key. Operations report through progress_callback, which ends
 * in emit_progress, where failures to reach the page are dropped.
 */
#include "launcher/view.hpp"

#include <string>

#include "core/json_record.hpp"

namespace tarnwick::launcher {

namespace {

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// json::quote supplies the surrounding quotation marks, so callers append the bare text.
void append_text(std::string& out, std::string_view text) { out += json::quote(text); }

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text)
    append_text(out, *text);
  else
    out += "null";
}

// The length tells whether a comma is needed: a lone brace has length 1 and gets none, anything
// longer does. The text must therefore start with just the brace. The key is written without
// escaping, so it has to be a plain name.
void append_key(std::string& out, std::string_view key) {
  if (out.size() > 1) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

} // namespace

// Builds the player in a string of its own, because append_key judges the first key by the length
// of the whole string; written straight into the view, the object would begin with a comma. No
// player gives null.
std::string serialize_player_field(const std::optional<api::Player>& player) {
  if (!player) return "null";
  std::string out = "{";
  append_key(out, "playerId");
  append_text(out, player->player_id);
  append_key(out, "displayName");
  append_text(out, player->display_name);
  append_key(out, "verified");
  append_bool(out, player->verified);
  append_key(out, "entitled");
  append_bool(out, player->entitled);
  out += '}';
  return out;
}

std::string serialize_launcher_view(const LauncherView& view) {
  std::string out = "{";
  // Only saves regrowing the string; a longer view still fits.
  out.reserve(512);
  append_key(out, "player");
  out += serialize_player_field(view.player);
  append_key(out, "savedLogin");
  append_bool(out, view.saved_login);
  append_key(out, "environment");
  append_text(out, view.environment);
  append_key(out, "channel");
  append_text(out, view.channel);
  append_key(out, "launcherVersion");
  append_text(out, view.launcher_version);
  append_key(out, "publicTest");
  append_bool(out, view.public_test);
  append_key(out, "online");
  append_bool(out, view.online);
  append_key(out, "maintenance");
  append_bool(out, view.maintenance);
  append_key(out, "steam");
  append_bool(out, view.steam);
  append_key(out, "gameRunning");
  append_bool(out, view.game_running);
  append_key(out, "gameWindow");
  append_text(out, store::game_window_mode_name(view.game_window));
  append_key(out, "gameReady");
  append_bool(out, view.game_ready);
  append_key(out, "directory");
  append_text(out, view.directory);
  append_key(out, "free");
  out += std::to_string(view.free);
  append_key(out, "installed");
  append_optional_text(out, view.installed);
  append_key(out, "target");
  append_optional_text(out, view.target);
  append_key(out, "component");
  // The component is null when there is no plan, as is the target above, while download and space
  // are written as numbers in either case.
  if (view.component)
    append_text(out, store::component_name(*view.component));
  else
    out += "null";
  append_key(out, "download");
  out += std::to_string(view.download);
  append_key(out, "space");
  out += std::to_string(view.space);
  append_key(out, "paused");
  append_bool(out, view.paused);
  append_key(out, "automatic");
  append_bool(out, view.automatic);
  append_key(out, "exitForUpdate");
  append_bool(out, view.exit_for_update);
  append_key(out, "message");
  append_text(out, view.message);
  append_key(out, "error");
  append_optional_text(out, view.error);
  out += '}';
  return out;
}

std::string serialize_progress(const install::ProgressPayload& payload) {
  std::string out = "{";
  append_key(out, "component");
  append_text(out, store::component_name(payload.component));
  append_key(out, "phase");
  append_text(out, payload.phase);
  append_key(out, "done");
  out += std::to_string(payload.done);
  append_key(out, "total");
  // A total of 0 is a normal value: the update check reports 0 for done, total and rate.
  out += std::to_string(payload.total);
  append_key(out, "bytesPerSecond");
  out += std::to_string(payload.bytes_per_second);
  out += '}';
  return out;
}

void emit_progress(AppHandle& app, install::ProgressPayload payload) {
  // Progress is only shown: a page that cannot be reached must not change
  // what the operation does.
  try {
    (void)app.emit(progress_event, serialize_progress(payload));
  } catch (...) {}
}

// The callback holds the app by reference, so the app must outlive each copy of it.
install::ProgressCallback progress_callback(AppHandle& app) {
  return [&app](install::ProgressPayload payload) { emit_progress(app, std::move(payload)); };
}

// Carries no data, so the payload is a JSON null. As with progress, a failed emit is ignored and
// no exception reaches the caller.
void emit_game_exited(AppHandle& app) {
  try {
    (void)app.emit(game_exited_event, "null");
  } catch (...) {}
}

} // namespace tarnwick::launcher
