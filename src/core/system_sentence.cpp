#include "core/system_sentence.hpp"

#include <cerrno>

namespace tarnwick {

SystemErrorKind errno_error_kind(int value) {
  switch (value) {
  case ENOENT:
  case ENOTDIR: return SystemErrorKind::not_found;
  case EACCES:
  case EPERM:
  case EROFS: return SystemErrorKind::permission_denied;
  case ENOSPC:
#ifdef EDQUOT
  case EDQUOT:
#endif
    return SystemErrorKind::storage_full;
  default: return SystemErrorKind::other;
  }
}

std::string_view system_error_sentence(SystemErrorKind kind) {
  switch (kind) {
  case SystemErrorKind::not_found: return "Eine Datei fehlt. Bitte die Installation reparieren.";
  case SystemErrorKind::permission_denied:
    return "Zugriff verweigert. Bitte den Zielordner und die Schreibrechte prüfen.";
  case SystemErrorKind::storage_full:
    return "Zu wenig freier Speicher. Bitte Platz schaffen und erneut versuchen.";
  case SystemErrorKind::other: break;
  }
  return "Eine Datei konnte nicht verarbeitet werden. Bitte erneut versuchen oder reparieren.";
}

} // namespace tarnwick
