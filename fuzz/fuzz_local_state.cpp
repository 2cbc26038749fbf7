// The launcher's own state files can be edited or damaged by anyone with
// access to the user's folder: every reader must refuse or accept, never
// crash, and what it accepts must write back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/uuid.hpp"
#include "install/active.hpp"
#include "store/floor.hpp"
#include "store/preferences.hpp"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto p = store::parse_preferences(text)) {
    if (auto json = store::preferences_json(*p)) {
      auto again = store::parse_preferences(*json);
      if (!again || !(*again == *p)) std::abort();
    }
  }
  if (auto f = store::parse_floor(text)) {
    if (auto json = store::floor_json(*f)) {
      auto again = store::parse_floor(*json);
      if (!again || !(*again == *f)) std::abort();
    }
  }
  if (auto a = install::parse_active(text)) {
    if (auto json = install::active_json(*a)) {
      auto again = install::parse_active(*json);
      if (!again || !(*again == *a)) std::abort();
    }
  }
  if (auto id = Uuid::parse(text)) {
    auto again = Uuid::parse(id->to_string());
    if (!again || !(*again == *id)) std::abort();
  }
  return 0;
}
