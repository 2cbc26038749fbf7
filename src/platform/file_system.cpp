#include "platform/file_system.hpp"

#include <algorithm>

#include "platform/input_file.hpp"

namespace tarnwick::platform {

Result<std::string> read_file_head(const std::filesystem::path& path, std::uint64_t max_bytes) {
  InputFile file = TRY(InputFile::open(path));
  // The length only sizes the first allocation; the file may change meanwhile.
  const std::uint64_t length = TRY(file.length());
  const std::uint64_t expected = length > 0 ? length + 1 : 4096;
  const std::uint64_t capacity = std::min<std::uint64_t>({expected, max_bytes, 1u << 26});
  std::string out;
  out.resize(static_cast<std::size_t>(capacity));
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (used >= max_bytes) break;
      const std::uint64_t grown =
          std::min<std::uint64_t>(max_bytes, std::max<std::uint64_t>(out.size() * 2, 4096));
      out.resize(static_cast<std::size_t>(grown));
    }
    const std::size_t got = TRY(file.read(std::span<char>(out).subspan(used)));
    if (got == 0) break;
    used += got;
  }
  out.resize(used);
  return out;
}

} // namespace tarnwick::platform
