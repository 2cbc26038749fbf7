/*
 * Checks that parsing takes the hyphenated, bare, braced and URN spellings and gives back one
 * lower-case text, that near misses are refused with a message, and that generated ids carry the
 * version and variant bits and survive a round trip through text.
 */
#include "core/uuid.hpp"

#include <set>

#include <gtest/gtest.h>

#include "platform/random.hpp"

namespace tarnwick {
namespace {

constexpr const char* canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(Uuid, ReadsTheUsualForms) {
  for (const char* text :
       {"67e55044-10b1-426f-9247-bb680e5fe0c8", "67E55044-10B1-426F-9247-BB680E5FE0C8",
        "67e5504410b1426f9247bb680e5fe0c8", "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", "URN:UUID:67E55044-10b1-426f-9247-bb680e5fe0c8"}) {
    auto id = Uuid::parse(text);
    ASSERT_TRUE(id) << text << ": " << id.error().full_text();
    EXPECT_EQ(id->to_string(), canonical) << text;
  }
}

TEST(Uuid, RefusesOtherTexts) {
  // The URN prefix needs the hyphenated form: in front of bare digits, which are accepted on their
  // own, it is refused.
  for (const char* text :
       {"", "67e55044-10b1-426f-9247-bb680e5fe0c", "67e55044-10b1-426f-9247-bb680e5fe0c80",
        "67e55044+10b1-426f-9247-bb680e5fe0c8", "67e5504-410b1-426f-9247-bb680e5fe0c8",
        "g7e55044-10b1-426f-9247-bb680e5fe0c8", "67e5504410b1426f9247bb680e5fe0cz",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8", "(67e55044-10b1-426f-9247-bb680e5fe0c8)",
        "urn:uuid:67e5504410b1426f9247bb680e5fe0c8", " 67e55044-10b1-426f-9247-bb680e5fe0c8", "backup"}) {
    auto id = Uuid::parse(text);
    EXPECT_FALSE(id) << text;
    if (!id) {
      EXPECT_FALSE(id.error().outermost().empty());
    }
  }
}

TEST(Uuid, RandomVersionFourInLowerCase) {
  Uuid::Bytes ones;
  ones.fill(0xFF);
  // Only the fixed bits differ from the input: byte 6 turns from ff to 4f and byte 8 from ff to
  // bf. Zero bytes give 40 and 80 there.
  EXPECT_EQ(Uuid::from_random_bytes(ones).to_string(), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(Uuid::from_random_bytes(Uuid::Bytes{}).to_string(), "00000000-0000-4000-8000-000000000000");
  EXPECT_TRUE(Uuid().is_nil());

  std::set<Uuid> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = platform::random_uuid();
    ASSERT_TRUE(id);
    std::string text = id->to_string();
    // Index 14 opens the third group (8 + 1 + 4 + 1 characters before it), index 19 the fourth.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    EXPECT_EQ(*Uuid::parse(text), *id);
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

} // namespace
} // namespace tarnwick
