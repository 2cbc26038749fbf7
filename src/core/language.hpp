#pragma once

#include <optional>
#include <string_view>

namespace tarnwick {

// The page's language: German is the texts' own language, English goes
// through the message catalog. The code is also the value of
// TARNWICK_LANGUAGE handed to the game and the update helper.
enum class Language { de = 0, en = 1 };

inline constexpr std::string_view language_environment_name = "TARNWICK_LANGUAGE";

constexpr std::string_view language_code(Language language) { return language == Language::en ? "en" : "de"; }

// "de" or "en" exactly; anything else is none.
constexpr std::optional<Language> parse_language_code(std::string_view code) {
  if (code == "de") return Language::de;
  if (code == "en") return Language::en;
  return std::nullopt;
}

} // namespace tarnwick
