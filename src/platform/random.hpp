#pragma once

#include <cstdint>
#include <span>

#include "core/error.hpp"
#include "core/uuid.hpp"

namespace tarnwick::platform {

// Fills the buffer from the system's random source.
Status fill_random(std::span<std::uint8_t> out);

// A new random (version 4) UUID.
Result<Uuid> random_uuid();

} // namespace tarnwick::platform
