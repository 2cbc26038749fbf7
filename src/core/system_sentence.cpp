#include "core/system_sentence.hpp"

#include <array>
#include <cerrno>
#include <string>

namespace tarnwick {
namespace {

enum class Kind { not_found, permission_denied, storage_full, other };

struct KindCode {
  int code;
  Kind kind;
};

#if defined(_WIN32)
constexpr std::array<KindCode, 9> kinds = {{{2, Kind::not_found},
                                            {3, Kind::not_found},
                                            {15, Kind::not_found},
                                            {53, Kind::not_found},
                                            {67, Kind::not_found},
                                            {5, Kind::permission_denied},
                                            {10013, Kind::permission_denied},
                                            {39, Kind::storage_full},
                                            {112, Kind::storage_full}}};
#else
constexpr std::array<KindCode, 7> kinds = {{{ENOENT, Kind::not_found},
                                            {ENOTDIR, Kind::not_found},
                                            {EACCES, Kind::permission_denied},
                                            {EPERM, Kind::permission_denied},
                                            {EROFS, Kind::permission_denied},
                                            {ENOSPC, Kind::storage_full},
                                            {EDQUOT, Kind::storage_full}}};
#endif

Kind kind_of(const std::error_code& code) {
  // Only the system's own numbering has kinds.
  if (code.category() != std::system_category() && code.category() != std::generic_category())
    return Kind::other;
  for (const KindCode& entry : kinds)
    if (entry.code == code.value()) return entry.kind;
  return Kind::other;
}

} // namespace

std::string_view system_error_sentence(const std::error_code& code) {
  switch (kind_of(code)) {
  case Kind::not_found: return "Eine Datei fehlt. Bitte die Installation reparieren.";
  case Kind::permission_denied:
    return "Zugriff verweigert. Bitte den Zielordner und die Schreibrechte prüfen.";
  case Kind::storage_full: return "Zu wenig freier Speicher. Bitte Platz schaffen und erneut versuchen.";
  case Kind::other: break;
  }
  return "Eine Datei konnte nicht verarbeitet werden. Bitte erneut versuchen oder reparieren.";
}

Error with_system_sentence(Error error) {
  const auto links = error.links();
  if (links.empty() || links.front().kind != Error::Kind::system) return error;
  const std::string sentence(system_error_sentence(links.front().code));
  return std::move(error).context(sentence);
}

} // namespace tarnwick
