#include "release/base64.hpp"

#include <gtest/gtest.h>

namespace tarnwick::release {
namespace {

TEST(Base64Url, DecodesCanonicalText) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"AA", std::string(1, '\0')},
      {"Zm8", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg", "foob"},
      {"-_8", "\xfb\xff"}, // the two URL-safe characters
      {"____", "\xff\xff\xff"},
  };
  for (const auto& c : cases) {
    auto r = decode_base64url(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().full_text();
    EXPECT_EQ(*r, c.bytes) << c.text;
    EXPECT_EQ(encode_base64url(c.bytes), c.text);
  }
}

TEST(Base64Url, RefusesEverythingButStrictUnpaddedText) {
  const char* cases[] = {
      "Zm8=",        // padding where it would be correct
      "Zm9v=",       // padding after a full group
      "=Zm9v",       // padding in front
      "Zm+v",        // standard alphabet
      "Zm/v",        // standard alphabet
      "Zm9 v",       // space
      "Zm9v\n",      // line break
      "Zm9v\r",      // carriage return
      "Z",           // one character in the last group
      "Zm9vY",       // length mod 4 == 1
      "Zm9",         // "9" leaves set unused bits ("Zm8" is canonical)
      "AB",          // B leaves a set low bit
      "AAB",         // low 2 bits of B set
      "Zm9\xc3\xa4", // non-ASCII
  };
  for (const char* text : cases) {
    auto r = decode_base64url(text);
    EXPECT_FALSE(r) << '"' << text << "\" decoded";
  }
  EXPECT_FALSE(decode_base64url(std::string_view("Zm\0v", 4)));
}

} // namespace
} // namespace tarnwick::release
