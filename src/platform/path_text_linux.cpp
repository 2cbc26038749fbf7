#include "platform/path_text.hpp"

#include "core/utf8.hpp"

namespace tarnwick::platform {

Result<std::filesystem::path> path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

Result<std::string> path_to_utf8(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) return fail("path contains invalid UTF-8 characters");
  return path.native();
}

} // namespace tarnwick::platform
