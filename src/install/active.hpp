#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/uuid.hpp"
#include "install/layout.hpp"

namespace tarnwick::install {

// The game installation's active version (active.json).
struct Active {
  Uuid id;             // the folder name under `versions`
  std::string version; // the release's x.y.z
  std::uint64_t sequence = 0;

  friend bool operator==(const Active&, const Active&) = default;
};

// None when the installation has no active.json. A file that does not parse
// gives the repair sentence with the parser's text as its cause.
Result<std::optional<Active>> read_active(const Installation& installation);
Status write_active(const Installation& installation, const Active& active);

// Compact JSON with the keys id, version, sequence.
Result<std::string> active_json(const Active& active);
Result<Active> parse_active(std::string_view bytes);

} // namespace tarnwick::install
