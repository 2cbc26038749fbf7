/*
 * Asks the Windows shell for the two application data folders and hands back a path only if it is
 * absolute.
 */
#include "platform/known_folders.hpp"

#include <fmt/format.h>

#include "platform/windows_detail.hpp"

#include <knownfolders.h>
#include <shlobj.h>

namespace tarnwick::platform {
namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, const char* name) {
  // The shell allocates this string and the caller frees it, after a failure too; CoTaskMemFree
  // accepts null.
  PWSTR text = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &text);
  if (FAILED(result)) {
    ::CoTaskMemFree(text);
    return fail(fmt::format("SHGetKnownFolderPath {}: 0x{:08x}", name, static_cast<unsigned long>(result)));
  }
  // Copies the text, so the shell's string can be freed before the path is checked.
  std::filesystem::path folder{std::wstring(text)};
  ::CoTaskMemFree(text);
  if (!folder.is_absolute()) return fail(fmt::format("{} ist kein absoluter Ordner", name));
  return folder;
}

} // namespace

Result<std::filesystem::path> local_app_data_folder() {
  return known_folder(FOLDERID_LocalAppData, "LocalAppData");
}

Result<std::filesystem::path> roaming_app_data_folder() {
  return known_folder(FOLDERID_RoamingAppData, "RoamingAppData");
}

} // namespace tarnwick::platform
