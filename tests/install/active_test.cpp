/*
 * Takes the active.json record through write_active and read_active: missing, written and read
 * back, hand-written in odd but accepted forms, damaged, too large, and in a folder that was never
 * set up as an installation. The fixture prepares a fresh installation root for each test. Reader
 * cases put their text in place directly, so they don't depend on what the writer produces.
 */
#include "install/active.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace tarnwick::install {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

const Uuid id = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");

class ActiveVersion : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(create_install_folders(game)); }
  // Declared before game, whose root is built from it.
  TempFolder tmp;
  Installation game{tmp / "Spiel", "prod-alpha-windows-x64:game"};
  fs::path file() const { return game.root / "active.json"; }
};

TEST_F(ActiveVersion, NoneWithoutTheFile) {
  auto a = read_active(game);
  ASSERT_TRUE(a) << a.error().full_text();
  // The outer result says that reading worked, the inner value whether a record exists; a missing
  // file is therefore no error.
  EXPECT_FALSE(*a);
}

TEST_F(ActiveVersion, WrittenCompactlyAndReadBack) {
  // The sequence is 2^64 - 1; passing it through a double would change its digits.
  Active active{id, "1.2.3", 18446744073709551615u};
  ASSERT_TRUE(write_active(game, active));
  EXPECT_EQ(
      test::read_file(file()),
      R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","version":"1.2.3","sequence":18446744073709551615})");
  auto back = read_active(game);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, active);
}

TEST_F(ActiveVersion, ReadingRules) {
  // Key order, upper-case hex digits, braces round the id, unknown keys, trailing blanks and a
  // plain array in field order are tolerated.
  const char* accepted[] = {
      R"({"sequence":4,"version":"0.1.0","id":"67E55044-10B1-426F-9247-BB680E5FE0C8","extra":[1]})",
      R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","0.1.0",4])",
      R"({"id":"{67e55044-10b1-426f-9247-bb680e5fe0c8}","version":"0.1.0","sequence":4} )",
  };
  for (const char* text : accepted) {
    test::write_file(file(), text);
    auto a = read_active(game);
    ASSERT_TRUE(a && *a) << text;
    EXPECT_EQ(**a, (Active{id, "0.1.0", 4})) << text;
  }
  const char* refused[] = {
      R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","version":"0.1.0","sequence":4,"sequence":5})",
      R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","version":"0.1.0","sequence":4} trailing)",
      R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","version":"0.1.0"})",
      R"({"id":"not-a-uuid","version":"0.1.0","sequence":4})",
      R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","version":"0.1.0","sequence":-4})",
      R"({"id":null,"version":"0.1.0","sequence":4})",
      "{x",
      "",
  };
  // The player sees a sentence of ours; the reader's own text stays below it.
  for (const char* text : refused) {
    test::write_file(file(), text);
    auto a = read_active(game);
    ASSERT_FALSE(a) << text;
    EXPECT_EQ(a.error().outermost(), "Eine Datei ist beschädigt. Bitte die Installation reparieren.") << text;
    ASSERT_TRUE(a.error().has_cause()) << text;
    EXPECT_FALSE(a.error().cause().outermost().empty()) << text;
  }
  // One byte more than 64 KiB. Blanks alone aren't JSON either, so the size message shows that the
  // limit is applied before parsing.
  test::write_file(file(), std::string(65537, ' '));
  EXPECT_EQ(read_active(game).error().outermost(), "Die Datei überschreitet die zulässige Größe.");
}

TEST_F(ActiveVersion, TheMarkerIsCheckedFirst) {
  // Same marker text, but create_install_folders never ran for this root, so even a well-formed
  // record in it is refused.
  Installation foreign{tmp / "foreign", game.marker};
  test::write_file(foreign.root / "active.json",
                   R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","version":"0.1.0","sequence":4})");
  EXPECT_FALSE(read_active(foreign));
  fs::remove(foreign.root / "active.json");
  test::write_file(foreign.root / "other", "x");
  EXPECT_FALSE(write_active(foreign, Active{id, "0.1.0", 4}));
  EXPECT_FALSE(fs::exists(foreign.root / "active.json"));
}

} // namespace
} // namespace tarnwick::install
