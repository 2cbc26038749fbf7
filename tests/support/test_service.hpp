#pragma once

// An HTTPS service on 127.0.0.1 that plays both the game service (start
// data, accounts, sessions, Steam sign-in, launch tickets, news) and the
// download service (signed releases, blocks, the installer). Its certificate
// comes from a test authority made at test time; point SSL_CERT_FILE at
// ca_file() before building a client.
//
// Every route can be scripted with a queue of replies (a status, a delay, a
// cut connection, a lying Content-Length, an endless body), and every request
// is recorded for assertions.
//
//   test::TestService service;
//   service.add_account({.email = "a@b.c", .password = "pw", .display_name = "Ada"});
//   service.script("GET", "/v1/blocks/*", {test::Reply::status_only(503), test::Reply::pass()});
//   ... run the client against service.base_url() ...
//   EXPECT_EQ(service.count("GET", "/v1/blocks/*"), 2u);

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::test {

// One scripted reply. A reply with status 0 lets the route answer as usual
// (after the delay, if any).
struct Reply {
  int status = 0;
  std::chrono::milliseconds delay{0}; // waited before answering or cutting
  bool cut = false;                   // close the connection without an answer
  std::string body;
  std::string content_type = "application/json";
  // Content-Length to declare instead of the body's size; the body is sent
  // as it is, and the connection is cut when it is shorter.
  std::optional<std::uint64_t> declared_length;
  bool endless = false; // a chunked body that never ends
  bool chunked = false; // the body in chunks, without a Content-Length
  // Waited after the headers went out, before the body follows.
  std::chrono::milliseconds body_delay{0};
  // A paced body under its Content-Length: pace_bytes at a time,
  // pace_interval apart (a slow link).
  std::size_t pace_bytes = 0;
  std::chrono::milliseconds pace_interval{0};
  std::vector<std::pair<std::string, std::string>> headers;

  static Reply pass() { return {}; }
  static Reply status_only(int status) {
    Reply r;
    r.status = status;
    return r;
  }
  static Reply json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  // A service error body {"error": ..., "message": ...}; empty parts are left out.
  static Reply message(int status, std::string_view error, std::string_view message);
  static Reply cut_connection() {
    Reply r;
    r.cut = true;
    return r;
  }
  static Reply delayed(std::chrono::milliseconds delay) {
    Reply r;
    r.delay = delay;
    return r;
  }
  static Reply paced(std::string body, std::size_t bytes, std::chrono::milliseconds interval) {
    Reply r;
    r.status = 200;
    r.content_type = "application/octet-stream";
    r.body = std::move(body);
    r.pace_bytes = bytes;
    r.pace_interval = interval;
    return r;
  }
  static Reply endless_body(int status = 200) {
    Reply r;
    r.status = status;
    r.endless = true;
    return r;
  }
};

struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string target; // as sent, with the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remote_port = 0; // tells connections apart

  bool has_header(std::string_view name) const;
  // First value of the header (case-insensitive name), or empty.
  std::string header(std::string_view name) const;
};

struct Account {
  std::string email;
  std::string password;
  std::string display_name;
  bool verified = true;
  bool entitled = true;
  std::string player_id; // made up when empty
  bool marketing_opt_in = false;
};

struct NewsItem {
  std::string title;
  std::string body;
  double published_at = 0;
};

struct TestServiceOptions {
  // Lifetime of issued access tokens (the service refuses them afterwards).
  std::chrono::milliseconds access_token_lifetime{10 * 60 * 1000};
  std::chrono::milliseconds ticket_lifetime{60 * 1000};
  std::chrono::milliseconds steam_flow_lifetime{10 * 60 * 1000};
  // Releases and blocks need a valid access token (the installer, opened
  // in a browser, never does).
  bool downloads_need_token = true;
  // Origin of the Steam sign-in addresses the start request returns.
  std::string steam_origin = "https://steamcommunity.com";
  // 0 picks a free port; a development build with fixed origins sets one.
  int port = 0;
  // Called after every answer with the request and the status sent (on the
  // service's threads; the development service keeps a request log with it).
  std::function<void(const RecordedRequest&, int status)> observer;
  // Called when a request arrives, before it is answered; may wait (the
  // development service holds block requests with it).
  std::function<void(const RecordedRequest&)> before_answer;
};

class TestService {
public:
  explicit TestService(TestServiceOptions options = {});
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  // "https://127.0.0.1:<port>" (on Windows "https://localhost:<port>"), no
  // trailing slash.
  std::string base_url() const;
  int port() const;
  // The authority's certificate (PEM file) that signed the service's one.
  std::filesystem::path ca_file() const;
  // Sets SSL_CERT_FILE to ca_file() for this process.
  void trust_in_process() const;

  // --- scripting ------------------------------------------------------------
  // Queues replies for requests of this method to this path; a path ending
  // in '*' matches every path with that prefix. Each request takes the next
  // reply of the first matching queue; an empty queue no longer matches.
  void script(std::string method, std::string path, std::vector<Reply> replies);
  void clear_scripts();

  // --- what was seen --------------------------------------------------------
  std::vector<RecordedRequest> requests() const;
  // Requests of this method and path ('*' at the end matches a prefix).
  std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
  std::size_t count(std::string_view method, std::string_view path) const;
  void clear_requests();

  // --- game service ---------------------------------------------------------
  // Adds or replaces an account; returns its player id.
  std::string add_account(Account account);
  std::optional<Account> account(std::string_view email) const;
  void set_verified(std::string_view email, bool verified);
  void set_entitled(std::string_view email, bool entitled);
  void set_display_name(std::string_view email, std::string name);
  // The signed start data, served as it is from GET /v1/bootstrap.
  void set_bootstrap(std::string envelope_bytes);
  void set_news(std::vector<NewsItem> items);
  // News for requests whose Accept-Language is "en"; the others get set_news.
  void set_english_news(std::vector<NewsItem> items);
  // Every access token issued so far is refused from now on (refresh
  // tokens stay valid), as after a key rotation on the service.
  void expire_access_tokens();
  // Refresh tokens that are currently valid, of one account.
  std::vector<std::string> refresh_tokens(std::string_view email) const;
  std::size_t session_count(std::string_view email) const;
  // Issues a session directly, as a sign-in would: {accessToken,
  // refreshToken, expiresAt} of the new session.
  struct Issued {
    std::string access_token;
    std::string refresh_token;
    std::uint64_t expires_at = 0;
  };
  Issued issue_session(std::string_view email);
  // Launch tickets handed out so far.
  std::vector<std::string> tickets() const;

  // --- Steam sign-in ----------------------------------------------------------
  // The account that a Steam exchange signs in.
  void set_steam_account(std::string_view email);
  // Replaces the sign-in address of the next start replies (the flow id is
  // not added to it).
  void set_steam_login_url(std::optional<std::string> url);
  // The one-time code the player sees in the browser for the newest flow.
  std::string last_steam_code() const;
  std::string last_steam_flow() const;

  // --- download service -----------------------------------------------------
  void set_release(std::string_view channel, std::string_view component, std::string envelope_bytes);
  void remove_release(std::string_view channel, std::string_view component);
  // A compressed block, served under /v1/blocks/<sha256>.
  void add_block(std::string sha256_hex, std::string compressed_bytes);
  // Every block of a built release (hash -> compressed frame).
  void add_blocks(const std::map<std::string, std::string>& blocks);
  void set_installer(std::string bytes);

  struct State;

private:
  std::unique_ptr<State> state_;
};

// SHA-256 of the bytes as 64 lower-case hexadecimal digits (OpenSSL).
std::string test_sha256_hex(std::string_view bytes);
// Milliseconds since the Unix epoch, from the system clock.
std::uint64_t test_now_ms();

} // namespace tarnwick::test
