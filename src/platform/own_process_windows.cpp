#include "platform/own_process.hpp"

#include "platform/windows_detail.hpp"

#include <shellapi.h>

namespace tarnwick::platform {

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

Result<std::vector<std::string>> own_arguments() {
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return fail(detail::last_error("CommandLineToArgvW"));
  std::vector<std::string> arguments;
  Status converted;
  for (int i = 1; i < count && converted; ++i) {
    auto text = detail::to_utf8(words[i]);
    if (text)
      arguments.push_back(std::move(*text));
    else
      converted = fail(std::move(text).error());
  }
  ::LocalFree(words);
  if (!converted) return fail(std::move(converted).error());
  return arguments;
}

} // namespace tarnwick::platform
