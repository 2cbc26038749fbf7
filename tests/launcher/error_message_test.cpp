// The view's error text: an operating-system error anywhere in the chain
// decides by its kind, whatever sentence the failing step put above it.

#include <cerrno>
#include <future>
#include <system_error>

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
  const struct {
    int code;
    const char* text;
  } kinds[] = {{ENOENT, missing}, {ENOTDIR, missing}, {EACCES, denied}, {EPERM, denied}, {EROFS, denied},
               {ENOSPC, full},    {EDQUOT, full},     {EIO, other},     {EEXIST, other}, {EISDIR, other}};
  for (const auto& kind : kinds) {
    for (const auto& category : {&std::generic_category(), &std::system_category()}) {
      const Error bare = Error::system(std::error_code(kind.code, *category), "/spiel/data/maps.pak");
      SCOPED_TRACE(bare.full_text());
      EXPECT_EQ(error_to_user_message(bare), kind.text);
      // Under one sentence, then two.
      const Error once = bare.context("Zu wenig Speicherplatz oder fehlender Schreibzugriff.");
      EXPECT_EQ(error_to_user_message(once), kind.text);
      EXPECT_EQ(error_to_user_message(once.context("Schreiben fehlgeschlagen. Bitte Speicherplatz prüfen.")),
                kind.text);
    }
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
