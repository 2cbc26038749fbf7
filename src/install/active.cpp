#include "install/active.hpp"

#include "core/json_record.hpp"
#include "core/utf8.hpp"
#include "files/file_rules.hpp"
#include "platform/file_system.hpp"

namespace tarnwick::install {

namespace {
constexpr std::uint64_t active_limit = 65536;
// Repairing writes the file anew; the reader's own text stays as the cause.
constexpr const char* active_damaged = "Eine Datei ist beschädigt. Bitte die Installation reparieren.";
} // namespace

Result<std::string> active_json(const Active& active) {
  if (!is_valid_utf8(active.version)) return fail("version: ungültiges UTF-8");
  std::string out;
  out.reserve(128);
  out += "{\"id\":\"";
  out += active.id.to_string();
  out += "\",\"version\":";
  out += json::quote(active.version);
  out += ",\"sequence\":";
  out += std::to_string(active.sequence);
  out += '}';
  return out;
}

Result<Active> parse_active(std::string_view bytes) {
  Active active;
  std::string id;
  TRY(json::read_record(bytes, json::lenient, [&](json::Fields& f) {
    f.string("id", id);
    f.string("version", active.version);
    f.u64("sequence", active.sequence);
  }));
  active.id = TRY(Uuid::parse(id));
  return active;
}

Result<std::optional<Active>> read_active(const Installation& installation) {
  TRY(ensure_install_marker(installation));
  const auto file = installation.root / "active.json";
  if (TRY(platform::entry_kind(file)) == platform::EntryKind::missing) return std::optional<Active>();
  auto bytes = TRY(files::read_file_limited(file, active_limit));
  return std::optional<Active>(TRY_CONTEXT(active_damaged, parse_active(bytes)));
}

Status write_active(const Installation& installation, const Active& active) {
  TRY(ensure_install_marker(installation));
  auto text = TRY(active_json(active));
  return files::write_file_atomically(installation.root / "active.json", text);
}

} // namespace tarnwick::install
