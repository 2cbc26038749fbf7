/*
 * Checks the error chain and the two macros that pass errors on. Small helper functions fail on
 * purpose, and the tests then read the chain from the outermost context down to the first cause. A
 * system error has to stay findable however many contexts lie above it.
 */
#include "core/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) return fail("nicht positiv");
  return v;
}

Result<int> doubled(int v) {
  // On failure TRY returns from doubled with the error unchanged; otherwise it yields the bare
  // int.
  int x = TRY(parse_positive(v));
  return 2 * x;
}

Result<int> doubled_with_sentence(int v) {
  int x = TRY_CONTEXT("Der Wert ist ungültig.", parse_positive(v));
  return 2 * x;
}

Status check(bool ok) {
  if (!ok) return fail(Error::from_errno(ENOENT, "/x/settings.json"));
  return {};
}

Status outer(bool ok) {
  // Here TRY stands as a statement, since a Status carries no value.
  TRY(check(ok));
  return {};
}

TEST(Error, ChainKeepsCauseBelowContext) {
  Error e = Error::msg("leere Nutzdaten").context("ungültige Signaturhülle").context("Satz.");
  EXPECT_EQ(e.outermost(), "Satz.");
  EXPECT_EQ(e.full_text(), "Satz.: ungültige Signaturhülle: leere Nutzdaten");
  EXPECT_EQ(e.cause().outermost(), "ungültige Signaturhülle");
  EXPECT_TRUE(e.has_message("leere Nutzdaten"));
  EXPECT_EQ(e.find_system(), nullptr);
  ASSERT_EQ(e.links().size(), 3u);
  // Links run from the outermost context inwards, so the last index holds the original message.
  EXPECT_EQ(e.links()[2].text, "leere Nutzdaten");
}

TEST(Error, SystemErrorIsFoundBelowContexts) {
  Error e = Error::from_errno(EACCES, "/data").context("Die Datei konnte nicht gelesen werden.");
  ASSERT_NE(e.find_system(), nullptr);
  EXPECT_EQ(*e.find_system(), std::errc::permission_denied);
  EXPECT_EQ(e.outermost(), "Die Datei konnte nicht gelesen werden.");
  EXPECT_NE(e.cause().outermost().find("/data: "), std::string::npos);
}

TEST(Error, TryPropagatesAndYieldsValues) {
  EXPECT_EQ(*doubled(4), 8);
  EXPECT_EQ(doubled(0).error().outermost(), "nicht positiv");
  EXPECT_EQ(doubled_with_sentence(-1).error().outermost(), "Der Wert ist ungültig.");
  EXPECT_EQ(doubled_with_sentence(-1).error().cause().outermost(), "nicht positiv");
  EXPECT_TRUE(outer(true));
  EXPECT_EQ(*outer(false).error().find_system(), std::errc::no_such_file_or_directory);
}

TEST(Error, TryMovesOutMoveOnlyValues) {
  auto make = []() -> Result<std::unique_ptr<int>> { return std::make_unique<int>(7); };
  auto use = [&]() -> Result<int> {
    // unique_ptr cannot be copied, so this compiles only if TRY moves the value out.
    auto p = TRY(make());
    return *p;
  };
  EXPECT_EQ(*use(), 7);
}

} // namespace
} // namespace tarnwick
