#include "core/system_sentence.hpp"

#include <cerrno>
#include <string>

namespace tarnwick {
namespace {

enum class Kind { not_found, permission_denied, storage_full, other };

struct KindCode {
  int code;
  Kind kind;
};

// Error numbers of the C library (std::generic_category, also what
// std::filesystem reports on every system).
constexpr KindCode errno_kinds[] = {{ENOENT, Kind::not_found},         {ENOTDIR, Kind::not_found},
                                    {EACCES, Kind::permission_denied}, {EPERM, Kind::permission_denied},
                                    {EROFS, Kind::permission_denied},  {ENOSPC, Kind::storage_full},
#ifdef EDQUOT
                                    {EDQUOT, Kind::storage_full}
#endif
};

#if defined(_WIN32)
// Windows error numbers (std::system_category there).
constexpr KindCode system_kinds[] = {{2, Kind::not_found},
                                     {3, Kind::not_found},
                                     {15, Kind::not_found},
                                     {53, Kind::not_found},
                                     {67, Kind::not_found},
                                     {5, Kind::permission_denied},
                                     {10013, Kind::permission_denied},
                                     {39, Kind::storage_full},
                                     {112, Kind::storage_full}};
#endif

template <std::size_t N> Kind kind_in(const KindCode (&table)[N], int code) {
  for (const KindCode& entry : table)
    if (entry.code == code) return entry.kind;
  return Kind::other;
}

Kind kind_of(const std::error_code& code) {
  // Only the system's own numberings have kinds.
  if (code.category() == std::generic_category()) return kind_in(errno_kinds, code.value());
#if defined(_WIN32)
  if (code.category() == std::system_category()) return kind_in(system_kinds, code.value());
#else
  if (code.category() == std::system_category()) return kind_in(errno_kinds, code.value());
#endif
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
