#include "core/json_fast.hpp"

#include <cstring>

#include <simdjson.h>

namespace tarnwick::json::detail {

namespace {

namespace dom = simdjson::dom;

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

// Reads a whole strict record from simdjson's document, which the parser
// has checked completely (syntax, UTF-8, control characters, nothing after
// the value). Every rule of the strict reader is kept; wherever the outcome
// is not plainly the same as the SAX reader's (an error, a null, a number in
// a floating field, a zero that may have been written "-0", nesting beyond
// the limit) it declines, and the caller asks the SAX reader, which then
// words the answer.
class FastReader {
public:
  // One Fields per depth, made up front: records below keep references into
  // the ones above them.
  explicit FastReader(const Rules& rules) : rules_(rules), fields_(rules.max_depth + 2) {}

  bool read_root(dom::element root, const Describe& describe) {
    Fields& fields = fields_at(0);
    describe(fields);
    return read_fields(root, fields, 1);
  }

private:
  Fields& fields_at(std::size_t depth) {
    Fields& f = fields_[depth];
    f.items().clear();
    return f;
  }

  bool read_fields(dom::element value, Fields& fields, std::size_t depth) {
    dom::object object;
    if (!value.get_object().get(object)) return read_object(object, fields, depth);
    if (!rules_.allow_array_form) return false;
    dom::array array;
    if (value.get_array().get(array)) return false;
    return read_array_form(array, fields, depth);
  }

  bool read_record(dom::element value, const Field& field, std::size_t depth) {
    if (depth > rules_.max_depth) return false;
    Fields& fields = fields_at(depth);
    field.nested(fields);
    return read_fields(value, fields, depth);
  }

  bool read_object(dom::object object, Fields& fields, std::size_t depth) {
    auto& items = fields.items();
    if (items.size() > 64) return false;
    std::uint64_t seen = 0;
    for (dom::key_value_pair member : object) {
      std::size_t i = 0;
      while (i < items.size() && items[i].name != member.key) ++i;
      if (i == items.size()) return false; // unknown key
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) return false; // repeated key
      seen |= bit;
      // Deeper records use deeper Fields, so this reference stays valid.
      if (!read_value(member.value, items[i], depth)) return false;
    }
    const std::uint64_t all = items.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << items.size()) - 1;
    return seen == all;
  }

  bool read_array_form(dom::array array, Fields& fields, std::size_t depth) {
    auto& items = fields.items();
    std::size_t index = 0;
    for (dom::element element : array) {
      if (index >= items.size()) return false;
      if (!read_value(element, items[index++], depth)) return false;
    }
    return index == items.size();
  }

  bool read_value(dom::element value, const Field& field, std::size_t depth) {
    if (field.present) *field.present = true;
    switch (field.kind) {
    case FieldKind::string: {
      std::string_view text;
      if (value.get_string().get(text)) return false;
      static_cast<std::string*>(field.target)->assign(text);
      return true;
    }
    case FieldKind::u64: return read_u64(value, *static_cast<std::uint64_t*>(field.target));
    case FieldKind::i64: {
      if (value.type() != dom::element_type::INT64) return false;
      std::int64_t v = 0;
      if (value.get_int64().get(v)) return false;
      *static_cast<std::int64_t*>(field.target) = v;
      return true;
    }
    case FieldKind::boolean: {
      bool b = false;
      if (value.get_bool().get(b)) return false;
      *static_cast<bool*>(field.target) = b;
      return true;
    }
    case FieldKind::record: return read_record(value, field, depth + 1);
    case FieldKind::list: {
      if (depth + 1 > rules_.max_depth) return false;
      dom::array array;
      if (value.get_array().get(array)) return false;
      for (dom::element element : array)
        if (!read_record(element, field, depth + 2)) return false;
      return true;
    }
    case FieldKind::string_list: {
      if (depth + 1 > rules_.max_depth) return false;
      dom::array array;
      if (value.get_array().get(array)) return false;
      auto& target = *static_cast<std::vector<std::string>*>(field.target);
      for (dom::element element : array) {
        std::string_view text;
        if (element.get_string().get(text)) return false;
        target.emplace_back(text);
      }
      return true;
    }
    case FieldKind::f64: return false; // number conversions differ in corner cases ("-0")
    }
    return false;
  }

  // A plain non-negative integer token only. simdjson reads "-0" as the
  // integer 0, so a zero is left to the SAX reader, which sees the token;
  // fractions and exponents are doubles here and declined.
  static bool read_u64(dom::element value, std::uint64_t& target) {
    const dom::element_type type = value.type();
    if (type == dom::element_type::INT64) {
      std::int64_t v = 0;
      if (value.get_int64().get(v) || v <= 0) return false;
      target = static_cast<std::uint64_t>(v);
      return true;
    }
    if (type != dom::element_type::UINT64) return false;
    return !value.get_uint64().get(target);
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

bool read_with(dom::parser& parser, Padded& padded, std::string_view input, const Rules& rules,
               const Describe& describe) {
  padded.fill(input);
  dom::element root;
  if (parser.parse(padded.bytes.get(), input.size(), false).get(root)) return false;
  FastReader reader(rules);
  return reader.read_root(root, describe);
}

// Small records reuse one parser per thread; the buffers for a large one
// (a manifest) are not kept after it.
constexpr std::size_t kept_buffer_bytes = std::size_t{64} << 10;

} // namespace

bool read_record_fast(std::string_view input, const Rules& rules, const Describe& describe) {
  if (rules.ignore_unknown_keys) return false;
  // A byte-order mark and a zero byte are refused; the SAX reader says so.
  if (input.size() >= 3 && input.substr(0, 3) == "\xEF\xBB\xBF") return false;
  if (input.find('\0') != std::string_view::npos) return false;
  if (has_surrogate_escape(input)) return false;
  if (input.size() <= kept_buffer_bytes) {
    thread_local dom::parser parser;
    thread_local Padded padded;
    return read_with(parser, padded, input, rules, describe);
  }
  dom::parser parser;
  Padded padded;
  return read_with(parser, padded, input, rules, describe);
}

} // namespace tarnwick::json::detail
