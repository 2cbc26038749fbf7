#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::release {

// The two things the launcher installs; the name is the manifest's component
// text, the JSON form and the start of the floor file's name.
enum class Component { game = 0, launcher = 1 };

constexpr std::string_view component_name(Component component) {
  return component == Component::launcher ? "launcher" : "game";
}

// The version floor of one component: the last accepted release's sequence
// and the SHA-256 text of its signed payload. Nothing accepted yet: 0 and "".
struct Floor {
  std::uint64_t sequence = 0;
  std::string payload_hash;

  friend bool operator==(const Floor&, const Floor&) = default;
};

} // namespace tarnwick::release
