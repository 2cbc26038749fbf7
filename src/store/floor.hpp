#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "store/component.hpp"
#include "store/launcher_store.hpp"

namespace tarnwick::store {

// The version floor of one component: the last accepted release's sequence
// and the SHA-256 text of its signed payload. Nothing accepted yet: 0 and "".
struct Floor {
  std::uint64_t sequence = 0;
  std::string payload_hash;

  friend bool operator==(const Floor&, const Floor&) = default;
};

// The stored floor, or the zero floor when there is no floor file.
Result<Floor> read_floor(const LauncherStore& store, Component component);
Status write_floor(const LauncherStore& store, Component component, const Floor& floor);

Result<std::string> floor_json(const Floor& floor);
Result<Floor> parse_floor(std::string_view bytes);

} // namespace tarnwick::store
