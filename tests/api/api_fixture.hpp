#pragma once

// A client pointed at the loopback test service. Each client gets its own
// build scope, so tests running in parallel never share a stored login.

#include <atomic>
#include <chrono>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "api/client.hpp"
#include "support/test_service.hpp"

namespace tarnwick::api::testing {

inline config::BuildConfig test_config() {
  static std::atomic<int> counter{0};
  config::BuildConfig c;
  c.environment = "test";
  c.channel = "ch" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
  return c;
}

inline ClientOptions options_for(const test::TestService& service) {
  service.trust_in_process();
  ClientOptions o;
  o.api_base = service.base_url();
  o.download_base = service.base_url();
  o.connect_timeout = std::chrono::milliseconds(2000);
  o.request_timeout = std::chrono::milliseconds(5000);
  return o;
}

inline ApiClient make_client(const test::TestService& service, ClientOptions o,
                             Language language = Language::de, config::BuildConfig config = test_config()) {
  service.trust_in_process();
  auto client = build_api_client(std::move(config), language, std::move(o));
  if (!client) throw std::runtime_error(client.error().full_text());
  return std::move(*client);
}

inline ApiClient make_client(const test::TestService& service, Language language = Language::de) {
  return make_client(service, options_for(service), language);
}

// The outermost sentence of a failed result, or "ok".
template <class T> std::string outcome(const Result<T>& r) {
  return r ? std::string("ok") : r.error().outermost();
}

} // namespace tarnwick::api::testing
