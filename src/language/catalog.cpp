/*
 * Turns German launcher texts into English through a hash map parsed from the compiled-in JSON
 * text. The first English lookup builds the map in a function-local static, so threads that arrive
 * together wait for one build and later ones only read it.
 */
#include "language/catalog.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/json_record.hpp"

namespace tarnwick::language {

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::atomic<bool> built{false};

Catalog build_catalog() {
  auto catalog = load_message_catalog();
  if (!catalog) {
    // Only a broken build can get here; there is no sensible way to go on.
    std::fprintf(stderr, "launcher catalog: %s\n", catalog.error().full_text().c_str());
    std::abort();
  }
  // Set only after a successful parse; a failed one has aborted above.
  built.store(true, std::memory_order_release);
  return std::move(*catalog);
}

const Catalog& catalog() {
  static const Catalog instance = build_catalog();
  return instance;
}

} // namespace

Result<Entries> parse_catalog_entries(std::string_view text) {
  Entries entries;
  TRY(json::read_string_members(text, [&](std::string&& german, std::string&& english) {
    entries.emplace_back(std::move(german), std::move(english));
  }));
  return entries;
}

Result<Catalog> load_message_catalog() {
  auto entries = TRY(parse_catalog_entries(catalog_text));
  Catalog map;
  map.reserve(entries.size());
  // Moves both strings out of the entry list, which is dropped when this function returns.
  for (auto& [german, english] : entries) map.emplace(std::move(german), std::move(english));
  return map;
}

std::string translate_message(Language language, std::string_view german) {
  if (language != Language::en) return std::string(german);
  const Catalog& map = catalog();
  auto found = map.find(german);
  if (found == map.end()) return std::string(german);
  return found->second;
}

// Reads the flag alone, so asking does not trigger the build.
bool message_catalog_built() { return built.load(std::memory_order_acquire); }

} // namespace tarnwick::language
