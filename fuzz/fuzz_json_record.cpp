#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json_record.hpp"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  struct Item {
    std::string name;
    std::uint64_t n = 0;
  };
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
