#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "release/component.hpp"
#include "store/component.hpp"
#include "store/launcher_store.hpp"

namespace tarnwick::store {

// The stored floor, or the zero floor when there is no floor file.
Result<release::Floor> read_floor(const LauncherStore& store, Component component);
Status write_floor(const LauncherStore& store, Component component, const release::Floor& floor);

Result<std::string> floor_json(const release::Floor& floor);
Result<release::Floor> parse_floor(std::string_view bytes);

} // namespace tarnwick::store
