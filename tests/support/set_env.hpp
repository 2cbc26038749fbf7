#pragma once

// Setting and reading this process's environment in tests, as UTF-8 on
// every system (Windows keeps it as UTF-16; the C library's narrow view of
// it is the ANSI code page).

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::test {

#if defined(_WIN32)
inline std::wstring env_wide(const char* text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text))).native();
}
#endif

inline std::optional<std::string> get_env(const char* name) {
#if defined(_WIN32)
  const wchar_t* value = ::_wgetenv(env_wide(name).c_str());
  if (value == nullptr) return std::nullopt;
  const std::u8string text = std::filesystem::path(value).u8string();
  return std::string(text.begin(), text.end());
#else
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

inline void set_env(const char* name, const char* value) {
#if defined(_WIN32)
  ::_wputenv_s(env_wide(name).c_str(), env_wide(value).c_str());
#else
  ::setenv(name, value, 1);
#endif
}

inline void unset_env(const char* name) {
#if defined(_WIN32)
  ::_wputenv_s(env_wide(name).c_str(), L"");
#else
  ::unsetenv(name);
#endif
}

} // namespace tarnwick::test
