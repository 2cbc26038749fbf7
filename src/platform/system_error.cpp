#include "platform/system_error.hpp"

#include <string>

namespace tarnwick::platform {

std::string_view system_error_sentence(const std::error_code& code) {
  return tarnwick::system_error_sentence(system_error_kind(code));
}

Error with_system_sentence(Error error) {
  const auto links = error.links();
  if (links.empty() || links.front().kind != Error::Kind::system) return error;
  const std::string sentence(system_error_sentence(links.front().code));
  return std::move(error).context(sentence);
}

} // namespace tarnwick::platform
