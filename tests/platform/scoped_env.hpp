#pragma once

#include <string>

#include "support/set_env.hpp"

namespace tarnwick::test {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (auto old = get_env(name)) {
      old_ = std::move(*old);
      had_ = true;
    }
    set_env(name, value.c_str());
  }
  ~ScopedEnv() {
    if (had_)
      set_env(name_, old_.c_str());
    else
      unset_env(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

} // namespace tarnwick::test
