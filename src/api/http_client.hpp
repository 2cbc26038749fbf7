#pragma once

// A blocking HTTPS client on libcurl. Sending stops once the reply's status
// line and headers are in; the body stays on the wire until the caller asks
// for it with a limit, so a status can be judged without reading a body and
// an oversized body is never taken in.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace tarnwick::api {

struct HttpSettings {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{8000};
  // Whole request: connecting, sending and reading the body. For a request
  // with a slow body, only until the reply's headers are in.
  std::chrono::milliseconds request_timeout{30000};
  // A slow body ends when it moves slower than this many bytes per second
  // for this long; libcurl counts whole seconds.
  std::uint32_t low_speed_limit = 1024;
  std::chrono::seconds low_speed_time{30};
  // Trusted roots; empty means libcurl's default. build_api_client fills
  // them from SSL_CERT_FILE and SSL_CERT_DIR.
  std::string ca_file;
  std::string ca_path;
};

class HttpRequest {
public:
  HttpRequest(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}

  HttpRequest& header(std::string name, std::string value) {
    headers_.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  HttpRequest& bearer(std::string_view token) {
    return header("Authorization", "Bearer " + std::string(token));
  }
  // Sets the body and its content type application/json.
  HttpRequest& json_body(std::string body) {
    body_ = std::move(body);
    return header("Content-Type", "application/json");
  }
  // A shorter whole-request time-out for this request only.
  HttpRequest& timeout(std::chrono::milliseconds t) {
    timeout_ = t;
    return *this;
  }
  // Large bodies on links of any speed: the time-out ends with the reply's
  // headers, and the body then only has to keep moving (the low-speed limit).
  HttpRequest& slow_body() {
    slow_body_ = true;
    return *this;
  }

  // Called every few milliseconds while the request waits for its reply and
  // its body, on the sending thread, so that thread can finish other work
  // that became ready meanwhile. It must not throw.
  HttpRequest& while_waiting(std::function<void()> hook) {
    waiting_ = std::move(hook);
    return *this;
  }

  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  const std::optional<std::string>& body() const { return body_; }
  std::optional<std::chrono::milliseconds> timeout_override() const { return timeout_; }
  bool has_slow_body() const { return slow_body_; }
  const std::function<void()>& waiting_hook() const { return waiting_; }
  // Replaces every Authorization header (used when a request is sent again
  // with a fresh token).
  void set_bearer(std::string_view token);

private:
  std::string method_;
  std::string url_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::optional<std::string> body_;
  std::optional<std::chrono::milliseconds> timeout_;
  bool slow_body_ = false;
  std::function<void()> waiting_;
};

// Why a send did not produce a reply. The download retry tells time-outs and
// failed connections apart from the rest.
enum class SendFailureKind { timeout, connect, other };

struct SendFailure {
  SendFailureKind kind = SendFailureKind::other;
  Error error;
};

enum class BodyFailureKind { too_large, read };

struct BodyFailure {
  BodyFailureKind kind = BodyFailureKind::read;
  Error error;
};

class HttpResponse {
public:
  struct Transfer;
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  // A body that was not read is dropped with its connection.
  ~HttpResponse();

  long status() const;
  // The declared Content-Length, if the reply has one.
  std::optional<std::uint64_t> content_length() const;

  // The body, at most `limit` bytes: a declared length above the limit fails
  // before anything is read; otherwise at most limit + 1 bytes are taken in
  // and the transfer is aborted as soon as the limit is passed.
  tl::expected<std::string, BodyFailure> read_body(std::uint64_t limit) &&;
  // read_body into `body` (emptied first; its capacity is kept, so a buffer
  // reused from reply to reply is not allocated again), calling `arrived`
  // with everything received so far each time more of the body came in. The
  // bytes `arrived` sees are never more than the limit.
  tl::expected<void, BodyFailure> read_body_into(std::string& body, std::uint64_t limit,
                                                 const std::function<void(std::string_view)>& arrived) &&;

private:
  std::unique_ptr<Transfer> transfer_;
};

// Shared by every thread of the launcher: DNS answers and TLS sessions live
// in one share handle, connections in a pool of transfer slots that threads
// take in turn, so parallel downloads keep their connections warm.
class HttpClient {
public:
  static Result<HttpClient> create(HttpSettings settings);

  tl::expected<HttpResponse, SendFailure> send(const HttpRequest& request) const;

  const HttpSettings& settings() const;

  struct Shared;

private:
  explicit HttpClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

} // namespace tarnwick::api
