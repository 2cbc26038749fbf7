/*
 * Checks that case folding touches ASCII letters only and leaves the bytes of UTF-8 characters
 * alone, and that hex output is fixed.
 */
#include "core/ascii.hpp"

#include <array>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(Ascii, OnlyTheLettersAToZChangeCase) {
  EXPECT_EQ(ascii_lower("AZaz09@[`{ Ä\xC3\x84"), "azaz09@[`{ Ä\xC3\x84");
  EXPECT_TRUE(ascii_iequals("Authorization", "aUTHORIZATION"));
  EXPECT_TRUE(ascii_iequals("", ""));
  EXPECT_FALSE(ascii_iequals("exe", "exe "));
  EXPECT_FALSE(ascii_iequals("@", "`")) << "the bytes next to the letters are no letters";
  EXPECT_FALSE(ascii_iequals("\xC3\x84", "\xC3\xA4")) << "Ä and ä differ outside ASCII";
}

TEST(Ascii, HexIsLowerCaseHighNibbleFirst) {
  const std::array<unsigned char, 4> bytes{0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(lower_hex(bytes), "000fa5ff");
  // No bytes give an empty string, not an error.
  EXPECT_EQ(lower_hex({}), "");
}

} // namespace
} // namespace tarnwick
