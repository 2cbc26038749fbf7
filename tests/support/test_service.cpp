/*
 * Runs an HTTPS service on loopback that imitates accounts, sessions, news, downloads and Steam
 * sign-in for tests. Each request is recorded, then answered by the first matching script with a
 * reply left, or else by the built-in routes, which work on in-memory maps. Server threads and the
 * test's own calls share one State under a single mutex, so helpers that expect the lock must not
 * take it again. Delays wait without holding the lock and end early when the service stops. The
 * destructor raises the stop flag, wakes the waiters and joins the listeners before State goes.
 */
#include "support/test_service.hpp"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include "support/set_env.hpp"
#include "support/test_tls.hpp"

namespace tarnwick::test {

#if defined(_WIN32)
constexpr int shut_both = SD_BOTH;
#else
constexpr int shut_both = SHUT_RDWR;
#endif

using nlohmann::json;

// Each byte gives two digits, high half first: 0xa7 becomes "a7". The result is 64 lower-case
// digits, the form in which a Steam challenge is compared.
std::string test_sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::uint64_t test_now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

Reply Reply::message(int status, std::string_view error, std::string_view message) {
  nlohmann::json body = nlohmann::json::object();
  if (!error.empty()) body["error"] = error;
  if (!message.empty()) body["message"] = message;
  return Reply::json(status, body.dump());
}

namespace {

bool iequal(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  // tolower needs the unsigned char cast, since a negative char is undefined there.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool path_matches(std::string_view pattern, std::string_view path) {
  if (!pattern.empty() && pattern.back() == '*')
    return path.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == path;
}

// The argument counts bytes, so random_hex(24) returns 48 digits. The generator is per thread, so
// server threads and the test thread need no lock for it.
std::string random_hex(std::size_t bytes) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    auto b = static_cast<unsigned>(rng() & 0xff);
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string random_uuid() {
  std::string h = random_hex(16);
  h[12] = '4';
  // The variant digit of a UUID must be 8, 9, a or b, so the low two bits of the random digit
  // choose one: f is 15, 15 & 3 is 3, which gives b.
  h[16] = "89ab"[std::stoi(h.substr(16, 1), nullptr, 16) & 3];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20);
}

json player_json(const Account& a) {
  return json{{"playerId", a.player_id},
              {"displayName", a.display_name},
              {"verified", a.verified},
              {"entitled", a.entitled}};
}

} // namespace

bool RecordedRequest::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequal(h.first, name); });
}

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequal(h.first, name)) return h.second;
  return {};
}

// Replies queued for one method and path pattern. They are used up from the front, and an empty
// queue no longer matches.
struct Script {
  std::string method;
  std::string path;
  std::deque<Reply> replies;
};

struct AccessToken {
  std::string email;
  std::string refresh_token; // the session it belongs to
  std::uint64_t expires_at = 0;
};

struct SteamFlow {
  std::string challenge;
  std::string code;
  std::uint64_t expires_at = 0;
};

// A server on one address, answering on its own thread.
struct Listener {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;

  // The server must stop first: its thread sits in listen_after_bind(), and the join would
  // otherwise wait for ever.
  void stop() {
    server->stop();
    if (thread.joinable()) thread.join();
  }
};

#if defined(_WIN32)
// Reached as localhost, which names ::1 as well: a connection there must
// reach this service, never another one's listener on the same port.
constexpr const char* loopback_addresses[] = {"127.0.0.1", "::1"};
#else
constexpr const char* loopback_addresses[] = {"127.0.0.1"};
#endif

// The handlers hold a reference to this object, so it must outlive every listener thread. Its maps
// use std::less<> so that a string_view can look up a key without a copy.
struct TestService::State {
  TestServiceOptions options;
  std::shared_ptr<const TestTls> tls;
  // One listener per loopback address, all on the same port.
  std::vector<Listener> listeners;
  int port = 0;

  // Guards the scripts, the record and the service data below. It is not recursive: route() holds
  // it throughout, so nothing called from there may lock it again or call pause().
  mutable std::mutex mutex;
  std::condition_variable stopping_cv;
  std::atomic<bool> stopping{false};

  std::vector<Script> scripts;
  std::vector<RecordedRequest> seen;

  std::map<std::string, Account, std::less<>> accounts;             // by e-mail
  std::map<std::string, std::string, std::less<>> refresh_sessions; // refresh token -> e-mail
  std::map<std::string, AccessToken, std::less<>> access_tokens;    // access token -> session
  std::vector<std::string> issued_tickets;
  std::optional<std::string> bootstrap;
  std::vector<NewsItem> news;
  std::optional<std::vector<NewsItem>> english_news;
  std::string steam_email;
  std::optional<std::string> steam_url;
  std::map<std::string, SteamFlow, std::less<>> steam_flows;
  std::string last_flow;
  std::map<std::string, std::string, std::less<>> releases; // "channel/component" -> envelope
  std::map<std::string, std::string, std::less<>> blocks;
  std::optional<std::string> installer;

  // Waits, but returns early when the service stops.
  void pause(std::chrono::milliseconds d) {
    // wait_for releases the mutex while it waits, so other requests go on. The caller must not
    // hold the lock already.
    std::unique_lock lock(mutex);
    stopping_cv.wait_for(lock, d, [this] { return stopping.load(); });
  }

  // Takes the next reply from the first script, in the order added, that matches and has any left.
  // With two scripts for one path, the second starts when the first is used up; after that the
  // built-in route answers.
  std::optional<Reply> next_scripted(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex);
    for (auto& s : scripts) {
      if (s.method == method && path_matches(s.path, path) && !s.replies.empty()) {
        Reply r = std::move(s.replies.front());
        s.replies.pop_front();
        return r;
      }
    }
    return std::nullopt;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
    rec.body = req.body;
    rec.remote_port = req.remote_port;
    {
      std::lock_guard lock(mutex);
      // Recorded before the answer, so a test can see a request whose reply is still delayed or
      // gets cut off.
      seen.push_back(rec);
    }

    // Both hooks run without the lock, so they may call the service's own methods. This one can
    // hold a request back or change what route() will find.
    if (options.before_answer) options.before_answer(rec);
    answer(req, res);
    // A reply left without a status goes out as 200.
    if (options.observer) options.observer(rec, res.status == -1 ? 200 : res.status);
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    std::optional<Reply> scripted = next_scripted(req.method, req.path);
    if (scripted) {
      if (scripted->delay.count() > 0) pause(scripted->delay);
      if (scripted->cut) {
        // The client sees the connection end without a reply.
        if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), shut_both);
        res.status = 500;
        return;
      }
      // A scripted status of 0 means no reply of its own: the delay has passed and the request
      // goes on to the built-in route.
      if (scripted->status != 0) {
        apply(*scripted, res);
        return;
      }
    }
    route(req, res);
  }

  // Chooses one way to send the body, in the order endless, paced, chunked or delayed, declared
  // length, plain. The first that applies wins, so a paced reply ignores body_delay. The providers
  // run after this method has returned, when the Reply is gone, so those that need the body hold a
  // shared copy.
  void apply(const Reply& r, httplib::Response& res) {
    res.status = r.status;
    for (const auto& [k, v] : r.headers) res.set_header(k, v);
    if (r.endless) {
      res.set_chunked_content_provider(r.content_type, [this](std::size_t, httplib::DataSink& sink) {
        static const std::string chunk(16384, 'x');
        // Returning false ends the stream; without this check a client that keeps reading would
        // hold up the destructor's join.
        if (stopping) return false;
        return sink.write(chunk.data(), chunk.size());
      });
      return;
    }
    if (r.pace_bytes > 0) {
      auto body = std::make_shared<std::string>(r.body);
      res.set_content_provider(body->size(), r.content_type,
                               [this, body, bytes = r.pace_bytes, interval = r.pace_interval](
                                   std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // With a 10-byte body and pace_bytes 4, the calls come at offsets
                                 // 0, 4 and 8 and send 4, 4 and 2 bytes, with a pause before the
                                 // second and third.
                                 if (offset > 0) pause(interval);
                                 if (stopping) return false;
                                 const std::size_t n = std::min(bytes, body->size() - offset);
                                 return sink.write(body->data() + offset, n);
                               });
      return;
    }
    if (r.chunked || r.body_delay.count() > 0) {
      auto body = std::make_shared<std::string>(r.body);
      auto delay = r.body_delay;
      res.set_chunked_content_provider(r.content_type,
                                       [this, body, delay](std::size_t offset, httplib::DataSink& sink) {
                                         // The status and headers have gone out by the first call,
                                         // so the delay falls between them and the body.
                                         if (offset == 0 && delay.count() > 0) pause(delay);
                                         if (stopping) return false;
                                         if (offset >= body->size()) {
                                           sink.done();
                                           return true;
                                         }
                                         // The offset counts what was sent so far: 10000 bytes go
                                         // out as 4096, 4096 and 1808, and the next call ends the
                                         // stream.
                                         std::size_t n = std::min<std::size_t>(4096, body->size() - offset);
                                         return sink.write(body->data() + offset, n);
                                       });
      return;
    }
    if (r.declared_length) {
      auto body = std::make_shared<std::string>(r.body);
      // Content-Length carries the declared value, not the body's size. If 100 is declared for 60
      // bytes, the first call sends 60 and the second, at offset 60, gives up, so the client sees
      // a short body.
      res.set_content_provider(static_cast<std::size_t>(*r.declared_length), r.content_type,
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // Sends the whole body once, whatever was declared; a
                                 // shorter body ends with a cut connection.
                                 if (offset >= body->size()) return false;
                                 return sink.write(body->data() + offset, body->size() - offset);
                               });
      return;
    }
    res.set_content(r.body, r.content_type);
  }

  static void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  }
  static void send_message(httplib::Response& res, int status, std::string_view error,
                           std::string_view message) {
    json body = json::object();
    if (!error.empty()) body["error"] = error;
    if (!message.empty()) body["message"] = message;
    send_json(res, status, body);
  }

  // The account of a valid bearer token, with the lock held.
  const Account* bearer_account(const httplib::Request& req) {
    std::string auth = req.get_header_value("Authorization");
    if (!auth.starts_with("Bearer ")) return nullptr;
    auto it = access_tokens.find(std::string_view(auth).substr(7));
    // Expired tokens stay in the map and are refused here; the moment of expiry itself already
    // counts as expired.
    if (it == access_tokens.end() || it->second.expires_at <= test_now_ms()) return nullptr;
    auto acc = accounts.find(it->second.email);
    // The pointer leads into the map, so use it only while the lock is held.
    return acc == accounts.end() ? nullptr : &acc->second;
  }

  // Opens a session and builds its login reply; the caller holds the lock. Both tokens are new,
  // and an account may have several sessions side by side, each with its own refresh token.
  json new_session(const Account& a) {
    std::string refresh = "rt-" + random_hex(24);
    std::string access = "at-" + random_hex(24);
    std::uint64_t expires = test_now_ms() + static_cast<std::uint64_t>(options.access_token_lifetime.count());
    refresh_sessions[refresh] = a.email;
    access_tokens[access] = AccessToken{a.email, refresh, expires};
    return json{{"accessToken", access},
                {"refreshToken", refresh},
                {"expiresAt", expires},
                {"player", player_json(a)}};
  }

  void end_session(std::string refresh) { // by value: callers pass keys of the maps changed here
    refresh_sessions.erase(refresh);
    std::erase_if(access_tokens, [&](const auto& kv) { return kv.second.refresh_token == refresh; });
  }

  static std::optional<json> body_json(const httplib::Request& req) {
    // With exceptions off, bad JSON comes back as a discarded value. An array or a bare string is
    // turned down too, because the routes look up keys.
    json j = json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
  }
  // A missing key and a value that is not a string both read as empty, so reading a field this way
  // does not throw.
  static std::string str(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  }

  void route(const httplib::Request& req, httplib::Response& res) {
    const std::string& p = req.path;
    // Held until the reply is built, so each request sees and changes the data in one step.
    // set_content copies the bytes, so the reply does not refer to the maps afterwards.
    std::lock_guard lock(mutex);
    if (req.method == "GET") {
      if (p == "/v1/bootstrap") {
        if (!bootstrap) return send_message(res, 404, "not_found", "");
        res.set_content(*bootstrap, "application/json");
        return;
      }
      if (p == "/v1/news") {
        json list = json::array();
        // Only the exact value "en" gets the English list; "en-US" gets the ordinary one.
        const bool english = english_news && req.get_header_value("Accept-Language") == "en";
        for (const auto& n : english ? *english_news : news)
          list.push_back({{"title", n.title}, {"body", n.body}, {"publishedAt", n.published_at}});
        return send_json(res, 200, json{{"news", list}});
      }
      if (p == "/v1/auth/me") {
        const Account* a = bearer_account(req);
        if (!a) return send_message(res, 401, "unauthorized", "");
        return send_json(res, 200, json{{"player", player_json(*a)}});
      }
      if (p.starts_with("/v1/releases/") || p.starts_with("/v1/blocks/") ||
          p == "/v1/installer/windows-x64") {
        // The installer is opened in the browser, which carries no token.
        const bool needs_token = options.downloads_need_token && p != "/v1/installer/windows-x64";
        // The token is checked before the lookup, so a client without one gets 401 even for a name
        // that does not exist.
        if (needs_token && !bearer_account(req)) return send_message(res, 401, "unauthorized", "");
        const std::string* bytes = nullptr;
        if (p.starts_with("/v1/releases/")) {
          auto it = releases.find(std::string_view(p).substr(13));
          if (it != releases.end()) bytes = &it->second;
        } else if (p.starts_with("/v1/blocks/")) {
          auto it = blocks.find(std::string_view(p).substr(11));
          if (it != blocks.end()) bytes = &it->second;
        } else if (installer) {
          bytes = &*installer;
        }
        if (!bytes) return send_message(res, 404, "not_found", "");
        res.set_content(*bytes, "application/octet-stream");
        return;
      }
      return send_message(res, 404, "not_found", "");
    }
    if (req.method != "POST") return send_message(res, 405, "method_not_allowed", "");

    auto body = body_json(req);
    // Comes before the paths are compared: a POST without a JSON object gets 400 even on an
    // unknown path or on one that reads no field, such as logout-all.
    if (!body) return send_message(res, 400, "bad_request", "Die Anfrage ist ungültig.");
    const json& b = *body;

    if (p == "/v1/auth/login") {
      auto it = accounts.find(str(b, "email"));
      // An unknown e-mail and a wrong password get the same reply. An account that is not verified
      // can still log in.
      if (it == accounts.end() || it->second.password != str(b, "password"))
        return send_message(res, 401, "invalid_credentials", "");
      return send_json(res, 200, new_session(it->second));
    }
    if (p == "/v1/auth/register") {
      std::string email = str(b, "email");
      std::string name = str(b, "displayName");
      // The name is checked before the e-mail, so when both are taken the client hears
      // display_name_taken. The comparison is exact: "Fox" and "fox" are two names.
      for (const auto& [_, a] : accounts)
        if (a.display_name == name)
          return send_message(res, 409, "display_name_taken", "Dieser Name ist bereits vergeben.");
      if (accounts.count(email))
        return send_message(res, 409, "email_taken", "Diese E-Mail-Adresse ist bereits registriert.");
      Account a;
      a.email = email;
      a.password = str(b, "password");
      a.display_name = name;
      a.verified = false;
      a.entitled = false;
      a.player_id = random_uuid();
      a.marketing_opt_in = b.value("marketingOptIn", false);
      accounts[email] = a;
      return send_json(res, 201, json::object());
    }
    if (p == "/v1/auth/forgot" || p == "/v1/auth/resend") return send_json(res, 202, json::object());
    if (p == "/v1/auth/refresh") {
      auto it = refresh_sessions.find(str(b, "refreshToken"));
      if (it == refresh_sessions.end()) return send_message(res, 401, "invalid_token", "");
      // Copied because end_session() erases the entry. The old refresh token works once: a second
      // use gets 401, and the access token of its session is gone too.
      std::string email = it->second;
      end_session(it->first);
      auto acc = accounts.find(email);
      if (acc == accounts.end()) return send_message(res, 401, "invalid_token", "");
      return send_json(res, 200, new_session(acc->second));
    }
    if (p == "/v1/auth/logout") {
      std::string token = str(b, "refreshToken");
      if (!refresh_sessions.count(token)) return send_message(res, 401, "invalid_token", "");
      end_session(token);
      res.status = 204;
      return;
    }
    if (p == "/v1/auth/logout-all") {
      const Account* a = bearer_account(req);
      if (!a) return send_message(res, 401, "unauthorized", "");
      std::string email = a->email;
      // The tokens are gathered first, since end_session() erases from the map being walked.
      std::vector<std::string> mine;
      for (const auto& [t, e] : refresh_sessions)
        if (e == email) mine.push_back(t);
      for (const auto& t : mine) end_session(t);
      res.status = 204;
      return;
    }
    if (p == "/v1/auth/launch") {
      const Account* a = bearer_account(req);
      if (!a) return send_message(res, 401, "unauthorized", "");
      if (!a->entitled) return send_message(res, 403, "not_entitled", "");
      std::string ticket = "tk-" + random_hex(32);
      issued_tickets.push_back(ticket);
      return send_json(
          res, 200,
          json{{"ticket", ticket},
               {"expiresAt", test_now_ms() + static_cast<std::uint64_t>(options.ticket_lifetime.count())}});
    }
    if (p == "/v1/auth/steam/openid/start") {
      if (str(b, "client") != "launcher" || str(b, "challenge").size() != 64)
        return send_message(res, 400, "bad_request", "");
      std::string flow = random_uuid();
      SteamFlow f;
      f.challenge = str(b, "challenge");
      f.code = random_hex(16);
      std::transform(f.code.begin(), f.code.end(), f.code.begin(),
                     [](char c) { return static_cast<char>(std::toupper(c)); });
      f.expires_at = test_now_ms() + static_cast<std::uint64_t>(options.steam_flow_lifetime.count());
      std::uint64_t expires = f.expires_at;
      steam_flows[flow] = f;
      last_flow = flow;
      std::string url = steam_url
                            ? *steam_url
                            : options.steam_origin + "/openid/login?openid.mode=checkid_setup&flow=" + flow;
      return send_json(res, 200, json{{"flowId", flow}, {"url", url}, {"expiresAt", expires}});
    }
    if (p == "/v1/auth/steam/openid/exchange") {
      auto it = steam_flows.find(str(b, "flowId"));
      if (it == steam_flows.end())
        return send_message(res, 400, "invalid_flow", "Die Anmeldung ist abgelaufen.");
      // Taken out before the checks, so a flow allows one attempt: after a wrong code even the
      // right one gets invalid_flow.
      SteamFlow f = it->second;
      steam_flows.erase(it);
      // The code may be typed in either case. The verifier's hash is compared exactly, so the
      // challenge must have been sent in lower-case hex.
      if (!iequal(f.code, str(b, "code")) || test_sha256_hex(str(b, "verifier")) != f.challenge ||
          f.expires_at <= test_now_ms())
        return send_message(res, 400, "invalid_code", "Der Code ist ungültig.");
      auto acc = accounts.find(steam_email);
      if (acc == accounts.end()) return send_message(res, 404, "no_account", "");
      return send_json(res, 200, new_session(acc->second));
    }
    send_message(res, 404, "not_found", "");
  }
};

TestService::TestService(TestServiceOptions options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.options = std::move(options);
  s.tls = TestTls::shared();
  auto listen_on = [&s](const char* address, int port) -> std::optional<Listener> {
    Listener l;
    l.server = std::make_unique<httplib::SSLServer>(s.tls->server_certificate(), s.tls->server_key());
    if (!l.server->is_valid()) throw std::runtime_error("test service: TLS set-up failed");
    l.server->set_keep_alive_max_count(1000);
    l.server->set_tcp_nodelay(true); // headers and body go out in separate writes
    l.server->set_keep_alive_timeout(2);
#if defined(_WIN32)
    // Exclusive: the library's default also sets SO_REUSEADDR, with which
    // Windows lets a second socket take an address and port already bound.
    l.server->set_socket_options([](socket_t sock) {
      BOOL yes = TRUE;
      setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
    });
#endif
    // Captures the State that s refers to, which outlives the constructor. All four methods share
    // this handler, so PUT and DELETE are recorded and can be scripted, though the built-in routes
    // answer them with 405.
    auto handler = [&s](const httplib::Request& req, httplib::Response& res) { s.handle(req, res); };
    l.server->Get(".*", handler);
    l.server->Post(".*", handler);
    l.server->Put(".*", handler);
    l.server->Delete(".*", handler);
    if (port > 0) {
      if (!l.server->bind_to_port(address, port)) return std::nullopt;
      l.port = port;
    } else {
      l.port = l.server->bind_to_any_port(address);
      if (l.port <= 0) return std::nullopt;
    }
    // Takes the bare pointer, because the Listener is moved afterwards while the server it owns
    // stays where it is.
    l.thread = std::thread([server = l.server.get()] { server->listen_after_bind(); });
    while (!l.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return l;
  };
  // The first address takes a free port; when another address has that port
  // taken, every listener closes and the next free port is tried.
  constexpr int port_choices = 50;
  for (int choice = 0; choice < port_choices && s.listeners.empty(); ++choice) {
    int port = s.options.port;
    for (const char* address : loopback_addresses) {
      auto l = listen_on(address, port);
      if (!l) {
        for (auto& open : s.listeners) open.stop();
        s.listeners.clear();
        break;
      }
      port = l->port;
      s.listeners.push_back(std::move(*l));
    }
    if (s.options.port > 0) break; // a chosen port is not swapped for another
  }
  if (s.listeners.empty()) throw std::runtime_error("test service: bind failed");
  s.port = s.listeners.front().port;
}

TestService::~TestService() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    // Set under the lock: otherwise a thread in pause() could test the flag, miss the notify and
    // sleep out its full delay.
    s.stopping = true;
  }
  s.stopping_cv.notify_all();
  // The join returns after the running handlers have finished, so none of them can touch State
  // while it is destroyed.
  for (auto& l : s.listeners) l.stop();
}

std::string TestService::base_url() const {
#if defined(_WIN32)
  // Schannel matches the host name against the certificate's DNS names only.
  return "https://localhost:" + std::to_string(state_->port);
#else
  return "https://127.0.0.1:" + std::to_string(state_->port);
#endif
}
int TestService::port() const { return state_->port; }
std::filesystem::path TestService::ca_file() const { return state_->tls->ca_file(); }
// Changes the environment of the whole process. OpenSSL reads the variable when a context loads
// its default trust paths, so call this before the client sets one up.
void TestService::trust_in_process() const { set_env("SSL_CERT_FILE", ca_file().string().c_str()); }

// Adds to the end and replaces nothing: an earlier script for the same path is used up first.
void TestService::script(std::string method, std::string path, std::vector<Reply> replies) {
  std::lock_guard lock(state_->mutex);
  state_->scripts.push_back(
      Script{std::move(method), std::move(path), std::deque<Reply>(replies.begin(), replies.end())});
}
void TestService::clear_scripts() {
  std::lock_guard lock(state_->mutex);
  state_->scripts.clear();
}

// A copy, so the test can go through it while the server keeps recording.
std::vector<RecordedRequest> TestService::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}
std::vector<RecordedRequest> TestService::requests(std::string_view method, std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : state_->seen)
    if (r.method == method && path_matches(path, r.path)) out.push_back(r);
  return out;
}
std::size_t TestService::count(std::string_view method, std::string_view path) const {
  return requests(method, path).size();
}
void TestService::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->seen.clear();
}

// An account with the same e-mail is replaced, while sessions already open for it go on with the
// new data.
std::string TestService::add_account(Account account) {
  std::lock_guard lock(state_->mutex);
  if (account.player_id.empty()) account.player_id = random_uuid();
  std::string id = account.player_id;
  state_->accounts[account.email] = std::move(account);
  return id;
}
std::optional<Account> TestService::account(std::string_view email) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->accounts.find(email);
  if (it == state_->accounts.end()) return std::nullopt;
  return it->second;
}
// An unknown e-mail is ignored, here and in the two setters below. The next request sees the
// change, even within an open session.
void TestService::set_verified(std::string_view email, bool verified) {
  std::lock_guard lock(state_->mutex);
  if (auto it = state_->accounts.find(email); it != state_->accounts.end()) it->second.verified = verified;
}
void TestService::set_entitled(std::string_view email, bool entitled) {
  std::lock_guard lock(state_->mutex);
  if (auto it = state_->accounts.find(email); it != state_->accounts.end()) it->second.entitled = entitled;
}
void TestService::set_display_name(std::string_view email, std::string name) {
  std::lock_guard lock(state_->mutex);
  if (auto it = state_->accounts.find(email); it != state_->accounts.end())
    it->second.display_name = std::move(name);
}
void TestService::set_bootstrap(std::string envelope_bytes) {
  std::lock_guard lock(state_->mutex);
  state_->bootstrap = std::move(envelope_bytes);
}
void TestService::set_news(std::vector<NewsItem> items) {
  std::lock_guard lock(state_->mutex);
  state_->news = std::move(items);
}
void TestService::set_english_news(std::vector<NewsItem> items) {
  std::lock_guard lock(state_->mutex);
  state_->english_news = std::move(items);
}
// Refresh tokens stay, so a client gets 401 on its next call with a bearer token and can then
// renew its session.
void TestService::expire_access_tokens() {
  std::lock_guard lock(state_->mutex);
  state_->access_tokens.clear();
}
std::vector<std::string> TestService::refresh_tokens(std::string_view email) const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> out;
  for (const auto& [t, e] : state_->refresh_sessions)
    if (e == email) out.push_back(t);
  return out;
}
std::size_t TestService::session_count(std::string_view email) const { return refresh_tokens(email).size(); }

// Opens a session without a login request, so nothing is added to the recorded requests. Throws
// for an unknown e-mail.
TestService::Issued TestService::issue_session(std::string_view email) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->accounts.find(email);
  if (it == state_->accounts.end()) throw std::runtime_error("test service: no such account");
  json s = state_->new_session(it->second);
  return Issued{s["accessToken"], s["refreshToken"], s["expiresAt"]};
}
std::vector<std::string> TestService::tickets() const {
  std::lock_guard lock(state_->mutex);
  return state_->issued_tickets;
}

void TestService::set_steam_account(std::string_view email) {
  std::lock_guard lock(state_->mutex);
  state_->steam_email = email;
}
void TestService::set_steam_login_url(std::optional<std::string> url) {
  std::lock_guard lock(state_->mutex);
  state_->steam_url = std::move(url);
}
// Empty once the flow has been exchanged or when none was started, while last_steam_flow() keeps
// the id.
std::string TestService::last_steam_code() const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->steam_flows.find(state_->last_flow);
  return it == state_->steam_flows.end() ? std::string() : it->second.code;
}
std::string TestService::last_steam_flow() const {
  std::lock_guard lock(state_->mutex);
  return state_->last_flow;
}

// The key has the form the route cuts from the path: "stable/game" answers
// /v1/releases/stable/game. An existing release is replaced.
void TestService::set_release(std::string_view channel, std::string_view component,
                              std::string envelope_bytes) {
  std::lock_guard lock(state_->mutex);
  state_->releases[std::string(channel) + "/" + std::string(component)] = std::move(envelope_bytes);
}
void TestService::remove_release(std::string_view channel, std::string_view component) {
  std::lock_guard lock(state_->mutex);
  state_->releases.erase(std::string(channel) + "/" + std::string(component));
}
// The name is taken as given and not compared with the bytes, so a test can serve a block whose
// content does not match.
void TestService::add_block(std::string sha256_hex, std::string compressed_bytes) {
  std::lock_guard lock(state_->mutex);
  state_->blocks[std::move(sha256_hex)] = std::move(compressed_bytes);
}
void TestService::add_blocks(const std::map<std::string, std::string>& blocks) {
  std::lock_guard lock(state_->mutex);
  for (const auto& [hash, bytes] : blocks) state_->blocks[hash] = bytes;
}
void TestService::set_installer(std::string bytes) {
  std::lock_guard lock(state_->mutex);
  state_->installer = std::move(bytes);
}

} // namespace tarnwick::test
