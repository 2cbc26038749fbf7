#pragma once

// One call from the page as the bridge receives it: JSON text naming its
// kind ("command" or "shell"), its name and its arguments. The text is
// bounded in size and nesting before it is parsed, so no call can stall the
// main loop or exhaust its stack.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include <nlohmann/json.hpp>

namespace tarnwick::shell {

// Far above any real call (the largest, a registration, is well under 1 KiB).
inline constexpr std::size_t max_call_bytes = 1024 * 1024;
// Levels of arrays and objects, the call's own object included; real calls
// use three.
inline constexpr std::size_t max_call_depth = 64;

struct BridgeCall {
  std::string kind;
  std::string name;
  nlohmann::json args; // an empty object when the call has none
};

// The call, or the sentence that refuses it.
tl::expected<BridgeCall, std::string> read_bridge_call(std::string_view text);

} // namespace tarnwick::shell
