#pragma once

#include <string_view>

#include "core/error.hpp"
#include "release/component.hpp"

namespace tarnwick::store {

// The component is a release concept; the store keeps it in its files.
using release::Component;
using release::component_name;

// Reads "game" or "launcher"; any other text is refused with the names.
Result<Component> parse_component(std::string_view text);

} // namespace tarnwick::store
