#include "platform/credential_store.hpp"

#include <openssl/crypto.h>

#include <libsecret/secret.h>

namespace tarnwick::platform {
namespace {

using namespace credential_sentences;

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "com.tarnwick.launcher.Credential",
      SECRET_SCHEMA_NONE,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Attribute values travel as D-Bus strings: they must be UTF-8 without NUL.
bool usable_target(std::string_view target) {
  return !target.empty() && target.find('\0') == std::string_view::npos &&
         g_utf8_validate(target.data(), static_cast<gssize>(target.size()), nullptr);
}

// The D-Bus error text names no secret, so it is safe to keep as the cause.
Error secret_error(GError* error, const char* sentence) {
  std::string detail = error != nullptr && error->message != nullptr ? error->message : "Secret Service";
  if (error != nullptr) g_error_free(error);
  return Error::msg(std::move(detail)).context(sentence);
}

// U+0000 is valid UTF-8, but glib's validator stops at NUL: check the
// pieces between NUL bytes.
bool valid_utf8(const char* bytes, std::size_t length) {
  std::string_view rest(bytes, length);
  while (true) {
    std::size_t nul = rest.find('\0');
    std::string_view piece = rest.substr(0, nul);
    if (!piece.empty() && !g_utf8_validate_len(piece.data(), piece.size(), nullptr)) return false;
    if (nul == std::string_view::npos) return true;
    rest.remove_prefix(nul + 1);
  }
}

} // namespace

Result<std::optional<std::string>> read_stored_login(std::string_view target) {
  if (!usable_target(target)) return fail(unavailable);
  const std::string key(target);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "target",
                                                          key.c_str(), nullptr);
  if (error != nullptr) {
    if (value != nullptr) secret_value_unref(value);
    return fail(secret_error(error, unavailable));
  }
  if (value == nullptr) return std::optional<std::string>{};

  gsize length = 0;
  const gchar* blob = secret_value_get(value, &length);
  std::optional<std::string> token;
  if (blob != nullptr && length >= 1 && length <= max_stored_login_bytes && valid_utf8(blob, length))
    token.emplace(blob, length);
  // The value lives in libsecret's secure memory, which is wiped on release
  // as well; clearing it here keeps that promise independent of the library.
  if (blob != nullptr && length > 0) OPENSSL_cleanse(const_cast<gchar*>(blob), length);
  secret_value_unref(value);
  return token;
}

Status store_login(std::string_view target, std::string_view token) {
  if (token.empty() || token.size() > max_stored_login_bytes) return fail(invalid_token);
  if (!usable_target(target)) return fail(store_failed);
  const std::string key(target);
  // secret_value_new copies the token into libsecret's secure memory; that
  // copy is wiped when the value is released.
  SecretValue* value = secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain");
  GError* error = nullptr;
  gboolean stored =
      secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, "Tarnwick", value,
                                        nullptr, &error, "target", key.c_str(), nullptr);
  gsize length = 0;
  const gchar* copy = secret_value_get(value, &length);
  if (copy != nullptr && length > 0) OPENSSL_cleanse(const_cast<gchar*>(copy), length);
  secret_value_unref(value);
  if (!stored || error != nullptr) return fail(secret_error(error, store_failed));
  return {};
}

Status delete_stored_login(std::string_view target) {
  if (!usable_target(target)) return fail(delete_failed);
  const std::string key(target);
  GError* error = nullptr;
  secret_password_clear_sync(credential_schema(), nullptr, &error, "target", key.c_str(), nullptr);
  if (error != nullptr) return fail(secret_error(error, delete_failed));
  return {};
}

} // namespace tarnwick::platform
