#pragma once

// A credential store kept in memory, for tests where the system keyring is
// not what is tested. It keeps the system store's token rules, so code that
// passes with it does not rely on a looser store.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.hpp"

namespace tarnwick::test {

class MemoryCredentialStore final : public platform::CredentialStore {
public:
  Result<std::optional<std::string>> read(std::string_view target) override;
  Status store(std::string_view target, std::string_view token) override;
  Status remove(std::string_view target) override;

  // The entry as stored, for assertions.
  std::optional<std::string> entry(std::string_view target) const;
  // Makes every following operation fail as an unreachable store would.
  void set_unavailable(bool unavailable);

private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
  bool unavailable_ = false;
};

} // namespace tarnwick::test
