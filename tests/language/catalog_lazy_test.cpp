/*
 * Shows that German lookups leave the catalog unbuilt and the first English one builds it, which
 * requires a process where nothing has asked for English before.
 */
#include "language/catalog.hpp"

#include <gtest/gtest.h>

namespace tarnwick::language {
namespace {

TEST(MessageCatalogLazy, GermanNeverBuildsTheCatalogEnglishBuildsItOnce) {
  EXPECT_EQ(translate_message(Language::de, "Bitte erneut anmelden."), "Bitte erneut anmelden.");
  EXPECT_EQ(translate_message(Language::de, "Launcher öffnen"), "Launcher öffnen");
  EXPECT_FALSE(message_catalog_built());
  EXPECT_EQ(translate_message(Language::en, "Launcher öffnen"), "Open launcher");
  EXPECT_TRUE(message_catalog_built());
}

} // namespace
} // namespace tarnwick::language
