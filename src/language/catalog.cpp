#include "language/catalog.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tarnwick::language {

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Reads exactly one JSON object whose members are all strings.
class CatalogReader {
public:
  using json = nlohmann::json;

  Result<Entries> run(std::string_view input) {
    if (input.size() >= 3 && static_cast<unsigned char>(input[0]) == 0xEF &&
        static_cast<unsigned char>(input[1]) == 0xBB && static_cast<unsigned char>(input[2]) == 0xBF)
      return fail("Byte-Order-Mark nicht erlaubt");
    const bool ok = json::sax_parse(input.begin(), input.end(), this, json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (error_) return fail(std::move(*error_));
    if (!ok || !done_) return fail("ungültiges JSON");
    return std::move(entries_);
  }

  bool null() { return value("null"); }
  bool boolean(bool) { return value("Wahrheitswert"); }
  bool number_integer(json::number_integer_t) { return value("Zahl"); }
  bool number_unsigned(json::number_unsigned_t) { return value("Zahl"); }
  bool number_float(json::number_float_t, const std::string&) { return value("Zahl"); }
  bool binary(json::binary_t&) { return value("Binärwert"); }
  bool string(std::string& text) {
    if (!in_object_ || !pending_) return value("Zeichenkette");
    entries_.emplace_back(std::move(*pending_), std::move(text));
    pending_.reset();
    return true;
  }
  bool start_object(std::size_t) {
    if (in_object_ || done_) return value("Objekt");
    in_object_ = true;
    return true;
  }
  bool start_array(std::size_t) { return value("Liste"); }
  bool end_object() {
    in_object_ = false;
    done_ = true;
    return true;
  }
  bool end_array() { return false; }
  bool key(std::string& german) {
    if (!keys_.emplace(german, 0).second) return failed(fmt::format("Schlüssel \"{}\" doppelt", german));
    pending_ = std::move(german);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (!error_) error_ = Error::msg(ex.what());
    return false;
  }

private:
  bool value(const char* found) {
    if (pending_) return failed(fmt::format("\"{}\": Zeichenkette erwartet, {} gefunden", *pending_, found));
    return failed(fmt::format("Objekt erwartet, {} gefunden", found));
  }
  bool failed(std::string message) {
    if (!error_) error_ = Error::msg(std::move(message));
    return false;
  }

  Entries entries_;
  std::unordered_map<std::string, int> keys_;
  std::optional<std::string> pending_;
  std::optional<Error> error_;
  bool in_object_ = false;
  bool done_ = false;
};

std::atomic<bool> built{false};

Catalog build_catalog() {
  auto catalog = load_message_catalog();
  if (!catalog) {
    // Only a broken build can get here; there is no sensible way to go on.
    std::fprintf(stderr, "launcher catalog: %s\n", catalog.error().full_text().c_str());
    std::abort();
  }
  built.store(true, std::memory_order_release);
  return std::move(*catalog);
}

const Catalog& catalog() {
  static const Catalog instance = build_catalog();
  return instance;
}

} // namespace

Result<Entries> parse_catalog_entries(std::string_view text) {
  CatalogReader reader;
  return reader.run(text);
}

Result<Catalog> load_message_catalog() {
  auto entries = TRY(parse_catalog_entries(catalog_text));
  Catalog map;
  map.reserve(entries.size());
  for (auto& [german, english] : entries) map.emplace(std::move(german), std::move(english));
  return map;
}

std::string translate_message(bool english, std::string_view german) {
  if (!english) return std::string(german);
  const Catalog& map = catalog();
  auto found = map.find(german);
  if (found == map.end()) return std::string(german);
  return found->second;
}

bool message_catalog_built() { return built.load(std::memory_order_acquire); }

} // namespace tarnwick::language
