#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "store/component.hpp"
#include "store/launcher_store.hpp"

namespace tarnwick::store {

// The floor is a release concept; the store keeps one file per component.
using release::Floor;

// The stored floor, or the zero floor when there is no floor file.
Result<Floor> read_floor(const LauncherStore& store, Component component);
Status write_floor(const LauncherStore& store, Component component, const Floor& floor);

Result<std::string> floor_json(const Floor& floor);
Result<Floor> parse_floor(std::string_view bytes);

} // namespace tarnwick::store
