// Authenticode: WinVerifyTrust with the policy's provider flags, then the
// signer certificate (signer 0, certificate 0) against the pins.

#include "platform/code_signature.hpp"

#include <array>
#include <optional>

#include <openssl/evp.h>

#include "platform/trust_decision.hpp"
#include "platform/windows_detail.hpp"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace tarnwick::platform {
namespace {

constexpr const char* signature_invalid =
    "Die Windows-Signatur ist ungültig. Bitte reparieren oder das Setup erneut laden.";

// The system's detail stays as text only: an operating-system error below
// the sentence would make the launcher show a file sentence instead.
Error invalid(const Error& detail) { return Error::msg(detail.full_text()).context(signature_invalid); }

std::optional<std::string> sha256_text(const BYTE* bytes, DWORD length) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_length = 0;
  if (EVP_Digest(bytes, length, digest.data(), &digest_length, EVP_sha256(), nullptr) != 1)
    return std::nullopt;
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest_length);
  for (unsigned int i = 0; i < digest_length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

// The digest of the signer's own certificate from the verification state.
std::optional<std::string> signer_digest(HANDLE state) {
  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(state);
  if (provider == nullptr) return std::nullopt;
  CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  if (signer == nullptr) return std::nullopt;
  CRYPT_PROVIDER_CERT* certificate = ::WTHelperGetProvCertFromChain(signer, 0);
  if (certificate == nullptr || certificate->pCert == nullptr ||
      certificate->pCert->pbCertEncoded == nullptr || certificate->pCert->cbCertEncoded == 0)
    return std::nullopt;
  return sha256_text(certificate->pCert->pbCertEncoded, certificate->pCert->cbCertEncoded);
}

// `file` is the plain file opened without following a link; WinVerifyTrust
// reads that handle, so the file checked is the file opened.
Status verify_open_file(HANDLE file, const std::filesystem::path& path, const SignaturePolicy& policy) {
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = path.c_str();
  file_info.hFile = file;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = trust_provider_flags(policy.accept_untrusted_root);
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  std::optional<std::string> digest;
  if (data.hWVTStateData != nullptr) digest = signer_digest(data.hWVTStateData);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return decide_trust(static_cast<std::uint32_t>(result), digest, policy);
}

} // namespace

Status verify_code_signature(const std::filesystem::path& file, const SignaturePolicy& policy) {
  auto opened = detail::open_plain_file(file);
  if (!opened) return fail(invalid(opened.error()));
  return verify_open_file(opened->get(), file, policy);
}

Status verify_code_signature(const NewFile& file, const SignaturePolicy& policy) {
  if (!file.fd_) return fail(invalid(detail::win32_error(ERROR_INVALID_HANDLE, detail::shown(file.path()))));
  if (auto plain = detail::require_plain_file(file.fd_.get(), file.path()); !plain)
    return fail(invalid(plain.error()));
  return verify_open_file(file.fd_.get(), file.path(), policy);
}

} // namespace tarnwick::platform
