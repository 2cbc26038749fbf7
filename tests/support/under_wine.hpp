#pragma once

// Whether a Windows test program runs under wine, which does not model all
// of Windows (links, some trust failures, processes that go with their last
// handle): what shows those is tested on Windows only.

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tarnwick::test {

inline bool under_wine() {
#if defined(_WIN32)
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

} // namespace tarnwick::test
