#include "core/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(ShortEcho, KeepsShortTextAndCutsLongTextAtACodePointWithAnEllipsis) {
  const std::string forty(echo_characters, 'a');
  struct Case {
    std::string text;
    std::string echoed;
  };
  const Case cases[] = {
      {"", ""},
      {"perform", "perform"},
      {forty, forty},
      {forty + "b", forty + "…"},
      {std::string(10'000'000, 'x'), std::string(echo_characters, 'x') + "…"},
      // Two-, three- and four-byte characters count as one each.
      {std::string(39, 'a') + "äb", std::string(39, 'a') + "ä…"},
      {std::string(39, 'a') + "😀😀", std::string(39, 'a') + "😀…"},
      {std::string(39, 'a') + "„“", std::string(39, 'a') + "„…"},
      {std::string(41, 'a') + "😀", forty + "…"},
      // A byte that starts no sequence counts as one character.
      {std::string(39, 'a') + "\xff\xfe", std::string(39, 'a') + "\xff…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(short_echo(c.text), c.echoed) << c.text.substr(0, 60);
  }
  // Text of many-byte characters only: 40 whole characters survive.
  std::string emoji;
  for (int i = 0; i < 100'000; ++i) emoji += "😀";
  const std::string echoed = short_echo(emoji);
  EXPECT_EQ(count_characters(echoed), echo_characters + 1);
  EXPECT_TRUE(is_valid_utf8(echoed));
  EXPECT_EQ(echoed, emoji.substr(0, 4 * echo_characters) + "…");
}

} // namespace
} // namespace tarnwick
