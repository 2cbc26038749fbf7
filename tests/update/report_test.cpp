/*
 * Checks the text shown to the user when the helper fails: a heading with product and version,
 * then one sentence, translated only on request and only if the catalog knows it.
 */
#include "update/report.hpp"

#include <gtest/gtest.h>

#include "config/build_config.hpp"
#include "language/catalog.hpp"

namespace tarnwick::update {
namespace {

constexpr std::string_view started_by_hand = "Der Update-Helfer wird vom Launcher gestartet.";

std::string heading() { return "Tarnwick " + std::string(config::build_version()) + "\n\n"; }

// The inner message about the damaged file must not appear; only the context added last is shown.
TEST(ErrorReport, ShowsOutermostSentenceUnderProductAndVersion) {
  const Error error = Error::msg("Eine Datei ist beschädigt.").context(std::string(started_by_hand));
  EXPECT_EQ(error_report_text(error, nullptr), heading() + std::string(started_by_hand));
}

TEST(ErrorReport, OnlyExactlyEnTranslates) {
  const Error error = Error::msg(std::string(started_by_hand));
  const std::string english = language::translate_message(Language::en, started_by_hand);
  // Without this guard the next check would also pass if nothing were translated.
  ASSERT_NE(english, started_by_hand) << "the catalog lists this sentence";
  EXPECT_EQ(error_report_text(error, "en"), heading() + english);
  // Other case, an empty value and a trailing space all stay German.
  for (const char* other : {"EN", "de", "", "en "})
    EXPECT_EQ(error_report_text(error, other), heading() + std::string(started_by_hand)) << other;
}

TEST(ErrorReport, TextWithoutEntryStaysGerman) {
  const Error error = Error::msg("Ein Satz, den der Katalog nicht kennt.");
  EXPECT_EQ(error_report_text(error, "en"), heading() + "Ein Satz, den der Katalog nicht kennt.");
}

} // namespace
} // namespace tarnwick::update
