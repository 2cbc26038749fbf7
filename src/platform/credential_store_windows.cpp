#include "platform/credential_store.hpp"

#include <vector>

#include "core/utf8.hpp"
#include "platform/windows_detail.hpp"

#include <wincred.h>

namespace tarnwick::platform {
namespace {

using namespace credential_sentences;

// The system's detail stays as text below the sentence: a system error in
// the chain would make the launcher show a file sentence instead.
Error credential_error(const char* call, const char* sentence) {
  return Error::msg(detail::last_error(call).full_text()).context(sentence);
}

Result<std::wstring> target_text(std::string_view target, const char* sentence) {
  auto wide = detail::to_utf16(target);
  if (!wide || wide->empty() || target.find('\0') != std::string_view::npos)
    return fail(Error::msg("the target is no credential name").context(sentence));
  return std::move(*wide);
}

} // namespace

Result<std::optional<std::string>> read_stored_login(std::string_view target) {
  const std::wstring name = TRY(target_text(target, unavailable));
  PCREDENTIALW record = nullptr;
  if (!::CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &record)) {
    if (::GetLastError() == ERROR_NOT_FOUND) return std::optional<std::string>{};
    return fail(credential_error("CredReadW", unavailable));
  }
  std::optional<std::string> token;
  const DWORD size = record->CredentialBlobSize;
  if (record->CredentialBlob != nullptr && size >= 1 && size <= max_stored_login_bytes) {
    const std::string_view blob(reinterpret_cast<const char*>(record->CredentialBlob), size);
    if (is_valid_utf8(blob)) token.emplace(blob);
    // The record's copy of the token is wiped before it is released.
    ::SecureZeroMemory(record->CredentialBlob, size);
  }
  ::CredFree(record);
  return token;
}

Status store_login(std::string_view target, std::string_view token) {
  // Our limit, not the header's CRED_MAX_CREDENTIAL_BLOB_SIZE, whose value
  // differs between header sets.
  if (token.empty() || token.size() > max_stored_login_bytes) return fail(invalid_token);
  std::wstring name = TRY(target_text(target, store_failed));
  std::wstring user = L"Tarnwick";
  std::vector<BYTE> blob(token.begin(), token.end());

  CREDENTIALW record{};
  record.Type = CRED_TYPE_GENERIC;
  record.TargetName = name.data();
  record.UserName = user.data();
  record.CredentialBlobSize = static_cast<DWORD>(blob.size());
  record.CredentialBlob = blob.data();
  record.Persist = CRED_PERSIST_LOCAL_MACHINE;
  const bool written = ::CredWriteW(&record, 0) != FALSE;
  const Error failure = written ? Error::msg("") : credential_error("CredWriteW", store_failed);
  ::SecureZeroMemory(blob.data(), blob.size());
  if (!written) return fail(failure);
  return {};
}

Status delete_stored_login(std::string_view target) {
  const std::wstring name = TRY(target_text(target, delete_failed));
  if (!::CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0) && ::GetLastError() != ERROR_NOT_FOUND)
    return fail(credential_error("CredDeleteW", delete_failed));
  return {};
}

} // namespace tarnwick::platform
