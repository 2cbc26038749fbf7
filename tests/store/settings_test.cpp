/*
 * Checks how preferences and version floors are written to and read from JSON files in a store
 * folder, and how the small parsers beneath them treat names and UTF-8. Missing files give default
 * values, while damaged ones give an error with a fixed outer message, so the two cases must stay
 * distinct. Writing is compared byte for byte; reading is looser and accepts free key order,
 * missing preference keys and unknown keys.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "release/component.hpp"
#include "store/floor.hpp"
#include "store/preferences.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::store {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

const std::string settings_damaged =
    "Die Einstellungen sind beschädigt. Bitte das Setup zur Reparatur starten.";
const std::string floor_damaged = "Der gespeicherte Versionsstand ist beschädigt.";
// Each key is written even when its value is null, in this order. A new preference, a changed
// default or another key order has to be repeated here.
const std::string defaults_json =
    R"({"gameWindow":"tray","parent":null,"pending":null,"paused":false,"failedUpdate":null,"gamePid":null})";

// Gives each test a store in a temporary folder of its own. The store is initialised from tmp, so
// tmp has to be declared before it.
class Settings : public ::testing::Test {
protected:
  // The store is put together by hand and not by launcher_store, so its folder does not exist yet.
  void SetUp() override { fs::create_directory(store.data_dir); }
  TempFolder tmp;
  LauncherStore store{tmp / "prod-alpha-windows-x64", "prod-alpha-windows-x64"};
  fs::path settings() const { return store.data_dir / "settings.json"; }
};

TEST_F(Settings, MissingFileGivesDefaultsAndWritesNothing) {
  auto p = load_preferences(store);
  ASSERT_TRUE(p) << p.error().full_text();
  EXPECT_EQ(*p, Preferences{});
  // Loading must not leave a file behind: the defaults reach the disk only through a save.
  EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(Settings, SavedFileHoldsAllKeysInOrderWithoutWhitespace) {
  ASSERT_TRUE(save_preferences(store, Preferences{}));
  EXPECT_EQ(test::read_file(settings()), defaults_json);

  Preferences full;
  full.game_window = GameWindowMode::minimize;
  full.parent = fs::path(u8"/home/spieler/Spiele \"neu\"/Ü");
  full.pending = Component::launcher;
  full.paused = true;
  // The largest values show that numbers pass through as integers; a double could not hold
  // 18446744073709551615 exactly.
  full.failed_update = UINT64_MAX;
  full.game_pid = UINT32_MAX;
  ASSERT_TRUE(save_preferences(store, full));
  EXPECT_EQ(test::read_file(settings()),
            R"({"gameWindow":"minimize","parent":"/home/spieler/Spiele \"neu\"/Ü","pending":"launcher",)"
            R"("paused":true,"failedUpdate":18446744073709551615,"gamePid":4294967295})");
  auto back = load_preferences(store);
  ASSERT_TRUE(back) << back.error().full_text();
  EXPECT_EQ(*back, full);
}

TEST_F(Settings, ReadingTable) {
  struct Case {
    const char* text;
    Preferences expected;
  };
  Preferences open_mode;
  open_mode.game_window = GameWindowMode::open;
  Preferences game_pending;
  game_pending.pending = Component::game;
  // A process number of 0 is a value of its own and is not read as null.
  game_pending.game_pid = 0;
  game_pending.failed_update = 7;
  // Absent keys keep their defaults, unknown keys are skipped whatever they hold, and whitespace
  // around the object is allowed. Null is accepted for parent, pending, failedUpdate and gamePid.
  const Case cases[] = {
      {"{}", {}},
      {" {}\n\t ", {}},
      {R"({"volume":0.5,"future":{"a":[null]}})", {}},
      {R"({"parent":null,"pending":null,"failedUpdate":null,"gamePid":null})", {}},
      {R"({"gameWindow":"open"})", open_mode},
      {R"({"gamePid":0,"pending":"game","failedUpdate":7})", game_pending},
  };
  for (const auto& c : cases) {
    auto p = parse_preferences(c.text);
    ASSERT_TRUE(p) << c.text << ": " << p.error().full_text();
    EXPECT_EQ(*p, c.expected) << c.text;
  }
}

TEST_F(Settings, DamagedFilesAreRefusedWithTheCauseBelow) {
  // A repeated key is refused even when it is unknown, as with "volume". 4294967296 is one more
  // than 32 bits hold, and 1.0 is refused although it is a whole number. Unlike the optional keys,
  // gameWindow and paused take no null. An empty file counts as damaged, not as missing, and a
  // byte order mark is not skipped.
  const std::string refused[] = {
      R"({"gameWindow":"tray","gameWindow":"open"})",
      R"({"volume":1,"volume":2})",
      R"({"gameWindow":"fullscreen"})",
      R"({"gameWindow":null})",
      R"({"gamePid":4294967296})",
      R"({"gamePid":-1})",
      R"({"gamePid":1.0})",
      R"({"paused":null})",
      R"({"paused":"false"})",
      R"({"pending":"engine"})",
      R"({"parent":5})",
      R"({"failedUpdate":-3})",
      R"(["tray",null,null,false,null,null])",
      R"({} x)",
      "",
      "\xEF\xBB\xBF{}",
  };
  for (const auto& text : refused) {
    test::write_file(settings(), text);
    auto p = load_preferences(store);
    ASSERT_FALSE(p) << text;
    EXPECT_EQ(p.error().outermost(), settings_damaged) << text;
    // The user sees the same sentence for every entry; the reason for the refusal is kept as the
    // cause below it.
    EXPECT_TRUE(p.error().has_cause()) << text;
  }

  // A link or folder in place of the file, or one over the size limit.
  fs::remove(settings());
#if !defined(_WIN32) // wine makes no links
  // The target holds valid settings, so only the link can be the reason for the refusal.
  test::write_file(store.data_dir / "elsewhere.json", "{}");
  fs::create_symlink(store.data_dir / "elsewhere.json", settings());
  EXPECT_EQ(load_preferences(store).error().outermost(), settings_damaged);
  fs::remove(settings());
#endif
  fs::create_directory(settings());
  EXPECT_EQ(load_preferences(store).error().outermost(), settings_damaged);
  fs::remove(settings());
  // Two braces and 65535 spaces make 65537 bytes, one over the limit of 65536. The padding is
  // valid JSON whitespace, so the size alone decides.
  test::write_file(settings(), "{}" + std::string(65535, ' '));
  auto too_big = load_preferences(store);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().cause().outermost(), "Die Datei überschreitet die zulässige Größe.");
  // One space less makes exactly 65536 bytes, which is still accepted.
  test::write_file(settings(), "{}" + std::string(65534, ' '));
  EXPECT_TRUE(load_preferences(store));
}

TEST_F(Settings, ExtraKeysDisappearOnTheNextSave) {
  test::write_file(settings(), R"({"volume":0.8,"paused":true})");
  auto p = load_preferences(store);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->paused);
  ASSERT_TRUE(save_preferences(store, *p));
  EXPECT_EQ(test::read_file(settings()).find("volume"), std::string::npos);
}

// Bytes that are no UTF-8 exist only in Linux names (Windows: a lone
// surrogate, store_windows_test.cpp).
#if !defined(_WIN32)
TEST_F(Settings, AParentThatIsNoUtf8CannotBeSavedAndTheOldFileStays) {
  // Puts a known good file in place, so that the end of the test can show that the refused save
  // left it untouched.
  ASSERT_TRUE(save_preferences(store, Preferences{}));
  Preferences p;
  p.parent = fs::path("/games/\xff\xfe");
  auto s = save_preferences(store, p);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().outermost(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(test::read_file(settings()), defaults_json);
}
#endif

TEST_F(Settings, FloorFilesPerComponent) {
  // A component without a floor file has the default floor, and that is no error.
  auto none = read_floor(store, Component::game);
  ASSERT_TRUE(none) << none.error().full_text();
  EXPECT_EQ(*none, release::Floor{});

  const std::string hash(64, 'a');
  ASSERT_TRUE(write_floor(store, Component::launcher, release::Floor{42, hash}));
  EXPECT_EQ(test::read_file(store.data_dir / "launcher-floor.json"),
            R"({"sequence":42,"payload_hash":")" + hash + R"("})");
  // Each component has its own file: writing the launcher's floor leaves the game's at its
  // default.
  EXPECT_EQ(*read_floor(store, Component::launcher), (release::Floor{42, hash}));
  EXPECT_EQ(*read_floor(store, Component::game), release::Floor{});

  // Reading takes the keys in either order, skips unknown ones and does not insist on the 64
  // characters of a real hash.
  test::write_file(store.data_dir / "game-floor.json", R"({"payload_hash":"x","sequence":3,"note":[1]})");
  EXPECT_EQ(*read_floor(store, Component::game), (release::Floor{3, "x"}));
}

TEST_F(Settings, DamagedFloors) {
  // Unlike the preferences, a floor has no optional keys: both must be there once, with the right
  // type, and nothing may follow the object.
  const std::string refused[] = {
      R"({"sequence":3})",
      R"({"payload_hash":"x"})",
      R"({"sequence":3,"payload_hash":"x","sequence":4})",
      R"({"sequence":-3,"payload_hash":"x"})",
      R"({"sequence":3,"payload_hash":null})",
      R"([3,"x"])",
      R"({"sequence":3,"payload_hash":"x"}{})",
  };
  for (const auto& text : refused) {
    test::write_file(store.data_dir / "game-floor.json", text);
    auto f = read_floor(store, Component::game);
    ASSERT_FALSE(f) << text;
    EXPECT_EQ(f.error().outermost(), floor_damaged) << text;
  }
  // The full text has to name the missing key, since the outermost message is the same for all
  // damage.
  test::write_file(store.data_dir / "game-floor.json", R"({"sequence":3})");
  EXPECT_NE(read_floor(store, Component::game).error().full_text().find("payload_hash"), std::string::npos);
}

TEST(Variants, NamesAndRefusals) {
  EXPECT_EQ(*parse_component("launcher"), Component::launcher);
  EXPECT_EQ(component_name(Component::game), "game");
  EXPECT_EQ(*parse_game_window_mode("minimize"), GameWindowMode::minimize);
  EXPECT_EQ(game_window_mode_name(GameWindowMode::open), "open");
  // Names are matched with their case, so "Tray" is not "tray". The message lists the accepted
  // names in a fixed order.
  auto bad = parse_game_window_mode("Tray");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().outermost(),
            R"(unbekannte Variante "Tray", erwartet eine von "tray", "minimize", "open")");
  EXPECT_FALSE(parse_component(""));
}

// The refused bytes are, in order: a byte that UTF-8 never uses, two overlong forms of the slash,
// the surrogate U+D800, a value just above U+10FFFF, and two sequences that end too early.
TEST(Utf8, WellFormedOnly) {
  EXPECT_TRUE(is_valid_utf8("plain / Ü € 𝄞"));
  for (const char* bad :
       {"\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc3", "\xe2\x82"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

} // namespace
} // namespace tarnwick::store
