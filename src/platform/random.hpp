#pragma once

#include <cstdint>
#include <span>

#include "core/error.hpp"
#include "core/uuid.hpp"

namespace tarnwick::platform {

// Fills the buffer from the system's random source.
Status fill_random(std::span<std::uint8_t> out);

// A new random (version 4) UUID.
inline Result<Uuid> random_uuid() {
  Uuid::Bytes bytes{};
  TRY(fill_random(bytes));
  return Uuid::from_random_bytes(bytes);
}

} // namespace tarnwick::platform
