/*
 * Checks the JSON record reader, in which a callback names the fields of a record and binds each
 * to a variable. The same description serves objects, where keys may come in any order, and
 * arrays, where the order of the field calls gives the positions. Strict rules refuse unknown
 * keys, while lenient rules skip them. Strict text is tried with simdjson first and handed to the
 * SAX reader if that attempt fails, so several tests run both readers and compare values and error
 * texts.
 */
#include "core/json_record.hpp"

#include <gtest/gtest.h>

#include "core/json_fast.hpp"

namespace tarnwick::json {
namespace {

struct Pair {
  std::string name;
  std::uint64_t count = 0;
};

struct Doc {
  std::string id;
  std::uint64_t size = 0;
  std::vector<Pair> items;
};

// The inner callback runs for the list elements and receives the element to fill. Its two field
// calls give the array form of a Pair: ["x",1] means name x and count 1.
Status read_doc(std::string_view text, Doc& d, const Rules& rules = strict) {
  return read_record(text, rules, [&](Fields& f) {
    f.string("id", d.id);
    f.u64("size", d.size);
    f.list("items", d.items, [](Fields& g, Pair& p) {
      g.string("name", p.name);
      g.u64("count", p.count);
    });
  });
}

TEST(StrictRecord, AcceptsObjectAndArrayForms) {
  struct Case {
    const char* text;
  } cases[] = {
      {R"({"id":"a","size":5,"items":[{"name":"x","count":1}]})"},
      {R"({"items":[["x",1]],"size":5,"id":"a"})"},
      {R"(["a",5,[{"count":1,"name":"x"}]])"},
      {" \t\r\n[\"a\",5,[[\"x\",1]]] \n"},
  };
  // Four spellings of the same record, with object and array form mixed freely between the levels.
  for (const auto& c : cases) {
    Doc d;
    auto r = read_doc(c.text, d);
    ASSERT_TRUE(r) << c.text << ": " << r.error().full_text();
    EXPECT_EQ(d.id, "a");
    EXPECT_EQ(d.size, 5u);
    ASSERT_EQ(d.items.size(), 1u);
    EXPECT_EQ(d.items[0].name, "x");
    EXPECT_EQ(d.items[0].count, 1u);
  }
}

TEST(StrictRecord, RefusesEverythingOutsideTheRules) {
  const char* cases[] = {
      R"({"id":"a","size":5,"items":[],"extra":1})",          // unknown key
      R"({"id":"a","id":"a","size":5,"items":[]})",           // repeated key, same value
      R"({"id":"a","size":5})",                               // missing key
      R"({"id":null,"size":5,"items":[]})",                   // null
      R"({"id":"a","size":5,"items":[]} {})",                 // second value
      R"({"id":"a","size":5,"items":[]},)",                   // stray comma
      "\xEF\xBB\xBF{\"id\":\"a\",\"size\":5,\"items\":[]}",   // byte-order mark
      R"({"id":"a","size":-1,"items":[]})",                   // negative
      R"({"id":"a","size":-0,"items":[]})",                   // negative zero
      R"({"id":"a","size":1.0,"items":[]})",                  // fraction
      R"({"id":"a","size":1e3,"items":[]})",                  // exponent
      R"({"id":"a","size":18446744073709551616,"items":[]})", // above 2^64-1
      R"({"id":"a","size":"5","items":[]})",                  // wrong type
      R"({"id":5,"size":5,"items":[]})",                      // wrong type
      R"({"id":"a","size":5,"items":{}})",                    // object for a list
      R"({"id":"a","size":5,"items":[1]})",                   // scalar element
      R"({"id":"a","size":5,"items":[["x"]]})",               // element array too short
      R"(["a",5])",                                           // too few elements
      R"(["a",5,[],1])",                                      // too many elements
      R"("a")",                                               // not a record
      R"({"id":"a","size":5,"items":[]} x)",                  // trailing garbage
      "{\"id\":\"a\",\"size\":5,\"items\":[]}\f",             // form feed is not JSON white space
      R"({"id":"\ud800","size":5,"items":[]})",               // lone surrogate
      "{\"id\":\"\xff\",\"size\":5,\"items\":[]}",            // invalid UTF-8
      "",
      "   ",
  };
  for (const char* text : cases) {
    // A new Doc for each text, because a refused read may already have filled some fields.
    Doc d;
    EXPECT_FALSE(read_doc(text, d)) << text;
  }
  // A zero byte would end the input for the JSON library; it is refused
  // wherever it stands.
  using namespace std::string_view_literals;
  // The sv suffix keeps the length. As plain C strings these texts would end at the zero byte, and
  // the first two would then be valid records.
  for (std::string_view text : {"{\"id\":\"a\",\"size\":5,\"items\":[]}\0"sv, "[\"a\",5,[]]\0[\"b\",6,[]]"sv,
                                "[\"a\",5,[]] \0 x"sv}) {
    Doc d;
    EXPECT_FALSE(read_doc(text, d)) << text;
  }
}

TEST(StrictRecord, ReadsLargestUnsignedAndEscapes) {
  Doc d;
  ASSERT_TRUE(read_doc(R"({"id":"a\u00e4\n","size":18446744073709551615,"items":[]})", d));
  // The value is 2^64 - 1. Going through a double would round it, so the digits must be read as an
  // integer.
  EXPECT_EQ(d.size, UINT64_MAX);
  EXPECT_EQ(d.id, "a\xC3\xA4\n");
}

TEST(LenientRecord, DepthLimitCountsOnlyWhatIsRead) {
  // An unknown member is skipped with its value however deep it nests.
  for (std::size_t depth : {std::size_t{31}, std::size_t{32}, std::size_t{200}, std::size_t{100000}}) {
    std::string text = R"({"id":"a","x":)" + std::string(depth, '[') + R"({"k":[1,{"y":null}]})" +
                       std::string(depth, ']') + R"(,"size":5,"items":[{"name":"n","count":2}]})";
    Doc d;
    auto r = read_doc(text, d, lenient);
    ASSERT_TRUE(r) << depth << ": " << r.error().full_text();
    EXPECT_EQ(d.size, 5u);
    ASSERT_EQ(d.items.size(), 1u);
    EXPECT_EQ(d.items[0].count, 2u);
  }
  // Nested records that are read keep the limit.
  struct Node {
    // A std::function in a named object lets the description refer to itself, which a lambda
    // cannot do by its own name.
    std::function<void(Fields&)> describe;
  } node;
  // Optional, so that the innermost {} may end the chain. The lambda holds node by reference, so
  // node has to outlive the reads.
  node.describe = [&](Fields& f) { f.record("n", node.describe).optional(); };
  // depth counts the records including the innermost one: 1 gives {} and 3 gives {"n":{"n":{}}}.
  auto nested = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 1; i < depth; ++i) text += R"({"n":)";
    text += "{}";
    return text + std::string(depth - 1, '}');
  };
  // 32 records are the most that can be read; the next level is an error with a fixed text.
  EXPECT_TRUE(read_record(nested(32), lenient, node.describe));
  auto deep = read_record(nested(33), lenient, node.describe);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().full_text(), "JSON zu tief verschachtelt");
}

// Returns the description on its own, so that both readers and read_record can be given the same
// one. It captures d by reference, so the Doc must live until the read is over.
auto describe_doc(Doc& d) {
  return [&d](Fields& f) {
    f.string("id", d.id);
    f.u64("size", d.size);
    f.list("items", d.items, [](Fields& g, Pair& p) {
      g.string("name", p.name);
      g.u64("count", p.count);
    });
  };
}

// Strict records go through simdjson first; what it does not accept, the
// SAX reader decides and words, so refusals read exactly as before.
TEST(StrictRecord, FastPathRefusalsCarryTheSaxReadersTexts) {
  const char* cases[] = {
      R"({"id":"a","size":5,"items":[],"extra":1})",
      R"({"id":"a","id":"b","size":5,"items":[]})",
      R"({"id":"a","size":5,"items":[{"name":"x","count":1,"count":1}]})",
      R"({"id":"a","size":-0,"items":[]})",
      R"({"id":"a","size":01,"items":[]})",
      R"({"id":"a","size":5,"items":[["x",1,2]]})",
      R"({"id":"a","size":5,"items":[]}])",
      R"({"id":"a","size":5,"items":[{"name":"x","count":1}],})",
      R"({"id":"a\u00zz","size":5,"items":[]})",
      "{\"id\":\"a\x01\",\"size\":5,\"items\":[]}",
      "{\"id\":\"\xC0\x80\",\"size\":5,\"items\":[]}",
      R"({"id":"a","size":5,"items":[{"name":"x","count":1},)",
  };
  for (const char* text : cases) {
    // One target for each reader, so that fields filled before a refusal cannot leak into the next
    // attempt.
    Doc fast, sax, both;
    // The fast reader has to refuse by itself. If it accepted one of these texts, read_record
    // would never ask the SAX reader.
    EXPECT_FALSE(detail::read_record_fast(text, strict, describe_doc(fast))) << text;
    const Status expected = detail::read_record_sax(text, strict, describe_doc(sax));
    const Status got = read_record(text, strict, describe_doc(both));
    ASSERT_FALSE(expected) << text;
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().full_text(), expected.error().full_text()) << text;
  }
}

// The usual records are read by simdjson itself, with the SAX reader's values.
TEST(StrictRecord, FastPathReadsTheUsualFormsAsTheSaxReaderDoes) {
  const char* cases[] = {
      R"({"id":"a","size":5,"items":[{"name":"x","count":1},{"name":"y","count":18446744073709551615}]})",
      " {\t\"size\" : 0 ,\r\n\"items\":[ ] , \"id\" : \"\" }\n ",
      R"({"i\u0064":"tab\t\"q\" \u00e4","size":7 ,"items":[{"count":0 ,"name":"\/"}]})",
      R"(["a",5,[["x",2],{"name":"y","count":3}]])",
  };
  for (const char* text : cases) {
    Doc fast, sax;
    // Called directly, because read_record would hide a refusal here by falling back to the SAX
    // reader.
    EXPECT_TRUE(detail::read_record_fast(text, strict, describe_doc(fast))) << text;
    ASSERT_TRUE(detail::read_record_sax(text, strict, describe_doc(sax))) << text;
    EXPECT_EQ(fast.id, sax.id) << text;
    EXPECT_EQ(fast.size, sax.size) << text;
    // Must be an ASSERT: with unequal sizes the loop below would index past the end of the shorter
    // list.
    ASSERT_EQ(fast.items.size(), sax.items.size()) << text;
    for (std::size_t i = 0; i < fast.items.size(); ++i) {
      EXPECT_EQ(fast.items[i].name, sax.items[i].name) << text;
      EXPECT_EQ(fast.items[i].count, sax.items[i].count) << text;
    }
  }
}

// A record that simdjson leaves to the SAX reader (surrogate escapes) is
// read once: the lists the first attempt filled are cut back.
TEST(StrictRecord, RecordLeftToTheSaxReaderIsReadOnce) {
  Doc d;
  // An entry from before the read. It shows that the list is cut back to its earlier length, not
  // emptied.
  d.items.push_back(Pair{"kept", 7});
  ASSERT_TRUE(
      read_record(R"({"id":"a","size":5,"items":[{"name":"x","count":1},{"name":"\ud83d\ude00","count":2}]})",
                  strict, describe_doc(d)));
  // 1 kept entry + 2 read entries = 3. If the first attempt were not undone, x would be in the
  // list twice.
  ASSERT_EQ(d.items.size(), 3u);
  EXPECT_EQ(d.items[0].name, "kept");
  EXPECT_EQ(d.items[1].name, "x");
  // The escapes d83d and de00 form one surrogate pair for U+1F600, which takes these four bytes in
  // UTF-8.
  EXPECT_EQ(d.items[2].name, "\xF0\x9F\x98\x80");

  std::vector<std::string> names;
  std::string inner;
  std::vector<std::string> inner_names;
  // The surrogate escape comes last, after both lists, so the lists of the outer and of the nested
  // record have to be cut back before the second attempt.
  ASSERT_TRUE(read_record(R"({"names":["a","b"],"inner":{"names":["c"],"id":"\ud83d\ude00"}})", strict,
                          [&](Fields& f) {
                            f.string_list("names", names);
                            f.record("inner", [&](Fields& g) {
                              g.string_list("names", inner_names);
                              g.string("id", inner);
                            });
                          }));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(inner_names, (std::vector<std::string>{"c"}));
}

// Several defaults differ from zero, so a test can tell a field that was left alone from one that
// was overwritten.
struct Settings {
  std::string mode = "tray";
  bool flag = false;
  std::uint64_t count = 3;
  std::vector<std::string> names;
  double when = 0;
  std::string inner_id;
};

Status read_settings(std::string_view text, Settings& s) {
  return read_record(text, lenient, [&](Fields& f) {
    f.string("mode", s.mode).optional();
    f.boolean("flag", s.flag);
    // optional() allows the key to be missing and nullable() allows null as its value; they are
    // independent. mode is only optional, so null is refused there.
    f.u64("count", s.count).optional().nullable();
    f.string_list("names", s.names).optional();
    f.f64("when", s.when).optional();
    f.record("inner", [&](Fields& g) { g.string("id", s.inner_id); }).optional();
  });
}

TEST(LenientRecord, DefaultsUnknownKeysAndRepeats) {
  Settings s;
  // count keeps its 3, since null leaves the variable as it is, and the unknown key is skipped
  // with its nested content.
  ASSERT_TRUE(read_settings(R"({"flag":true,"future":{"a":[1,2,{"b":null}]},"count":null})", s));
  EXPECT_EQ(s.mode, "tray");
  EXPECT_TRUE(s.flag);
  EXPECT_EQ(s.count, 3u);

  Settings t;
  ASSERT_TRUE(read_settings(R"({"flag":false,"names":["a","b"],"when":1.5e12,"inner":{"id":"q","z":1}})", t));
  EXPECT_EQ(t.names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(t.when, 1.5e12);
  EXPECT_EQ(t.inner_id, "q");

  Settings u;
  // Array positions follow the field calls, so "open" is mode and true is flag. The remaining
  // fields are optional and may be missing at the end.
  ASSERT_TRUE(read_settings(R"([ "open", true ])", u)); // trailing optional values left out
  EXPECT_EQ(u.mode, "open");

  // Lenient rules forgive unknown keys but not repeated ones, and neither wrong types nor missing
  // required fields.
  const char* refused[] = {
      R"({"mode":"open"})",               // required flag missing
      R"({"flag":true,"flag":true})",     // repeated known key
      R"({"flag":true,"x":1,"x":2})",     // repeated unknown key
      R"({"flag":true,"mode":null})",     // null where not allowed
      R"({"flag":true,"names":["a",1]})", // wrong element type
      R"({"flag":true,"inner":{}})",      // nested required key missing
      R"([])",                            // array form too short
  };
  for (const char* text : refused) {
    Settings v;
    EXPECT_FALSE(read_settings(text, v)) << text;
  }
}

TEST(RecordList, ReadsTopLevelArrays) {
  std::vector<Pair> items;
  auto describe = [](Fields& g, Pair& p) {
    g.string("name", p.name);
    g.u64("count", p.count);
  };
  ASSERT_TRUE(read_list(R"([{"name":"a","count":1},["b",2]])", strict, items, describe));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].name, "b");
  std::vector<Pair> none;
  // A single record is not taken for a list of one.
  EXPECT_FALSE(read_list(R"({"name":"a","count":1})", strict, none, describe));
  EXPECT_FALSE(read_list(R"([1])", strict, none, describe));
}

TEST(Quote, EscapesAndNeverThrows) {
  EXPECT_EQ(quote("a\"b\\\n\x01"), R"("a\"b\\\n\u0001")");
  EXPECT_EQ(quote("\xC3\xA4"), "\"\xC3\xA4\"");
  // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and the
  // characters around it survive.
  EXPECT_EQ(quote("x\xFFy"), "\"x\xEF\xBF\xBDy\"");
}

TEST(StringMembers, ReadsAFlatTableInOrderAndRefusesTheRest) {
  std::vector<std::pair<std::string, std::string>> got;
  auto collect = [&](std::string&& k, std::string&& v) { got.emplace_back(std::move(k), std::move(v)); };
  ASSERT_TRUE(read_string_members(R"( {"b":"1","a":"2"} )", collect));
  // Members arrive in the order of the text, b before a, not sorted by key.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"b", "1"}, {"a", "2"}}));
  for (const char* text : {R"({"a":"1","a":"1"})", R"({"a":1})", R"({"a":{"b":"c"}})", R"(["a"])", R"({} {})",
                           R"("a")", "\xEF\xBB\xBF{}", ""}) {
    got.clear();
    EXPECT_FALSE(read_string_members(text, collect)) << text;
  }
  // The explicit length of 12 takes in the zero byte and the nine characters after it. Without it
  // the view would end after {}.
  EXPECT_FALSE(read_string_members(std::string_view("{}\0{\"a\":\"1\"}", 12), collect));
}

} // namespace
} // namespace tarnwick::json
