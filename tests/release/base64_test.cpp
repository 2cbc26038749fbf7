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

// libsodium's decoder takes every byte above 0x7F for "_"; such a text is
// refused like any other character outside the alphabet. Each refusal names
// its reason.
TEST(Base64Url, NamesWhyATextIsRefused) {
  struct Case {
    std::string_view text;
    const char* message;
  } cases[] = {
      {"Zm9\xc3", "unzulässiges Zeichen im Base64-Text"},
      {"\x80\xff__", "unzulässiges Zeichen im Base64-Text"},
      {"Zm9vZm9\xbf", "unzulässiges Zeichen im Base64-Text"},
      {"Zm+v", "unzulässiges Zeichen im Base64-Text"},
      {"Zm8=", "Base64-Text mit Füllzeichen"},
      {"Zm9vY", "unzulässige Länge des Base64-Texts"},
      {"Zm9", "nicht kanonisches Ende des Base64-Texts"},
      {"AAB", "nicht kanonisches Ende des Base64-Texts"},
  };
  for (const auto& c : cases) {
    auto r = decode_base64url(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().full_text(), c.message) << c.text;
  }
}

} // namespace
} // namespace tarnwick::release
