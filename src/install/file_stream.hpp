#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/error.hpp"
#include "platform/input_file.hpp"

namespace tarnwick::install {

// Reads up to buffer.size() bytes; 0 at the end of the data. A read that the
// system interrupted is an error whose system code is
// std::errc::interrupted, which the caller may repeat.
using ChunkReader = std::function<Result<std::size_t>(std::span<char> buffer)>;

// A reader of `file` that stops after `limit` bytes; the file must outlive it.
ChunkReader limited_reader(platform::InputFile& file, std::uint64_t limit);

} // namespace tarnwick::install
