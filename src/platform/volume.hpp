#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.hpp"

namespace tarnwick::platform {

// Bytes available to this user on the volume that holds the folder; the
// folder itself need not exist yet (its nearest existing ancestor counts).
Result<std::uint64_t> free_space_bytes(const std::filesystem::path& folder);

} // namespace tarnwick::platform
