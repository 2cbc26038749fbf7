// The helper program's sentence above a bare operating-system error.

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/system_error.hpp"

namespace tarnwick::platform {
namespace {

// with_system_sentence picks a sentence by the kind of error and puts it on top. Several codes may
// share one, as EACCES, EPERM and EROFS do, and EEXIST gets a general one.
TEST(SystemSentence, BareSystemErrorsGetTheSentenceOfTheirKind) {
  struct Case {
    int code;
    const char* sentence;
  } cases[] = {
      {ENOENT, "Eine Datei fehlt. Bitte die Installation reparieren."},
      {EACCES, "Zugriff verweigert. Bitte den Zielordner und die Schreibrechte prüfen."},
      {EPERM, "Zugriff verweigert. Bitte den Zielordner und die Schreibrechte prüfen."},
      {EROFS, "Zugriff verweigert. Bitte den Zielordner und die Schreibrechte prüfen."},
      {ENOSPC, "Zu wenig freier Speicher. Bitte Platz schaffen und erneut versuchen."},
      {EEXIST, "Eine Datei konnte nicht verarbeitet werden. Bitte erneut versuchen oder reparieren."},
  };
  for (const auto& c : cases) {
    const Error e = with_system_sentence(Error::from_errno(c.code, "/data/.tmpVMUbxZ"));
    EXPECT_EQ(e.outermost(), c.sentence) << c.code;
    // Asserted first, because the next line reads the cause.
    ASSERT_TRUE(e.has_cause());
    // The original error stays whole beneath the sentence, code and path included.
    EXPECT_EQ(e.cause().full_text(), Error::from_errno(c.code, "/data/.tmpVMUbxZ").full_text());
  }
  // A sentence already above it, or no system error at all: unchanged.
  const Error worded = Error::from_errno(ENOSPC, "/x").context("Das Update ist fehlgeschlagen.");
  // ENOSPC has a sentence in the table above, so a second one on top would show here.
  EXPECT_EQ(with_system_sentence(worded).full_text(), worded.full_text());
  EXPECT_EQ(with_system_sentence(Error::msg("invalid digit found in string")).full_text(),
            "invalid digit found in string");
}

} // namespace
} // namespace tarnwick::platform
