#pragma once

// A client pointed at the loopback test service. Each client gets its own
// build scope, so tests running in parallel never share a stored login.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "api/account.hpp"
#include "api/client.hpp"
#include "platform/credential_store.hpp"
#include "support/test_seams.hpp"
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
                             Language language = Language::de, config::BuildConfig config = test_config(),
                             platform::Seams seams = platform::system_seams()) {
  service.trust_in_process();
  auto client = build_api_client(std::move(config), language, std::move(o), std::move(seams));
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

// A signed-up account on the service and a client whose clock the test
// controls (it starts at the real time).
struct Fixture {
  std::unique_ptr<test::TestService> service = std::make_unique<test::TestService>();
  config::BuildConfig config = test_config();
  std::shared_ptr<std::atomic<std::uint64_t>> clock =
      std::make_shared<std::atomic<std::uint64_t>>(test::test_now_ms());

  Fixture() {
    test::Account ada;
    ada.email = "ada@example.com";
    ada.password = "pw-1!";
    ada.display_name = "Ada";
    service->add_account(ada);
  }

  // Pauses the client asked for, instead of sleeping.
  std::shared_ptr<std::mutex> sleeps_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::chrono::milliseconds>> sleeps =
      std::make_shared<std::vector<std::chrono::milliseconds>>();
  ApiClient client = make(Language::de);

  ApiClient make(Language language) {
    auto o = options_for(*service);
    o.sleep = [m = sleeps_mutex, s = sleeps](std::chrono::milliseconds d) {
      std::lock_guard lock(*m);
      s->push_back(d);
    };
    return make_client(*service, o, language, config, seams());
  }
  // The system's seams with the clock above.
  platform::Seams seams() const { return test::seams_with_clock(clock); }
  std::optional<std::string> stored() const {
    auto s = platform::read_stored_login(client.credential_target());
    return s ? *s : std::nullopt;
  }
  void sign_in() {
    auto p = login_with_password(client, "ada@example.com", "pw-1!");
    ASSERT_TRUE(p) << p.error().full_text();
  }
  std::vector<std::chrono::milliseconds> pauses() const {
    std::lock_guard lock(*sleeps_mutex);
    return *sleeps;
  }
  std::uint64_t expires_at() const {
    return client.session_slot().with([](const std::optional<Session>& s) { return s->expires_at; });
  }
  ~Fixture() { (void)platform::delete_stored_login(client.credential_target()); }
};

} // namespace tarnwick::api::testing
