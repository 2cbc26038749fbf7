#pragma once

#include <string_view>

#include "core/error.hpp"

namespace tarnwick::store {

// The two things the launcher installs; the name begins the floor file's
// name and is the JSON form.
enum class Component { game = 0, launcher = 1 };

std::string_view component_name(Component component);
// Reads "game" or "launcher"; any other text is refused with the names.
Result<Component> parse_component(std::string_view text);

} // namespace tarnwick::store
