/*
 * Feeds version texts to the parser and checks three things: the parts read from valid texts, the
 * refusal of malformed ones, and the order of parsed versions. The ordering test dereferences
 * parse results unchecked, so its texts must all be valid.
 */
#include "core/semver.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(SemVer, ReadsValidVersions) {
  auto v = parse_semver("1.2.3-alpha.10+build.7");
  ASSERT_TRUE(v) << v.error().full_text();
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"alpha", "10"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "7"}));
  EXPECT_EQ(to_string(*v), "1.2.3-alpha.10+build.7");
  // This is 2^64 - 1, the largest value a 64-bit part can hold; the next number up stands in the
  // refused list below.
  auto max = parse_semver("18446744073709551615.0.0");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->major, UINT64_MAX);
  EXPECT_TRUE(parse_semver("0.0.0")->is_plain());
  EXPECT_TRUE(parse_semver("1.0.0+001")); // build identifiers may have leading zeros
  EXPECT_TRUE(parse_semver("1.0.0-x-y-z.--"));
}

TEST(SemVer, RefusesMalformedVersions) {
  // A leading zero is refused in a numeric pre-release identifier ("1.2.3-01"), although the same
  // zeros are accepted after a plus.
  for (const char* text :
       {"",       "1",      "1.2",      "1.2.3.4",    "01.2.3",    "1.02.3",
        "1.2.03", "v1.2.3", " 1.2.3",   "1.2.3 ",     "+1.2.3",    "-1.2.3",
        "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "18446744073709551616.0.0",
        "1.2.x",  "1..3",   "1.2.3-+"}) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
}

TEST(SemVer, OrdersByPrecedence) {
  // The ordered list from the SemVer 2.0.0 text, plus numeric (not textual) order.
  const char* ordered[] = {"0.0.5",      "0.0.10",       "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
                           "2.0.0",      "2.1.0",        "2.1.1"};
  // Only neighbours are compared, each pair in both directions, so a text added here must go at
  // its place in the order.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = *parse_semver(ordered[i]);
    auto b = *parse_semver(ordered[i + 1]);
    EXPECT_TRUE(semver_precedence(a, b) < 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_TRUE(semver_precedence(b, a) > 0) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build identifiers do not count for precedence, but semver_order still tells the two versions
  // apart.
  auto a = *parse_semver("1.0.0+a");
  auto b = *parse_semver("1.0.0+b");
  EXPECT_TRUE(semver_precedence(a, b) == 0);
  EXPECT_TRUE(semver_order(a, b) < 0);
}

} // namespace
} // namespace tarnwick
