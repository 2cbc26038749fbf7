// The record reader under both rule sets, and differentially: strict
// records take simdjson's path, which must accept only what the SAX reader
// accepts, with the same values (what it declines goes to the SAX reader),
// and the public reader must answer exactly as the SAX reader does. A
// difference aborts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json_fast.hpp"
#include "core/json_record.hpp"

using namespace tarnwick;

namespace {

struct Item {
  std::string name;
  std::uint64_t n = 0;
};

struct Shapes {
  // The release records' shape: strings, counters, lists of records in lists.
  struct Block {
    std::string hash;
    std::uint64_t size = 0;
  };
  struct File {
    std::string path;
    std::uint64_t size = 0;
    std::vector<Block> blocks;
  };
  std::string id;
  std::uint64_t sequence = 0;
  std::vector<File> files;
  // The other kinds a strict record can hold.
  std::int64_t offset = 0;
  bool flag = false;
  std::vector<std::string> names;
  std::string inner_text;
  std::vector<std::string> inner_names;

  std::string text() const {
    std::string out = id + '|' + std::to_string(sequence) + '|' + std::to_string(offset) + '|' +
                      (flag ? "t" : "f") + '|' + inner_text;
    for (const auto& f : files) {
      out += "|F" + f.path + ':' + std::to_string(f.size);
      for (const auto& b : f.blocks) out += "|B" + b.hash + ':' + std::to_string(b.size);
    }
    for (const auto& n : names) out += "|N" + n;
    for (const auto& n : inner_names) out += "|I" + n;
    return out;
  }
};

json::Describe manifest_like(Shapes& s) {
  return [&s](json::Fields& f) {
    f.string("id", s.id);
    f.u64("sequence", s.sequence);
    f.list("files", s.files, [](json::Fields& g, Shapes::File& file) {
      g.string("path", file.path);
      g.u64("size", file.size);
      g.list("blocks", file.blocks, [](json::Fields& h, Shapes::Block& b) {
        h.string("hash", b.hash);
        h.u64("size", b.size);
      });
    });
  };
}

json::Describe other_kinds(Shapes& s) {
  return [&s](json::Fields& f) {
    f.string("id", s.id);
    f.i64("offset", s.offset);
    f.boolean("flag", s.flag);
    f.string_list("names", s.names);
    f.record("inner", [&s](json::Fields& g) {
      g.string("text", s.inner_text);
      g.string_list("names", s.inner_names);
    });
  };
}

[[noreturn]] void difference(const char* what, std::string_view input) {
  std::fprintf(stderr, "readers differ: %s\ninput: %.*s\n", what, static_cast<int>(input.size()),
               input.data());
  std::abort();
}

void compare(std::string_view input, json::Describe (*shape)(Shapes&)) {
  Shapes fast_out, sax_out, public_out;
  const bool fast = json::detail::read_record_fast(input, json::strict, shape(fast_out));
  const Status sax = json::detail::read_record_sax(input, json::strict, shape(sax_out));
  if (fast && !sax) difference("simdjson accepted what the SAX reader refuses", input);
  if (fast && fast_out.text() != sax_out.text()) difference("different values", input);
  // The public reader: the SAX reader's answer, word for word, and its values.
  const Status both = json::read_record(input, json::strict, shape(public_out));
  if (static_cast<bool>(both) != static_cast<bool>(sax)) difference("read_record decides otherwise", input);
  if (!both && both.error().full_text() != sax.error().full_text())
    difference("different error texts", input);
  if (both && public_out.text() != sax_out.text()) difference("read_record reads other values", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  compare(text, manifest_like);
  compare(text, other_kinds);

  // Both rule sets over every kind of field, optional and nullable ones too.
  std::string id;
  std::uint64_t count = 0;
  double when = 0;
  bool flag = false;
  std::vector<Item> items;
  std::vector<std::string> names;
  auto describe = [&](json::Fields& f) {
    f.string("id", id);
    f.u64("count", count).optional().nullable();
    f.f64("when", when).optional();
    f.boolean("flag", flag).optional();
    f.string_list("names", names).optional();
    f.list("items", items, [](json::Fields& g, Item& it) {
      g.string("name", it.name);
      g.u64("n", it.n);
    });
  };
  (void)json::read_record(text, json::strict, describe);
  items.clear();
  (void)json::read_record(text, json::lenient, describe);
  return 0;
}
