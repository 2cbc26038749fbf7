#include "platform/browser.hpp"

#include <cstdint>

#include "platform/windows_detail.hpp"

#include <objbase.h>
#include <shellapi.h>

namespace tarnwick::platform {

Status open_in_browser(std::string_view address) {
  if (!address.starts_with("https://") || address.find('\0') != std::string_view::npos)
    return fail("Diese Adresse ist nicht freigegeben.");
  auto wide = detail::to_utf16(address);
  if (!wide) return fail("Diese Adresse ist nicht freigegeben.");

  // Shell handlers of the address may be COM objects, which need COM on the
  // calling thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (reinterpret_cast<std::intptr_t>(result) <= 32)
    return fail("Der Standardbrowser konnte nicht geöffnet werden.");
  return {};
}

} // namespace tarnwick::platform
