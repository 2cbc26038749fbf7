#pragma once

// The trust of the test programs: made at test time (signing authority,
// Ed25519 test keys), so the programs read it from their environment rather
// than from compiled-in texts. Only test builds contain this.

#include <string>
#include <vector>

#include "config/build_config.hpp"
#include "core/error.hpp"

namespace tarnwick::test {

// Reads TARNWICK_TEST_ENVIRONMENT, _CHANNEL, _BOOTSTRAP_KEYS, _RELEASE_KEYS
// (JSON key tables), _PINS (comma-separated) and _UNTRUSTED_ROOT ("1").
Result<config::BuildConfig> load_test_build_config();

// The environment entries that make load_test_build_config give config.
std::vector<std::string> test_build_config_environment(const config::BuildConfig& config);

// A time limit in milliseconds from the named variable, or fallback.
long long test_time_limit_ms(const char* variable, long long fallback);

} // namespace tarnwick::test
