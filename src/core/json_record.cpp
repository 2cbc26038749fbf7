/*
 * Reads JSON straight into the caller's variables. A Describe callback fills a Fields with names,
 * kinds and target pointers, and Reader, driven by the SAX events of nlohmann's parser, keeps a
 * stack of Frames that tells which Field the next value fills. Under strict rules read_record
 * tries the simdjson path first and cuts the lists back to their old length before the SAX reader
 * starts over. StringMembersReader is a smaller reader of the same build for one flat object of
 * strings. Both keep the first error and return false from the callback to stop the parser;
 * targets written before a failure stay written.
 */
#include "core/json_record.hpp"

#include <fmt/format.h>

#include "core/json_fast.hpp"

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace tarnwick::json {

using detail::Field;
using detail::FieldKind;

Field& Fields::add(std::string_view name, FieldKind kind, void* target) {
  // Room for a small record in one allocation. The reference returned below lasts only until a
  // later add outgrows the capacity and moves the items.
  if (items_.capacity() == 0) items_.reserve(8);
  items_.push_back(Field{name, kind, target, true, false, {}, nullptr, nullptr});
  return items_.back();
}

FieldRef Fields::string(std::string_view name, std::string& target) {
  return FieldRef(add(name, FieldKind::string, &target));
}
FieldRef Fields::u64(std::string_view name, std::uint64_t& target) {
  return FieldRef(add(name, FieldKind::u64, &target));
}
FieldRef Fields::i64(std::string_view name, std::int64_t& target) {
  return FieldRef(add(name, FieldKind::i64, &target));
}
FieldRef Fields::f64(std::string_view name, double& target) {
  return FieldRef(add(name, FieldKind::f64, &target));
}
FieldRef Fields::boolean(std::string_view name, bool& target) {
  return FieldRef(add(name, FieldKind::boolean, &target));
}
FieldRef Fields::record(std::string_view name, Describe describe) {
  // A nested record has no target of its own; its describe callback names the targets of its
  // members.
  auto& f = add(name, FieldKind::record, nullptr);
  f.nested = std::move(describe);
  return FieldRef(f);
}
FieldRef Fields::string_list(std::string_view name, std::vector<std::string>& target) {
  return FieldRef(add(name, FieldKind::string_list, &target));
}

namespace {

// The parser's message without the text it last read: a reply that breaks
// off inside a token would otherwise carry that token (an access token, a
// ticket) into the error.
std::string parse_error_text(const nlohmann::detail::exception& ex) {
  std::string text = ex.what();
  // The position and the kind of the syntax error stand before this marker and are kept; what the
  // parser expected instead may follow the token and is cut with it.
  if (auto cut = text.find("; last read:"); cut != std::string::npos) text.resize(cut);
  return text;
}

// One scalar as the parser reported it.
struct Scalar {
  enum class Type { null, boolean, unsigned_int, signed_int, floating, string } type;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
  // Borrowed from the parser for the length of one callback; scalar() moves the text out instead
  // of copying it.
  std::string* s = nullptr;
};

// Words for the error messages. The three number types share one, because JSON itself knows only
// one kind of number.
const char* type_name(Scalar::Type t) {
  switch (t) {
  case Scalar::Type::null: return "null";
  case Scalar::Type::boolean: return "Wahrheitswert";
  case Scalar::Type::unsigned_int:
  case Scalar::Type::signed_int:
  case Scalar::Type::floating: return "Zahl";
  case Scalar::Type::string: return "Zeichenkette";
  }
  return "Wert";
}

// The JSON library would skip it silently.
bool has_byte_order_mark(std::string_view input) {
  // The casts matter where char is signed: the byte 0xEF would then read as -17 and never equal
  // 0xEF.
  return input.size() >= 3 && static_cast<unsigned char>(input[0]) == 0xEF &&
         static_cast<unsigned char>(input[1]) == 0xBB && static_cast<unsigned char>(input[2]) == 0xBF;
}

// The JSON library takes a zero byte outside a string for the end of the
// input and ignores whatever follows it; no JSON text holds one anywhere.
bool has_zero_byte(std::string_view input) { return input.find('\0') != std::string_view::npos; }

// What a container frame is reading.
enum class FrameKind { record_object, record_array, list, string_list };

// One container that is open and being read; kind decides which of the members below are in use.
// list_field and pending point at Field objects held in a frame's Fields or in root_list_field_,
// so those items must stay where they are when stack_ grows and moves its frames.
struct Frame {
  FrameKind kind;
  Fields fields;                     // record frames
  std::vector<bool> seen;            // record_object: keys already read
  std::size_t index = 0;             // arrays: elements read so far
  const Field* list_field = nullptr; // list / string_list: the field being filled
  const Field* pending = nullptr;    // record_object: field of the last key
  bool pending_skip = false;         // record_object: the last key is skipped
  std::vector<std::string> unknown;  // record_object: skipped keys, to refuse repeats
};

class Reader {
public:
  using json = nlohmann::json;

  // root describes the record itself or, when root_is_list is true, each element of the list.
  Reader(const Rules& rules, const Describe& root, bool root_is_list)
      : rules_(rules), root_(root), root_is_list_(root_is_list) {}

  Status run(std::string_view input) {
    if (has_byte_order_mark(input)) return fail("Byte-Order-Mark nicht erlaubt");
    if (has_zero_byte(input)) return fail("Nullbyte im JSON-Text");
    bool ok = json::sax_parse(input.begin(), input.end(), this, nlohmann::json::input_format_t::json,
                              /*strict=*/true, /*ignore_comments=*/false);
    // A callback that refuses a value also makes sax_parse return false, so the recorded error is
    // looked at first and the general text serves only when there is none.
    if (!ok || error_) {
      if (error_) return tl::unexpected(std::move(*error_));
      return fail("ungültiges JSON");
    }
    // Set by close() when the last frame goes; a scalar at the root never gets this far.
    if (!root_done_) return fail("kein JSON-Wert");
    return {};
  }

  // --- SAX interface -------------------------------------------------------
  bool null() { return scalar(Scalar{Scalar::Type::null}); }
  bool boolean(bool v) {
    Scalar s{Scalar::Type::boolean};
    s.b = v;
    return scalar(s);
  }
  bool number_integer(std::int64_t v) {
    Scalar s{Scalar::Type::signed_int};
    s.i = v;
    return scalar(s);
  }
  bool number_unsigned(std::uint64_t v) {
    Scalar s{Scalar::Type::unsigned_int};
    s.u = v;
    return scalar(s);
  }
  bool number_float(double v, const std::string&) {
    Scalar s{Scalar::Type::floating};
    s.d = v;
    return scalar(s);
  }
  bool string(std::string& v) {
    Scalar s{Scalar::Type::string};
    s.s = &v;
    return scalar(s);
  }
  bool binary(json::binary_t&) { return failed("unerwarteter Binärwert"); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    // Keys inside a skipped container belong to no Field and are not compared with earlier ones.
    if (skip_depth_ > 0) return true;
    Frame& top = stack_.back();
    // Only record objects have keys; the parser guarantees we are in an object.
    auto& items = top.fields.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].name == k) {
        // Without this check a repeated key would overwrite a scalar target or append to a list a
        // second time.
        if (top.seen[i]) return failed(fmt::format("Schlüssel \"{}\" doppelt", k));
        top.seen[i] = true;
        // Taken up by the next value event through next_target(). The items no longer grow once
        // open_record() has described them, so the pointer holds.
        top.pending = &items[i];
        top.pending_skip = false;
        return true;
      }
    }
    // Repeated unknown keys are refused too.
    if (!rules_.ignore_unknown_keys) return failed(fmt::format("unbekannter Schlüssel \"{}\"", k));
    for (const auto& name : top.unknown)
      if (name == k) return failed(fmt::format("Schlüssel \"{}\" doppelt", k));
    top.unknown.push_back(k);
    top.pending = nullptr;
    // Makes next_target() report the coming value as one to read past, be it a scalar or a whole
    // container.
    top.pending_skip = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (!error_) error_ = Error::msg(parse_error_text(ex));
    return false;
  }

private:
  // The field that the next value fills: null with skip=true when it is skipped.
  struct Target {
    const Field* field = nullptr;
    bool skip = false;
    bool root = false;
    bool string_list_element = false;
  };

  // Returns false so that a callback can hand the result straight to the parser, which then stops.
  // The first message wins.
  bool failed(std::string message) {
    if (!error_) error_ = Error::msg(std::move(message));
    return false;
  }

  // Finds what the coming value fills and uses that place up: the pending key is cleared, or the
  // array index moves on. Outside a skipped container, scalar() and open() must therefore call it
  // exactly once per value; a second call would yield the field of the next element.
  bool next_target(Target& t) {
    if (stack_.empty()) {
      if (root_done_) return failed("mehr als ein JSON-Wert");
      t.root = true;
      return true;
    }
    Frame& top = stack_.back();
    switch (top.kind) {
    case FrameKind::record_object:
      t.field = top.pending;
      t.skip = top.pending_skip;
      top.pending = nullptr;
      top.pending_skip = false;
      return true;
    case FrameKind::record_array: {
      auto& items = top.fields.items();
      // Checked before the index is used: with three fields the elements 0 to 2 pass and a fourth
      // is refused.
      if (top.index >= items.size()) return failed("zu viele Elemente");
      t.field = &items[top.index++];
      return true;
    }
    case FrameKind::list:
      // All elements share the Field of the list itself; open() tells the list from its elements
      // by the frame on top of the stack.
      t.field = top.list_field;
      ++top.index;
      return true;
    case FrameKind::string_list:
      t.field = top.list_field;
      t.string_list_element = true;
      ++top.index;
      return true;
    }
    return false;
  }

  bool scalar(const Scalar& s) {
    if (skip_depth_ > 0) return true;
    Target t;
    if (!next_target(t)) return false;
    if (t.skip) return true;
    if (t.root) return failed(root_is_list_ ? "Liste erwartet" : "Objekt erwartet");
    const Field& f = *t.field;
    // Set before the checks for null and type, so it says that the key occurred, not that a value
    // was stored. open() does the same for containers.
    if (f.present) *f.present = true;
    // Must come before the null check and the switch: the Field here is the list's, so its
    // nullable flag would otherwise apply to an element, and the switch would ask for a list where
    // a string belongs.
    if (t.string_list_element) {
      if (s.type != Scalar::Type::string) return failed(fmt::format("\"{}\": Zeichenkette erwartet", f.name));
      static_cast<std::vector<std::string>*>(f.target)->push_back(std::move(*s.s));
      return true;
    }
    if (s.type == Scalar::Type::null) {
      // An accepted null leaves the target untouched, and only null_seen records it. Strict rules
      // refuse null even for a nullable field.
      if (f.nullable && !is_strict()) {
        if (f.null_seen) *f.null_seen = true;
        return true;
      }
      return failed(fmt::format("\"{}\" darf nicht null sein", f.name));
    }
    auto wrong = [&](const char* expected) {
      return failed(fmt::format("\"{}\": {} erwartet, {} gefunden", f.name, expected, type_name(s.type)));
    };
    switch (f.kind) {
    case FieldKind::string:
      if (s.type != Scalar::Type::string) return wrong("Zeichenkette");
      *static_cast<std::string*>(f.target) = std::move(*s.s);
      return true;
    // The parser reports a whole number without a minus sign as unsigned. So -1 and 1.0 are
    // refused here, and so is 18446744073709551616, which no longer fits 64 bits and arrives as
    // floating.
    case FieldKind::u64:
      if (s.type != Scalar::Type::unsigned_int)
        return failed(fmt::format("\"{}\": vorzeichenlose 64-Bit-Ganzzahl erwartet", f.name));
      *static_cast<std::uint64_t*>(f.target) = s.u;
      return true;
    case FieldKind::i64:
      if (s.type == Scalar::Type::signed_int) {
        *static_cast<std::int64_t*>(f.target) = s.i;
        return true;
      }
      // Non-negative numbers arrive as unsigned even for a signed field: 9223372036854775807 still
      // fits, while 9223372036854775808 would turn negative in the cast and is refused.
      if (s.type == Scalar::Type::unsigned_int && s.u <= static_cast<std::uint64_t>(INT64_MAX)) {
        *static_cast<std::int64_t*>(f.target) = static_cast<std::int64_t>(s.u);
        return true;
      }
      return failed(fmt::format("\"{}\": 64-Bit-Ganzzahl erwartet", f.name));
    // Whole numbers are welcome too: 3 is stored as 3.0. Beyond 2^53 the conversion can round, so
    // 9007199254740993 becomes 9007199254740992.
    case FieldKind::f64:
      if (s.type == Scalar::Type::floating)
        *static_cast<double*>(f.target) = s.d;
      else if (s.type == Scalar::Type::unsigned_int)
        *static_cast<double*>(f.target) = static_cast<double>(s.u);
      else if (s.type == Scalar::Type::signed_int)
        *static_cast<double*>(f.target) = static_cast<double>(s.i);
      else
        return wrong("Zahl");
      return true;
    case FieldKind::boolean:
      if (s.type != Scalar::Type::boolean) return wrong("Wahrheitswert");
      *static_cast<bool*>(f.target) = s.b;
      return true;
    // Containers are filled through open(), so a scalar for one of these kinds is an error.
    case FieldKind::record: return wrong("Objekt");
    case FieldKind::list:
    case FieldKind::string_list: return wrong("Liste");
    }
    return false;
  }

  // One rule decides several things: strict also means that every declared key must be there and
  // that null is refused, whatever required and nullable say.
  bool is_strict() const { return !rules_.ignore_unknown_keys; }

  bool push(Frame frame) {
    // Counts the containers being read, the root included: with a limit of 2 a record and a list
    // inside it open, but a record in that list does not.
    if (stack_.size() >= rules_.max_depth) return failed("JSON zu tief verschachtelt");
    stack_.push_back(std::move(frame));
    return true;
  }

  bool open_record(const Describe& describe, bool object) {
    Frame frame{
        object ? FrameKind::record_object : FrameKind::record_array, {}, {}, 0, nullptr, nullptr, false, {}};
    // Runs anew for each record opened, so once per element in a list of records.
    describe(frame.fields);
    // One flag per field, in the order of the items. The array form needs none, since the position
    // alone picks the field.
    if (object) frame.seen.assign(frame.fields.items().size(), false);
    if (!object && !rules_.allow_array_form) return failed("Objekt erwartet");
    return push(std::move(frame));
  }

  bool open(bool object) {
    // A skipped value is only counted, not kept: the depth limit is for what
    // is read, and the parser keeps its own stack without recursion.
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    Target t;
    if (!next_target(t)) return false;
    if (t.skip) {
      // Counts this container itself. For an unknown key with the value [[1]] the count goes 1, 2,
      // 1, 0, and the event after that is read normally again.
      skip_depth_ = 1;
      return true;
    }
    if (t.root) {
      if (root_is_list_) {
        if (object) return failed("Liste erwartet");
        // A root list has no record around it that could hold its Field, so one is made up here.
        // It is a member because the frame keeps a pointer to it; root_ becomes the description of
        // an element.
        root_list_field_ = Field{"", FieldKind::list, nullptr, true, false, root_, nullptr, nullptr};
        return push(Frame{FrameKind::list, {}, {}, 0, &root_list_field_, nullptr, false, {}});
      }
      return open_record(root_, object);
    }
    const Field& f = *t.field;
    if (f.present) *f.present = true;
    if (t.string_list_element) return failed(fmt::format("\"{}\": Zeichenkette erwartet", f.name));
    switch (f.kind) {
    case FieldKind::record: return open_record(f.nested, object);
    case FieldKind::list:
      // Inside a list frame the field describes the elements: each is a record.
      if (!stack_.empty() && stack_.back().kind == FrameKind::list && stack_.back().list_field == &f)
        return open_record(f.nested, object);
      // Reached for the list's own bracket, while the frame on top is still the one around it. An
      // element finds the list's frame on top, pointing at this very Field, and has returned
      // above.
      if (object) return failed(fmt::format("\"{}\": Liste erwartet", f.name));
      return push(Frame{FrameKind::list, {}, {}, 0, &f, nullptr, false, {}});
    case FieldKind::string_list:
      if (object) return failed(fmt::format("\"{}\": Liste erwartet", f.name));
      return push(Frame{FrameKind::string_list, {}, {}, 0, &f, nullptr, false, {}});
    default: return failed(fmt::format("\"{}\": einfacher Wert erwartet", f.name));
    }
  }

  bool close() {
    // Skipped containers never got a frame, so their end must leave the stack alone.
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    Frame& top = stack_.back();
    if (top.kind == FrameKind::record_object) {
      auto& items = top.fields.items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (top.seen[i]) continue;
        // Strict rules demand each declared key, the others only the required ones. The target of
        // an absent optional key keeps the value it had.
        if (items[i].required || is_strict())
          return failed(fmt::format("Schlüssel \"{}\" fehlt", items[i].name));
      }
    } else if (top.kind == FrameKind::record_array) {
      auto& items = top.fields.items();
      // Trailing optional fields may be left out of the array form.
      std::size_t needed = items.size();
      // Only optional fields at the very end can go, as a gap further in would shift the
      // positions. For required, optional, required, optional the loop stops at 3, so an array of
      // two elements is refused.
      if (!is_strict())
        while (needed > 0 && !items[needed - 1].required) --needed;
      if (top.index < needed) return failed("zu wenige Elemente");
    }
    // Ends the life of the frame that top refers to, so top must not be used below.
    stack_.pop_back();
    if (stack_.empty()) root_done_ = true;
    return true;
  }

  // Both references are kept, not copied: the rules and the description must outlive the reader.
  const Rules& rules_;
  const Describe& root_;
  bool root_is_list_;
  bool root_done_ = false;
  Field root_list_field_{};
  std::vector<Frame> stack_;
  std::uint64_t skip_depth_ = 0; // containers open inside a skipped value
  std::optional<Error> error_;
};

// One flat object of string members.
class StringMembersReader {
public:
  using json = nlohmann::json;
  using Member = std::function<void(std::string&&, std::string&&)>;

  explicit StringMembersReader(const Member& member) : member_(member) {}

  // Members are handed over as they are read, so by the time a later error is returned the
  // callback may already have received some.
  Status run(std::string_view input) {
    if (has_byte_order_mark(input)) return fail("Byte-Order-Mark nicht erlaubt");
    if (has_zero_byte(input)) return fail("Nullbyte im JSON-Text");
    const bool ok = json::sax_parse(input.begin(), input.end(), this, json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (error_) return tl::unexpected(std::move(*error_));
    if (!ok || !done_) return fail("ungültiges JSON");
    return {};
  }

  bool null() { return value("null"); }
  bool boolean(bool) { return value("Wahrheitswert"); }
  bool number_integer(json::number_integer_t) { return value("Zahl"); }
  bool number_unsigned(json::number_unsigned_t) { return value("Zahl"); }
  bool number_float(json::number_float_t, const std::string&) { return value("Zahl"); }
  bool binary(json::binary_t&) { return value("Binärwert"); }
  bool string(std::string& text) {
    // Only a string that directly answers a key is a member; any other one is refused with a
    // wording for its place.
    if (!in_object_ || !pending_) return value("Zeichenkette");
    member_(std::move(*pending_), std::move(text));
    // Moving the string out leaves the optional filled, so the reset is what marks the key as
    // answered.
    pending_.reset();
    return true;
  }
  bool start_object(std::size_t) {
    // An object as a member's value ends here, which keeps the accepted form flat.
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
  // start_array() has already refused, so no array is read to its end.
  bool end_array() { return false; }
  bool key(std::string& name) {
    // insert() copies the name, which leaves it free to be moved below. A repeat is refused before
    // its value reaches the callback.
    if (!names_.insert(name).second) return failed(fmt::format("Schlüssel \"{}\" doppelt", name));
    pending_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (!error_) error_ = Error::msg(parse_error_text(ex));
    return false;
  }

private:
  // Always refuses; the state only picks the wording. Behind a key the message names that member,
  // otherwise it says that there is a second root value or that the root is not an object.
  bool value(const char* found) {
    if (pending_) return failed(fmt::format("\"{}\": Zeichenkette erwartet, {} gefunden", *pending_, found));
    if (done_) return failed("mehr als ein JSON-Wert");
    return failed(fmt::format("Objekt erwartet, {} gefunden", found));
  }
  bool failed(std::string message) {
    if (!error_) error_ = Error::msg(std::move(message));
    return false;
  }

  const Member& member_;
  std::unordered_set<std::string> names_;
  std::optional<std::string> pending_;
  std::optional<Error> error_;
  bool in_object_ = false;
  bool done_ = false;
};

} // namespace

Status read_string_members(std::string_view input,
                           const std::function<void(std::string&& name, std::string&& value)>& member) {
  StringMembersReader reader(member);
  return reader.run(input);
}

namespace {

// A list target's length before a read, to undo what the read added.
struct ListSize {
  // The lists differ in element type, so the target is kept untyped, next to the function that
  // knows how to shorten it.
  void* target;
  std::size_t size;
  void (*truncate)(void*, std::size_t);
};

void truncate_strings(void* target, std::size_t size) {
  // The size was noted before a read that only appends, so this cuts and never adds empty strings.
  static_cast<std::vector<std::string>*>(target)->resize(size);
}

// Lists of the record and of the records nested in it (not in its lists:
// cutting a list back removes those with their elements).
void note_list_sizes(Fields& fields, std::vector<ListSize>& sizes, std::size_t depth) {
  for (Field& f : fields.items()) {
    if (f.kind == FieldKind::list && f.list_size) {
      sizes.push_back(ListSize{f.target, f.list_size(f.target), f.list_truncate});
    } else if (f.kind == FieldKind::string_list) {
      sizes.push_back(ListSize{f.target, static_cast<const std::vector<std::string>*>(f.target)->size(),
                               truncate_strings});
    } else if (f.kind == FieldKind::record && depth < 64) {
      // Runs the nested description only to learn its list targets; the reader runs it again
      // later. The depth bound ends the recursion for a description that nests itself.
      Fields nested;
      f.nested(nested);
      note_list_sizes(nested, sizes, depth + 1);
    }
  }
}

} // namespace

namespace detail {

Status read_record_sax(std::string_view input, const Rules& rules, const Describe& describe) {
  Reader reader(rules, describe, false);
  return reader.run(input);
}

} // namespace detail

Status read_record(std::string_view input, const Rules& rules, const Describe& describe) {
  // Strict records (the release records among them, up to megabytes) take
  // simdjson's path first; whatever it does not accept is decided and worded
  // by the SAX reader, from the state the record had before.
  if (!rules.ignore_unknown_keys) {
    // Lengths are noted before the fast path appends to the lists. Cutting back to them, instead
    // of clearing, keeps the elements the caller already had.
    std::vector<ListSize> sizes;
    Fields root;
    describe(root);
    note_list_sizes(root, sizes, 0);
    if (detail::read_record_fast(input, rules, describe)) return {};
    // Otherwise the SAX reader would append the same elements again: a list of 2 that gained 3
    // before the fast path gave up goes back from 5 to 2. Scalars need no undoing, since a strict
    // read that succeeds writes every one of them again.
    for (const ListSize& s : sizes) s.truncate(s.target, s.size);
  }
  return detail::read_record_sax(input, rules, describe);
}

Status read_record_list(std::string_view input, const Rules& rules, const Describe& element) {
  // Lists go to the SAX reader under strict rules as well; the last argument makes an array the
  // only root it accepts.
  Reader reader(rules, element, true);
  return reader.run(input);
}

std::string quote(std::string_view text) {
  // Invalid UTF-8 becomes U+FFFD instead of an exception escaping into callers.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tarnwick::json
