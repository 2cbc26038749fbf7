// The view's error text: an operating-system error anywhere in the chain
// decides by its kind, whatever sentence the failing step put above it.

#include <cerrno>
#include <future>
#include <system_error>

#include <initializer_list>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/perform.hpp"

namespace tarnwick::launcher {
namespace {

constexpr const char* missing = "Eine Datei fehlt. Bitte die Installation reparieren.";
constexpr const char* denied = "Zugriff verweigert. Bitte den Zielordner und die Schreibrechte prüfen.";
constexpr const char* full = "Zu wenig freier Speicher. Bitte Platz schaffen und erneut versuchen.";
constexpr const char* other =
    "Eine Datei konnte nicht verarbeitet werden. Bitte erneut versuchen oder reparieren.";

TEST(ErrorToUserMessage, SystemErrorsByKindUnderAnyContext) {
  struct Kind {
    std::error_code code;
    const char* text;
  };
  std::vector<Kind> kinds;
  // The C library's numbers arrive in the generic category everywhere
  // (std::filesystem reports them so on Windows too); elsewhere the
  // system category holds the same numbers.
  for (const auto& [code, text] : std::initializer_list<std::pair<int, const char*>>{{ENOENT, missing},
                                                                                     {ENOTDIR, missing},
                                                                                     {EACCES, denied},
                                                                                     {EPERM, denied},
                                                                                     {EROFS, denied},
                                                                                     {ENOSPC, full},
#ifdef EDQUOT
                                                                                     {EDQUOT, full},
#endif
                                                                                     {EIO, other},
                                                                                     {EEXIST, other},
                                                                                     {EISDIR, other}}) {
    kinds.push_back({std::error_code(code, std::generic_category()), text});
#if !defined(_WIN32)
    kinds.push_back({std::error_code(code, std::system_category()), text});
#endif
  }
#if defined(_WIN32)
  // Windows's own numbers: file and path not found, access denied, disk
  // full, handle end of file, sharing violation, already exists.
  for (const auto& [code, text] : std::initializer_list<std::pair<int, const char*>>{
           {2, missing}, {3, missing}, {5, denied}, {112, full}, {39, full}, {32, other}, {183, other}})
    kinds.push_back({std::error_code(code, std::system_category()), text});
#endif
  for (const auto& kind : kinds) {
    const Error bare = Error::system(kind.code, "/spiel/data/maps.pak");
    SCOPED_TRACE(bare.full_text());
    EXPECT_EQ(error_to_user_message(bare), kind.text);
    // Under one sentence, then two.
    const Error once = bare.context("Zu wenig Speicherplatz oder fehlender Schreibzugriff.");
    EXPECT_EQ(error_to_user_message(once), kind.text);
    EXPECT_EQ(error_to_user_message(once.context("Schreiben fehlgeschlagen. Bitte Speicherplatz prüfen.")),
              kind.text);
  }
}

TEST(ErrorToUserMessage, OtherErrorsShowTheirOutermostSentence) {
  EXPECT_EQ(error_to_user_message(Error::msg("Bitte das Spiel zuerst beenden.")),
            "Bitte das Spiel zuerst beenden.");
  EXPECT_EQ(
      error_to_user_message(
          Error::msg("ungültige Pfadlänge").context("Das Update ist abgelaufen, ungültig oder veraltet.")),
      "Das Update ist abgelaufen, ungültig oder veraltet.");
  // A number of another numbering is no system kind.
  EXPECT_EQ(error_to_user_message(Error::system(std::make_error_code(std::future_errc::no_state), "warten")),
            other);
}

} // namespace
} // namespace tarnwick::launcher
