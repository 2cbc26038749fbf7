#include "core/json_fast.hpp"

#include <cstring>
#include <memory>

#include <simdjson.h>

#include "core/kept_objects.hpp"

namespace tarnwick::json::detail {

namespace {

namespace od = simdjson::ondemand;

// True when the text holds a \u escape of a UTF-16 surrogate: the SAX
// reader and simdjson might not agree on a broken pair, so such a text is
// left to the SAX reader.
bool has_surrogate_escape(std::string_view text) {
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 2)) {
    if (at + 3 < text.size() && text[at + 1] == 'u' && (text[at + 2] == 'd' || text[at + 2] == 'D')) {
      const char c = text[at + 3];
      if ((c >= '8' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return true;
    }
  }
  return false;
}

// A number token as written, without the white space that may follow it.
std::string_view number_token(od::value& value) {
  const std::string_view token = value.raw_json_token();
  return token.substr(0, token.find_last_not_of(" \t\n\r") + 1); // npos + 1 is 0
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a whole strict record with simdjson's on-demand parser, which has
// checked the UTF-8 and the strings' characters of the whole text before
// and checks every token as it is visited; every value is visited, and the
// end of the text must follow the record. Every rule of the strict reader
// is kept; wherever the outcome is not plainly the same as the SAX reader's
// (an error, a null, a number in a floating field, an integer token that is
// not plain, nesting beyond the limit) it declines, and the caller asks the
// SAX reader, which then words the answer. Walking the text instead of a
// parsed tree saves building the tree: a manifest holds tens of thousands of
// records.
class FastReader {
public:
  // One Fields per depth, made up front: records below keep references into
  // the ones above them.
  explicit FastReader(const Rules& rules) : rules_(rules), fields_(rules.max_depth + 2) {}

  bool read_root(od::document& doc, const Describe& describe) {
    Fields& fields = fields_at(0);
    describe(fields);
    od::value root; // a scalar at the root is refused here
    if (doc.get_value().get(root)) return false;
    // Nothing after the value: the iterator stands at the end of the text.
    return read_fields(root, fields, 1) && doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
  }

private:
  Fields& fields_at(std::size_t depth) {
    Fields& f = fields_[depth];
    f.items().clear();
    return f;
  }

  bool read_fields(od::value value, Fields& fields, std::size_t depth) {
    od::json_type type{};
    if (value.type().get(type)) return false;
    if (type == od::json_type::object) {
      od::object object;
      if (value.get_object().get(object)) return false;
      return read_object(object, fields, depth);
    }
    if (type != od::json_type::array || !rules_.allow_array_form) return false;
    od::array array;
    if (value.get_array().get(array)) return false;
    return read_array_form(array, fields, depth);
  }

  bool read_record(od::value value, const Field& field, std::size_t depth) {
    if (depth > rules_.max_depth) return false;
    Fields& fields = fields_at(depth);
    field.nested(fields);
    return read_fields(value, fields, depth);
  }

  bool read_object(od::object object, Fields& fields, std::size_t depth) {
    auto& items = fields.items();
    if (items.size() > 64) return false;
    std::uint64_t seen = 0;
    for (auto result : object) {
      od::field member;
      if (std::move(result).get(member)) return false;
      std::string_view key;
      if (member.unescaped_key().get(key)) return false;
      std::size_t i = 0;
      while (i < items.size() && items[i].name != key) ++i;
      if (i == items.size()) return false; // unknown key
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) return false; // repeated key
      seen |= bit;
      // Deeper records use deeper Fields, so this reference stays valid.
      if (!read_value(member.value(), items[i], depth)) return false;
    }
    const std::uint64_t all = items.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << items.size()) - 1;
    return seen == all;
  }

  bool read_array_form(od::array array, Fields& fields, std::size_t depth) {
    auto& items = fields.items();
    std::size_t index = 0;
    for (auto result : array) {
      od::value element;
      if (std::move(result).get(element)) return false;
      if (index >= items.size()) return false;
      if (!read_value(element, items[index++], depth)) return false;
    }
    return index == items.size();
  }

  bool read_value(od::value value, const Field& field, std::size_t depth) {
    if (field.present) *field.present = true;
    switch (field.kind) {
    case FieldKind::string: {
      std::string_view text;
      if (value.get_string().get(text)) return false;
      static_cast<std::string*>(field.target)->assign(text);
      return true;
    }
    case FieldKind::u64: return read_u64(value, *static_cast<std::uint64_t*>(field.target));
    case FieldKind::i64: return read_i64(value, *static_cast<std::int64_t*>(field.target));
    case FieldKind::boolean: {
      bool b = false;
      if (value.get_bool().get(b)) return false;
      *static_cast<bool*>(field.target) = b;
      return true;
    }
    case FieldKind::record: return read_record(value, field, depth + 1);
    case FieldKind::list: {
      if (depth + 1 > rules_.max_depth) return false;
      od::array array;
      if (value.get_array().get(array)) return false;
      for (auto result : array) {
        od::value element;
        if (std::move(result).get(element)) return false;
        if (!read_record(element, field, depth + 2)) return false;
      }
      return true;
    }
    case FieldKind::string_list: {
      if (depth + 1 > rules_.max_depth) return false;
      od::array array;
      if (value.get_array().get(array)) return false;
      auto& target = *static_cast<std::vector<std::string>*>(field.target);
      for (auto result : array) {
        std::string_view text;
        if (result.get_string().get(text)) return false;
        target.emplace_back(text);
      }
      return true;
    }
    case FieldKind::f64: return false; // number conversions differ in corner cases ("-0")
    }
    return false;
  }

  // A plain non-negative integer token only: digits, no sign, no leading
  // zero, no fraction or exponent (which simdjson's unsigned reading refuses).
  static bool read_u64(od::value& value, std::uint64_t& target) {
    const std::string_view token = number_token(value);
    if (token.empty() || !is_digit(token[0]) || (token[0] == '0' && token.size() > 1)) return false;
    return !value.get_uint64().get(target);
  }

  // An integer token: a digit or a minus first, no fraction or exponent.
  static bool read_i64(od::value& value, std::int64_t& target) {
    const std::string_view token = number_token(value);
    if (token.empty() || !(is_digit(token[0]) || token[0] == '-')) return false;
    if (token.find_first_of(".eE") != std::string_view::npos) return false;
    return !value.get_int64().get(target);
  }

  const Rules& rules_;
  std::vector<Fields> fields_;
};

// The input with the zero padding the parser may read past its end.
struct Padded {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;

  void fill(std::string_view input) {
    const std::size_t needed = input.size() + simdjson::SIMDJSON_PADDING;
    if (capacity < needed) {
      bytes.reset(new char[needed]);
      capacity = needed;
    }
    std::memcpy(bytes.get(), input.data(), input.size());
    std::memset(bytes.get() + input.size(), 0, simdjson::SIMDJSON_PADDING);
  }
};

struct KeptReader {
  od::parser parser;
  Padded padded;
};

bool read_with(od::parser& parser, Padded& padded, std::string_view input, const Rules& rules,
               const Describe& describe) {
  padded.fill(input);
  od::document doc;
  if (parser.iterate(padded.bytes.get(), input.size(), padded.capacity).get(doc)) return false;
  FastReader reader(rules);
  return reader.read_root(doc, describe);
}

// Small records reuse a kept parser; the buffers for a large one (a
// manifest) are not kept after it.
constexpr std::size_t kept_buffer_bytes = std::size_t{64} << 10;

} // namespace

bool read_record_fast(std::string_view input, const Rules& rules, const Describe& describe) {
  if (rules.ignore_unknown_keys) return false;
  // A byte-order mark and a zero byte are refused; the SAX reader says so.
  if (input.size() >= 3 && input.substr(0, 3) == "\xEF\xBB\xBF") return false;
  if (input.find('\0') != std::string_view::npos) return false;
  if (has_surrogate_escape(input)) return false;
  if (input.size() <= kept_buffer_bytes) {
    static KeptObjects<std::unique_ptr<KeptReader>> kept;
    auto reader = kept.take();
    if (!*reader) *reader = std::make_unique<KeptReader>();
    return read_with((*reader)->parser, (*reader)->padded, input, rules, describe);
  }
  od::parser parser;
  Padded padded;
  return read_with(parser, padded, input, rules, describe);
}

} // namespace tarnwick::json::detail
