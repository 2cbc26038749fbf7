#include "platform/path_text.hpp"

#include "platform/windows_detail.hpp"

namespace tarnwick::platform {

Result<std::filesystem::path> path_from_utf8(std::string_view text) {
  return std::filesystem::path(TRY(detail::to_utf16(text)));
}

Result<std::string> path_to_utf8(const std::filesystem::path& path) {
  auto text = detail::to_utf8(path.native());
  if (!text) return fail("path contains invalid UTF-8 characters");
  return std::move(*text);
}

} // namespace tarnwick::platform
