/*
 * Checks the German to English catalog from both ends: what translate_message returns for given
 * texts, and what the parser makes of the compiled catalog text. Two tests also compare that text
 * byte for byte with files under TARNWICK_SOURCE_DIR, so the source tree must be present when they
 * run.
 */
#include "language/catalog.hpp"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick::language {
namespace {

// Binary mode keeps line ends as they are on disk, which the byte comparisons depend on. A file
// that cannot be opened records a failure and yields an empty string, so the caller's comparison
// fails too.
std::string read_source_file(const std::string& relative) {
  std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(MessageCatalog, FixedRowsTranslateExactly) {
  // Different German texts may share one English text, as Wartung and Wartungsarbeiten do, so the
  // table cannot be read backwards.
  const std::pair<const char*, const char*> rows[] = {
      {"Startdaten werden geprüft …", "Checking startup data …"},
      {"Dateien prüfen", "Checking files"},
      {"Herunterladen", "Downloading"},
      {"Spiel starten", "Starting game"},
      {"Installieren", "Install"},
      {"Wird vorbereitet", "Preparing"},
      {"Der Vorgang wurde unterbrochen.", "Operation interrupted."},
      {"Die Passwörter stimmen nicht überein.", "The passwords don’t match."},
      {"Die Oberfläche konnte nicht vollständig geladen werden. Bitte das Setup erneut öffnen.",
       "The interface failed to load completely. Please run the installer again."},
      {"Tarnwick für Windows", "Tarnwick for Windows"},
      {"Zielordner für Tarnwick wählen", "Choose a folder for Tarnwick"},
      {"Als Symbol neben der Uhr anzeigen", "Show an icon in the system tray"},
      {"Launcher öffnen", "Open launcher"},
      {"Launcher beenden", "Quit launcher"},
      {"Bitte erneut anmelden.", "Please sign in again."},
      {"Wartung", "Maintenance"},
      {"Wartungsarbeiten", "Maintenance"},
      {"Nach Updates suchen", "Check for updates"},
      {"Update prüfen", "Check for updates"},
      // Placeholders are mapped as patterns; filling them in is the caller's job.
      {"Hallo, {name}", "Hello, {name}"},
      {"{size} Platz benötigt", "{size} required"},
      {"Tarnwick {version} ist installiert.", "Tarnwick {version} is installed."},
      {"{size} übrig", "{size} remaining"},
  };
  for (const auto& [german, english] : rows)
    EXPECT_EQ(translate_message(Language::en, german), english) << german;
}

TEST(MessageCatalog, IdentityEntriesReadTheSameInBothLanguages) {
  for (const char* text : {"Server online", "Brassmoor · Ember Meadow"}) {
    EXPECT_EQ(translate_message(Language::en, text), text);
    EXPECT_EQ(translate_message(Language::de, text), text);
  }
}

// A text without an entry comes back unchanged. One different letter case, a missing full stop or
// an outer space is enough to miss, and so is a placeholder already filled in: "Hallo, Ana" does
// not match "Hallo, {name}". Callers therefore translate first and fill in afterwards.
TEST(MessageCatalog, OnlyWholeExactTextsAreTranslated) {
  for (const char* text : {"bitte erneut anmelden.", "Bitte erneut anmelden", "Bitte erneut anmelden. ",
                           " Bitte erneut anmelden.", "Hallo, Ana", "Tarnwick 0.0.5 ist installiert.",
                           "Download pausiert. Download abgebrochen.", "", "Ein Text vom Dienst."})
    EXPECT_EQ(translate_message(Language::en, text), text);
  EXPECT_EQ(translate_message(Language::de, "Launcher öffnen"), "Launcher öffnen");
}

TEST(MessageCatalog, CatalogHoldsEveryMemberOnceInOrder) {
  auto entries = parse_catalog_entries(catalog_text);
  ASSERT_TRUE(entries) << entries.error().full_text();
  // The count and the positions below are fixed numbers, so adding, removing or moving entries
  // means changing them here.
  ASSERT_EQ(entries->size(), 295u);
  EXPECT_EQ(entries->front().first, "Verbindung erneut prüfen");
  EXPECT_EQ((*entries)[9].first, "spieler@tarnwick.com");
  EXPECT_EQ(entries->back().first, "Spiele 5 gegen 5 auf Brassmoor oder 10 gegen 10 in Ember Meadow. Private "
                                   "Lobbys kannst du auch allein starten.");
  // Counts how many German texts lead to each English one. Seven English texts are used twice and
  // none more often, so 295 entries give 288 distinct translations.
  std::map<std::string, int> uses;
  for (const auto& [german, english] : *entries) {
    EXPECT_FALSE(english.empty()) << german;
    ++uses[english];
  }
  int shared = 0;
  for (const auto& [english, count] : uses) {
    EXPECT_LE(count, 2) << english;
    if (count == 2) ++shared;
  }
  EXPECT_EQ(shared, 7);
  EXPECT_TRUE(catalog_text.ends_with("}\n"));
  // Keyed by the German text, the map would be smaller than the list if a key came up twice.
  auto map = load_message_catalog();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), 295u);
}

TEST(MessageCatalog, CompiledTextIsTheSourceFile) {
  EXPECT_EQ(read_source_file("src/language/catalog.json"), catalog_text);
}

TEST(MessageCatalog, PageTableIsTheCatalogWrappedAsAScriptConstant) {
  // The catalog ends in a line break, so the expected semicolon stands on a line of its own.
  const std::string expected = "const english = " + std::string(catalog_text) + ";";
  const std::string page = read_source_file("dist/en.js");
  // Compared as a whole; on a difference, say where it starts.
  if (page != expected) {
    // Stops at the first differing byte, or at the end of the shorter text when one is the
    // beginning of the other.
    std::size_t at = 0;
    while (at < page.size() && at < expected.size() && page[at] == expected[at]) ++at;
    ADD_FAILURE() << "dist/en.js differs from src/language/catalog.json at byte " << at
                  << "; regenerate it as \"const english = \" + catalog.json + \";\"";
  }
}

// Only a single object whose values are all strings is accepted. Trailing text, a second object, a
// repeated key, a nested value, empty input and a leading byte order mark are each refused.
TEST(MessageCatalog, BadCatalogTextsAreRefused) {
  for (std::string_view bad :
       {R"({"a":"b"} x)", R"({"a":"b"}{})", R"({"a":"b","a":"c"})", R"({"a":1})", R"({"a":null})",
        R"({"a":{"b":"c"}})", R"(["a"])", R"("a")", R"({"a":"b")", "", "\xEF\xBB\xBF{}"}) {
    EXPECT_FALSE(parse_catalog_entries(bad)) << bad;
  }
  // Whitespace around the object is allowed, and b stays before a: entries keep the order of the
  // text and are not sorted.
  auto ok = parse_catalog_entries(" {\"b\":\"1\", \"a\":\"2\"} \n\t");
  ASSERT_TRUE(ok);
  EXPECT_THAT(*ok, ::testing::ElementsAre(std::pair<std::string, std::string>{"b", "1"},
                                          std::pair<std::string, std::string>{"a", "2"}));
}

TEST(MessageCatalog, ConcurrentFirstUseSeesOneCatalog) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element without a lock; the results
  // are read only after all have joined.
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&results, i] { results[i] = translate_message(Language::en, "Launcher beenden"); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "Quit launcher");
}

} // namespace
} // namespace tarnwick::language
