#pragma once

// The launcher's one door to the game service and the download service:
// the client with its current session, how requests are built and sent, the
// status mapping every reply passes, and the size-limited body reader.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/http_client.hpp"
#include "api/records.hpp"
#include "config/build_config.hpp"
#include "core/error.hpp"
#include "core/language.hpp"
#include "core/uuid.hpp"
#include "platform/seams.hpp"

namespace tarnwick::api {

// The user sentence of every send failure of the client.
inline constexpr std::string_view transport_sentence =
    "Keine Verbindung zu Tarnwick. Bitte versuche es gleich noch einmal.";
inline constexpr std::string_view too_large_sentence = "Die Serverantwort ist zu groß.";
inline constexpr std::string_view session_expired_sentence =
    "Die Sitzung ist abgelaufen. Bitte erneut anmelden.";

// A Steam sign-in that was started and waits for its one-time code.
struct SteamFlow {
  std::string verifier; // 64 lower-case hexadecimal digits
  std::string flow_id;  // canonical UUID text
  std::uint64_t expires_at = 0;
};

// What build_api_client takes from the build by default. Tests and
// development builds point it elsewhere and shorten the waits.
struct ClientOptions {
  std::string api_base;            // empty: api_base_url of the configuration
  std::string download_base;       // empty: download_base_url of the configuration
  std::string steam_openid_origin; // empty: the build's Steam OpenID origin
  std::chrono::milliseconds connect_timeout{8000};
  std::chrono::milliseconds request_timeout{30000};
  std::chrono::milliseconds news_timeout{6000};
  // Release and block bodies: slower than this for this long ends them.
  std::uint32_t low_speed_limit = 1024; // bytes per second
  std::chrono::seconds low_speed_time{30};
  // Pause between download retries; empty: the calling thread sleeps.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// A value reached only under its own lock: `with` runs a function on it
// while the lock is held, so no caller can read or change it unlocked.
template <class T> class LockedSlot {
public:
  template <class F> decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  // The value, leaving the slot empty.
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    std::optional<T> taken = std::move(value_);
    value_.reset();
    return taken;
  }
  void put(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

private:
  std::mutex mutex_;
  std::optional<T> value_;
};

using SessionSlot = LockedSlot<Session>;
using SteamSlot = LockedSlot<SteamFlow>;

class ApiClient {
public:
  ApiClient(config::BuildConfig config, Language language, ClientOptions options, platform::Seams seams,
            HttpClient http);
  ApiClient(ApiClient&&) noexcept = default;
  ApiClient& operator=(ApiClient&&) noexcept = default;

  const config::BuildConfig& config() const { return config_; }
  // "Tarnwick/<scope>/refresh": the credential-store entry of the refresh token.
  const std::string& credential_target() const { return credential_target_; }
  // The language of the Accept-Language header and of the device name. Each
  // page request may bring another one, also while another request runs.
  Language language() const { return shared_->language.load(); }
  void set_language(Language language) { shared_->language.store(language); }
  const HttpClient& http() const { return http_; }
  const ClientOptions& options() const { return options_; }
  // The clock, the browser and the credential store come from here.
  const platform::Seams& seams() const { return seams_; }
  platform::CredentialStore& credentials() const { return *seams_.credentials; }

  std::uint64_t now() const { return seams_.now(); }
  void sleep(std::chrono::milliseconds d) const { options_.sleep(d); }

  SessionSlot& session_slot() const { return shared_->session; }
  SteamSlot& steam_slot() const { return shared_->steam; }

private:
  // Kept apart so that the client stays movable.
  struct Shared {
    explicit Shared(Language l) : language(l) {}
    std::atomic<Language> language;
    SessionSlot session;
    SteamSlot steam;
  };

  config::BuildConfig config_;
  std::string credential_target_;
  ClientOptions options_;
  platform::Seams seams_;
  HttpClient http_;
  std::unique_ptr<Shared> shared_;
};

// The client for the options' service addresses (empty ones: the build's own).
Result<ApiClient> build_api_client(config::BuildConfig config, Language language, ClientOptions options,
                                   platform::Seams seams);

// A request to {api}/v1/{path} with the Accept-Language header.
HttpRequest api_request(const ApiClient& client, std::string_view method, std::string_view path);

// Sends; a send failure becomes the transport sentence above its cause.
Result<HttpResponse> send_request(const ApiClient& client, const HttpRequest& request);

// The response for a 2xx status, else the mapped user sentence.
Result<HttpResponse> check_response_status(HttpResponse response);

// The body, at most `limit` bytes.
Result<std::string> read_body_limited(HttpResponse response, std::uint64_t limit);
// The same into `body` (its capacity kept), calling `arrived` with the body
// so far each time more of it came in.
Status read_body_limited_into(HttpResponse response, std::uint64_t limit, std::string& body,
                              const std::function<void(std::string_view)>& arrived);

// Status check, then at most 65536 bytes read as a Session.
Result<Session> read_session_reply(HttpResponse response);

// Reads a whole JSON reply of at most 65536 bytes with `parse`; a reader
// failure becomes the invalid-answer sentence.
template <class T> Result<T> read_json_reply(HttpResponse response, Result<T> (*parse)(std::string_view)) {
  std::string body = TRY(read_body_limited(std::move(response), 65536));
  auto parsed = parse(body);
  if (!parsed) return tl::unexpected(invalid_reply(std::move(parsed).error()));
  return parsed;
}

} // namespace tarnwick::api
