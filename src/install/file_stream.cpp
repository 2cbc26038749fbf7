/*
 * Caps reads from a file at a byte budget: with 10 left, a 64-byte buffer shrinks to 10; failed
 * reads spend nothing.
 */
#include "install/file_stream.hpp"

namespace tarnwick::install {

ChunkReader limited_reader(platform::InputFile& file, std::uint64_t limit) {
  return [&file, left = limit](std::span<char> buffer) mutable -> Result<std::size_t> {
    if (left == 0) return std::size_t{0};
    if (buffer.size() > left) buffer = buffer.first(static_cast<std::size_t>(left));
    auto n = file.read(buffer);
    if (n) left -= *n;
    return n;
  };
}

} // namespace tarnwick::install
