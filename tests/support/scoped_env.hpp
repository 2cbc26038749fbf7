#pragma once

#include <optional>
#include <string>

#include "support/set_env.hpp"

namespace tarnwick::test {

// Sets (or, with null, clears) an environment variable for one scope and
// restores the old value afterwards. ctest runs every test in a process of
// its own, so this never races with another test.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    old_ = get_env(name);
    if (value)
      set_env(name, value);
    else
      unset_env(name);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_)
      set_env(name_, old_->c_str());
    else
      unset_env(name_);
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

} // namespace tarnwick::test
