/*
 * Puts the free login functions behind the store interface by plain forwarding, so their results
 * and errors reach the caller unchanged.
 */
#include "platform/credential_store.hpp"

#include <memory>

namespace tarnwick::platform {

namespace {

class SystemCredentialStore final : public CredentialStore {
public:
  Result<std::optional<std::string>> read(std::string_view target) override {
    return read_stored_login(target);
  }
  Status store(std::string_view target, std::string_view token) override {
    return store_login(target, token);
  }
  Status remove(std::string_view target) override { return delete_stored_login(target); }
};

} // namespace

std::shared_ptr<CredentialStore> system_credential_store() {
  // Built once on the first call, even with several threads, and then shared; the object has no
  // fields of its own.
  static const std::shared_ptr<CredentialStore> store = std::make_shared<SystemCredentialStore>();
  return store;
}

} // namespace tarnwick::platform
