#pragma once

// Reading records from JSON text, driven by a field description so that a
// document is checked while it is parsed (no intermediate tree).
//
//   Result<Envelope> parse_envelope(std::string_view bytes) {
//     Envelope e;
//     TRY(json::read_record(bytes, json::strict, [&](json::Fields& f) {
//       f.string("keyId", e.key_id);
//       f.string("payload", e.payload);
//       f.string("signature", e.signature);
//     }));
//     return e;
//   }
//
// Common to both rule sets: the input is one JSON value with only JSON white
// space around it, a byte-order mark is refused, a repeated key is refused,
// a record may be an object or an array of its values in field order, and an
// unsigned field takes only a plain non-negative integer token.
//
// strict: every field is required, unknown keys and null are refused.
// lenient: unknown keys are skipped; fields marked optional() may be absent
// and keep the value their target already holds; nullable() fields accept
// null and then keep it too.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tarnwick::json {

struct Rules {
  bool ignore_unknown_keys = false;
  bool allow_array_form = true;
  std::size_t max_depth = 32;
};

inline constexpr Rules strict{false, true, 32};
inline constexpr Rules lenient{true, true, 32};

class Fields;
using Describe = std::function<void(Fields&)>;

namespace detail {
enum class FieldKind { string, u64, i64, f64, boolean, record, list, string_list };
struct Field {
  std::string_view name;
  FieldKind kind;
  void* target = nullptr;
  bool required = true;
  bool nullable = false;
  // record: describes the nested record; list: grows the vector by one and
  // describes the new element.
  std::function<void(Fields&)> nested;
  bool* present = nullptr;   // set to true when the key was read
  bool* null_seen = nullptr; // nullable(bool&): set to true when the value was null
  // list: the number of elements of the target, and cutting it back to a
  // number, so that a read can be undone and repeated.
  std::size_t (*list_size)(const void* target) = nullptr;
  void (*list_truncate)(void* target, std::size_t size) = nullptr;
};
} // namespace detail

// Options of the field just declared.
class FieldRef {
public:
  explicit FieldRef(detail::Field& f) : field_(&f) {}
  // May be absent (lenient rules only); the target keeps its value.
  FieldRef& optional() {
    field_->required = false;
    return *this;
  }
  // May be null (lenient rules only); the target keeps its value.
  FieldRef& nullable() {
    field_->nullable = true;
    return *this;
  }
  // Like nullable(), and records whether the value was null, for targets
  // that cannot hold null themselves.
  FieldRef& nullable(bool& was_null) {
    field_->nullable = true;
    field_->null_seen = &was_null;
    return *this;
  }
  // Records whether the key was present.
  FieldRef& seen(bool& present) {
    field_->present = &present;
    return *this;
  }

private:
  detail::Field* field_;
};

// The fields of one record, in field order (the order of the array form).
class Fields {
public:
  FieldRef string(std::string_view name, std::string& target);
  FieldRef u64(std::string_view name, std::uint64_t& target);
  FieldRef i64(std::string_view name, std::int64_t& target);
  // Any JSON number.
  FieldRef f64(std::string_view name, double& target);
  FieldRef boolean(std::string_view name, bool& target);
  FieldRef record(std::string_view name, Describe describe);
  FieldRef string_list(std::string_view name, std::vector<std::string>& target);

  // A JSON array of records; describe(fields, element) declares the fields
  // of each new element.
  template <class T, class F> FieldRef list(std::string_view name, std::vector<T>& target, F describe) {
    auto& f = add(name, detail::FieldKind::list, &target);
    f.nested = [&target, describe](Fields& inner) {
      T& element = target.emplace_back();
      describe(inner, element);
    };
    f.list_size = [](const void* t) { return static_cast<const std::vector<T>*>(t)->size(); };
    f.list_truncate = [](void* t, std::size_t size) { static_cast<std::vector<T>*>(t)->resize(size); };
    return FieldRef(f);
  }

  const std::vector<detail::Field>& items() const { return items_; }
  std::vector<detail::Field>& items() { return items_; }

private:
  detail::Field& add(std::string_view name, detail::FieldKind kind, void* target);
  std::vector<detail::Field> items_;
};

// Reads one record from the whole input.
Status read_record(std::string_view input, const Rules& rules, const Describe& describe);

// Reads a JSON array of records from the whole input.
template <class T, class F>
Status read_list(std::string_view input, const Rules& rules, std::vector<T>& target, F describe) {
  return read_record_list(input, rules, [&target, describe](Fields& inner) {
    T& element = target.emplace_back();
    describe(inner, element);
  });
}

// Reads a JSON array of records; element() is called for each element.
Status read_record_list(std::string_view input, const Rules& rules, const Describe& element);

// Reads one JSON object whose members are all strings (a table of texts
// keyed by arbitrary names), calling member() in document order. The same
// input rules apply as for records; a repeated name is refused.
Status read_string_members(std::string_view input,
                           const std::function<void(std::string&& name, std::string&& value)>& member);

// The JSON text of a string value, with quotes, for hand-written output.
// Bytes that are not UTF-8 are written as U+FFFD; this never throws.
std::string quote(std::string_view text);

} // namespace tarnwick::json
