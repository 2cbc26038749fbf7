#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/language.hpp"

namespace tarnwick::language {

// Lets the catalog be searched with a string_view, without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// German text -> English text.
using Catalog = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// The compiled-in catalog text (a JSON object, German key -> English value).
extern const std::string_view catalog_text;

// The German text itself for German (the catalog is not touched then), else its English text when the catalog
// holds exactly this text, else the text unchanged. Safe from any thread; the catalog is built on first use.
std::string translate_message(Language language, std::string_view german);

// Parses the compiled-in catalog.
Result<Catalog> load_message_catalog();

// The members of a catalog text in their order. The text must be one JSON
// object of strings with no key twice; only white space may follow it.
Result<std::vector<std::pair<std::string, std::string>>> parse_catalog_entries(std::string_view text);

// Whether the catalog has been built in this process.
bool message_catalog_built();

} // namespace tarnwick::language
