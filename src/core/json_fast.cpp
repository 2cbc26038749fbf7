#include "core/json_fast.hpp"

#include <cstring>

#include <simdjson.h>

namespace tarnwick::json::detail {

namespace {

namespace od = simdjson::ondemand;

// Reads a whole strict record with simdjson's on-demand parser. Every rule of
// the strict reader is kept; wherever the outcome is not plainly the same as
// the SAX reader's (an error, a null, a number in a floating field, a string
// with surrogate escapes, nesting beyond the limit) it declines, and the
// caller asks the SAX reader, which then words the answer.
class FastReader {
public:
  // One Fields per depth, made up front: records below keep references into
  // the ones above them.
  explicit FastReader(const Rules& rules) : rules_(rules), fields_(rules.max_depth + 2) {}

  bool read_root(od::document& doc, const Describe& describe) {
    od::json_type type;
    if (doc.type().get(type)) return false;
    Fields& fields = fields_at(0);
    describe(fields);
    if (type == od::json_type::object) {
      od::object object;
      if (doc.get_object().get(object)) return false;
      if (!read_object(object, fields, 1)) return false;
    } else if (type == od::json_type::array) {
      if (!rules_.allow_array_form) return false;
      od::array array;
      if (doc.get_array().get(array)) return false;
      if (!read_array_form(array, fields, 1)) return false;
    } else {
      return false;
    }
    // Nothing may follow the value.
    return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
  }

private:
  // Fields of the records being read, one per depth, reused.
  Fields& fields_at(std::size_t depth) {
    Fields& f = fields_[depth];
    f.items().clear();
    return f;
  }

  bool read_record(od::value value, const Field& field, std::size_t depth) {
    if (depth > rules_.max_depth) return false;
    od::json_type type;
    if (value.type().get(type)) return false;
    if (type != od::json_type::object && type != od::json_type::array) return false;
    Fields& fields = fields_at(depth);
    field.nested(fields);
    if (type == od::json_type::object) {
      od::object object;
      if (value.get_object().get(object)) return false;
      return read_object(object, fields, depth);
    }
    if (!rules_.allow_array_form) return false;
    od::array array;
    if (value.get_array().get(array)) return false;
    return read_array_form(array, fields, depth);
  }

  bool read_object(od::object& object, Fields& fields, std::size_t depth) {
    auto& items = fields.items();
    if (items.size() > 64) return false;
    std::uint64_t seen = 0;
    for (auto member : object) {
      od::field f;
      if (std::move(member).get(f)) return false;
      std::string_view key;
      if (f.unescaped_key().get(key)) return false;
      std::size_t i = 0;
      while (i < items.size() && items[i].name != key) ++i;
      if (i == items.size()) return false; // unknown key
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) return false; // repeated key
      seen |= bit;
      // Deeper records use deeper Fields, so this reference stays valid.
      if (!read_value(f.value(), items[i], depth)) return false;
    }
    const std::uint64_t all = items.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << items.size()) - 1;
    return seen == all;
  }

  bool read_array_form(od::array& array, Fields& fields, std::size_t depth) {
    auto& items = fields.items();
    std::size_t index = 0;
    for (auto element : array) {
      od::value v;
      if (std::move(element).get(v)) return false;
      if (index >= items.size()) return false;
      if (!read_value(v, items[index++], depth)) return false;
    }
    return index == items.size();
  }

  bool read_value(od::value value, const Field& field, std::size_t depth) {
    if (field.present) *field.present = true;
    switch (field.kind) {
    case FieldKind::string: return read_string(value, *static_cast<std::string*>(field.target));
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
      for (auto element : array) {
        od::value v;
        if (std::move(element).get(v)) return false;
        if (!read_record(v, field, depth + 2)) return false;
      }
      return true;
    }
    case FieldKind::string_list: {
      if (depth + 1 > rules_.max_depth) return false;
      od::array array;
      if (value.get_array().get(array)) return false;
      auto& target = *static_cast<std::vector<std::string>*>(field.target);
      for (auto element : array) {
        od::value v;
        if (std::move(element).get(v)) return false;
        std::string text;
        if (!read_string(v, text)) return false;
        target.push_back(std::move(text));
      }
      return true;
    }
    case FieldKind::f64: return false; // number conversions differ in corner cases ("-0")
    }
    return false;
  }

  static std::string_view trim_token(std::string_view token) {
    while (!token.empty() &&
           (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
      token.remove_suffix(1);
    return token;
  }

  static bool has_surrogate_escape(std::string_view token) {
    for (std::size_t at = token.find('\\'); at != std::string_view::npos; at = token.find('\\', at + 2)) {
      if (at + 3 < token.size() && token[at + 1] == 'u' && (token[at + 2] == 'd' || token[at + 2] == 'D')) {
        const char c = token[at + 3];
        if ((c >= '8' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return true;
      }
    }
    return false;
  }

  static bool read_string(od::value& value, std::string& target) {
    std::string_view token = value.raw_json_token();
    token = trim_token(token);
    if (token.size() < 2 || token.front() != '"' || token.back() != '"') return false;
    const std::string_view inner = token.substr(1, token.size() - 2);
    if (inner.find('\\') == std::string_view::npos) {
      // Nothing to unescape, and the token cannot hold a quote: the input
      // was checked as UTF-8 and for control characters as a whole.
      target.assign(inner);
      return true;
    }
    if (has_surrogate_escape(inner)) return false;
    std::string_view text;
    if (value.get_string().get(text)) return false;
    target.assign(text);
    return true;
  }

  static bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
      if (c < '0' || c > '9') return false;
    return text.size() == 1 || text.front() != '0';
  }

  static bool read_u64(od::value& value, std::uint64_t& target) {
    std::string_view token = value.raw_json_token();
    // A plain non-negative integer: no sign, fraction or exponent.
    if (!is_digits(trim_token(token))) return false;
    std::uint64_t v = 0;
    if (value.get_uint64().get(v)) return false;
    target = v;
    return true;
  }

  static bool read_i64(od::value& value, std::int64_t& target) {
    std::string_view token = value.raw_json_token();
    token = trim_token(token);
    if (!token.empty() && token.front() == '-') token.remove_prefix(1);
    if (!is_digits(token)) return false;
    std::int64_t v = 0;
    if (value.get_int64().get(v)) return false;
    target = v;
    return true;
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

bool read_with(od::parser& parser, Padded& padded, std::string_view input, const Rules& rules,
               const Describe& describe) {
  padded.fill(input);
  if (rules.max_depth + 2 > parser.max_depth()) return false;
  od::document doc;
  if (parser.iterate(padded.bytes.get(), input.size(), padded.capacity).get(doc)) return false;
  FastReader reader(rules);
  return reader.read_root(doc, describe);
}

// Small records reuse one parser per thread; the buffers for a large one
// (a manifest) are not kept after it.
constexpr std::size_t kept_buffer_bytes = std::size_t{1} << 20;

} // namespace

bool read_record_fast(std::string_view input, const Rules& rules, const Describe& describe) {
  if (rules.ignore_unknown_keys) return false;
  // A byte-order mark and a zero byte are refused; the SAX reader says so.
  if (input.size() >= 3 && input.substr(0, 3) == "\xEF\xBB\xBF") return false;
  if (input.find('\0') != std::string_view::npos) return false;
  if (input.size() <= kept_buffer_bytes) {
    thread_local od::parser parser;
    thread_local Padded padded;
    return read_with(parser, padded, input, rules, describe);
  }
  od::parser parser;
  Padded padded;
  return read_with(parser, padded, input, rules, describe);
}

} // namespace tarnwick::json::detail
