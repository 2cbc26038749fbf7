/*
 * Scripted replies from a loopback TestService are sent through the API client, and the tests
 * check what each one becomes: a body, a sentence for the user or an error with a cause. The usual
 * path is get, then check_response_status, then read_body_limited; get_checked runs the three in
 * that order, and a response is moved from one stage to the next. Tests of a single stage call it
 * directly. Some tests change environment variables, which belong to the whole process, so they
 * have to be set before the client is built and put back afterwards. TunnelProxy adds a small
 * threaded CONNECT proxy for the proxy test.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api_fixture.hpp"
#include "support/scoped_env.hpp"

namespace tarnwick::api {
namespace {

using namespace std::chrono_literals;
using testing::make_client;
using testing::options_for;
using testing::outcome;

// Expected when a 3xx or 4xx reply has no message that can be shown. This sentence and the next
// are written out here, so a change of wording in the client makes these tests fail.
const std::string refusal = "Die Anfrage wurde abgelehnt. Bitte Anmeldung und Spielberechtigung prüfen.";
const std::string unavailable =
    "Tarnwick ist vorübergehend nicht verfügbar. Bitte versuche es gleich noch einmal.";
// These two are taken from the client's own constants and follow any change of wording there.
const std::string transport = std::string(transport_sentence);
const std::string too_large = std::string(too_large_sentence);

// Sends without judging the status: a 503 is a successful result here. It returns once the headers
// are in, so a body that fails or comes late shows up in the later read.
Result<HttpResponse> get(const ApiClient& client, std::string_view path) {
  return send_request(client, api_request(client, "GET", path));
}

// TRY leaves at the first failed stage, so the limit matters just for replies that passed the
// status check. A 503 with a huge body therefore ends in the unavailable sentence and not in the
// size sentence.
Result<std::string> get_checked(const ApiClient& client, std::string_view path, std::uint64_t limit) {
  HttpResponse response = TRY(get(client, path));
  HttpResponse ok = TRY(check_response_status(std::move(response)));
  return read_body_limited(std::move(ok), limit);
}

TEST(StatusMapping, EveryStatusEndsInItsSentence) {
  test::TestService service;
  ApiClient client = make_client(service);
  // The longest message that is still shown has 240 bytes. The umlaut strings prove that bytes are
  // counted and not characters: 121 umlauts are 242 bytes and are refused, though 121 ASCII
  // letters would pass.
  const std::string m240(240, 'm');
  std::string u240;
  for (int i = 0; i < 120; ++i) u240 += "ü"; // 240 bytes, 120 characters
  std::string u242 = u240 + "ü";
  // The JSON is valid, its message is short and unknown keys such as pad are accepted, so the size
  // of the body is the one reason left for refusing it.
  std::string big_body = R"({"message":"Zu groß.","pad":")" + std::string(5000, 'p') + "\"}";
  struct Case {
    const char* name;
    test::Reply reply;
    // The text outcome() has to give: "ok" for success, otherwise the error. Under 409 the code
    // display_name_taken comes out in place of the server's message, so a caller can react to it;
    // the same code under 400 yields the message.
    std::string expected;
  } cases[] = {
      {"200", test::Reply::json(200, "{}"), "ok"},
      {"204", test::Reply::status_only(204), "ok"},
      {"500", test::Reply::status_only(500), unavailable},
      {"503 with message", test::Reply::message(503, "down", "Wartung."), unavailable},
      {"599", test::Reply::status_only(599), unavailable},
      {"401 with message", test::Reply::message(401, "", "Weg."), std::string(session_expired_sentence)},
      {"429", test::Reply::message(429, "", "Langsam."),
       "Zu viele Versuche. Bitte gleich noch einmal probieren."},
      {"409 name taken", test::Reply::message(409, "display_name_taken", "Name vergeben."),
       "display_name_taken"},
      {"409 other code", test::Reply::message(409, "email_taken", "Adresse vergeben."), "Adresse vergeben."},
      {"400 name taken code", test::Reply::message(400, "display_name_taken", "Falsch."), "Falsch."},
      {"400 message 240 bytes", test::Reply::message(400, "", m240), m240},
      {"400 message 241 bytes", test::Reply::message(400, "", m240 + "m"), refusal},
      {"400 message 240 bytes of umlauts", test::Reply::message(400, "", u240), u240},
      {"400 message 242 bytes of umlauts", test::Reply::message(400, "", u242), refusal},
      {"400 empty message", test::Reply::json(400, R"({"message":""})"), refusal},
      {"400 null message", test::Reply::json(400, R"({"error":null,"message":null})"), refusal},
      {"400 null error, message", test::Reply::json(400, R"({"error":null,"message":"Nein."})"), "Nein."},
      {"400 message not a string", test::Reply::json(400, R"({"message":5})"), refusal},
      {"400 array form", test::Reply::json(400, R"(["x","Als Liste."])"), "Als Liste."},
      {"400 unknown key", test::Reply::json(400, R"({"hint":1,"message":"Mit Zusatz."})"), "Mit Zusatz."},
      {"400 repeated key", test::Reply::json(400, R"({"message":"a","message":"b"})"), refusal},
      {"400 empty body", test::Reply::status_only(400), refusal},
      {"400 not JSON", test::Reply::json(400, "<html>nein</html>"), refusal},
      {"400 trailing text", test::Reply::json(400, R"({"message":"a"} x)"), refusal},
      {"400 body of 5000 bytes", test::Reply::json(400, big_body), refusal},
      {"404 message", test::Reply::message(404, "not_found", "Nicht gefunden."), "Nicht gefunden."},
      {"403 without body", test::Reply::status_only(403), refusal},
  };
  for (auto& c : cases) {
    service.script("GET", "/v1/probe", {c.reply});
    auto response = get(client, "probe");
    // Sending has to succeed for the error statuses too; turning them into errors is left to
    // check_response_status.
    ASSERT_TRUE(response) << c.name << ": " << response.error().full_text();
    EXPECT_EQ(response->status(), c.reply.status) << c.name;
    // The response is moved away here, so its status has to be compared before this line.
    auto checked = check_response_status(std::move(*response));
    EXPECT_EQ(outcome(checked), c.expected) << c.name;
  }
}

TEST(StatusMapping, RedirectIsNotFollowed) {
  test::TestService service;
  ApiClient client = make_client(service);
  auto redirect = test::Reply::status_only(302);
  // The target lies on the same service, so a client that followed the redirect would show up in
  // the request count below.
  redirect.headers = {{"Location", service.base_url() + "/v1/elsewhere"}};
  auto redirect_with_message = test::Reply::message(301, "", "Umgezogen.");
  redirect_with_message.headers = {{"Location", service.base_url() + "/v1/elsewhere"}};
  // Replies in one list are used up in order, one for each request: the bare 302 first, then the
  // 301 with its message.
  service.script("GET", "/v1/probe", {redirect, redirect_with_message});

  // A redirect is handled like a refused request: without a message it gives the general sentence,
  // with one it gives the message.
  EXPECT_EQ(outcome(get_checked(client, "probe", 65536)), refusal);
  EXPECT_EQ(outcome(get_checked(client, "probe", 65536)), "Umgezogen.");
  EXPECT_EQ(service.count("GET", "/v1/elsewhere"), 0u);
}

TEST(Request, CarriesLanguageAndUserAgentAndNoOtherHeaders) {
  test::TestService service;
  ApiClient german = make_client(service);
  ApiClient english = make_client(service, Language::en);
  service.script("GET", "/v1/probe", {test::Reply::json(200, "{}"), test::Reply::json(200, "{}")});
  ASSERT_TRUE(get_checked(german, "probe", 100));
  ASSERT_TRUE(get_checked(english, "probe", 100));

  auto seen = service.requests("GET", "/v1/probe");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Accept-Language"), "de");
  EXPECT_EQ(seen[1].header("Accept-Language"), "en");
  EXPECT_EQ(seen[0].header("User-Agent"), "TarnwickLauncher/0.0.5 (Windows x64)");
  // A GET built by api_request brings no token along, and without a body it has no content type to
  // announce.
  EXPECT_FALSE(seen[0].has_header("Authorization"));
  EXPECT_FALSE(seen[0].has_header("Content-Type"));
  // The caller passed just "probe"; the /v1 prefix is added on the way.
  EXPECT_EQ(seen[0].target, "/v1/probe");
}

TEST(Request, LanguageCanChangeBetweenRequests) {
  test::TestService service;
  ApiClient client = make_client(service);
  service.script("GET", "/v1/probe", {test::Reply::json(200, "{}"), test::Reply::json(200, "{}")});
  // The language is looked up when a request is made and is not fixed when the client is built, so
  // one client can switch in both directions.
  client.set_language(Language::en);
  ASSERT_TRUE(get_checked(client, "probe", 100));
  client.set_language(Language::de);
  ASSERT_TRUE(get_checked(client, "probe", 100));
  auto seen = service.requests("GET", "/v1/probe");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Accept-Language"), "en");
  EXPECT_EQ(seen[1].header("Accept-Language"), "de");
}

TEST(Request, JsonBodySetsItsContentType) {
  test::TestService service;
  ApiClient client = make_client(service);
  service.script("POST", "/v1/auth/probe", {test::Reply::json(200, "{}")});
  auto request = api_request(client, "POST", "auth/probe");
  // One call sets both the body and the Content-Type header, so callers do not add the header
  // themselves.
  request.json_body(R"({"a":1})");
  auto response = send_request(client, request);
  ASSERT_TRUE(response);
  auto seen = service.requests("POST", "/v1/auth/probe");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
}

TEST(BodyLimit, ExactLimitPassesOneMoreByteFails) {
  test::TestService service;
  ApiClient client = make_client(service);
  // The two bodies differ by a single byte, which pins the limit as inclusive: 65536 bytes pass
  // and 65537 fail.
  const std::string exact(65536, 'a');
  const std::string over(65537, 'a');
  // A chunked reply carries no Content-Length, so an oversized body can be noticed only by
  // counting the bytes as they arrive. With a length the header alone is enough to refuse it. Both
  // ways have to agree on the same boundary.
  auto chunked = [](std::string body) {
    auto r = test::Reply::json(200, std::move(body));
    r.chunked = true;
    return r;
  };
  struct Case {
    const char* name;
    test::Reply reply;
    std::string expected;
  } cases[] = {
      {"exact, with length", test::Reply::json(200, exact), "ok"},
      {"exact, chunked", chunked(exact), "ok"},
      {"one over, with length", test::Reply::json(200, over), too_large},
      {"one over, chunked", chunked(over), too_large},
      {"empty", test::Reply::status_only(200), "ok"},
  };
  for (auto& c : cases) {
    service.script("GET", "/v1/probe", {c.reply});
    auto body = get_checked(client, "probe", 65536);
    EXPECT_EQ(outcome(body), c.expected) << c.name;
    // A failed result holds no body to compare, and dereferencing it would be invalid.
    if (body) {
      EXPECT_EQ(*body, c.reply.body) << c.name;
    }
  }
}

TEST(BodyLimit, DeclaredLengthOverLimitFailsBeforeReading) {
  test::TestService service;
  ApiClient client = make_client(service);
  // Declares 10 MB but sends only a few bytes: reading would end in a cut
  // connection, so the size sentence proves the body was never read.
  auto lying = test::Reply::json(200, "{}");
  lying.declared_length = 10'000'000;
  service.script("GET", "/v1/probe", {lying});
  // Plain get is used so that the declared length can be looked at before the body is read.
  auto response = get(client, "probe");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->content_length(), 10'000'000u);
  EXPECT_EQ(outcome(read_body_limited(std::move(*response), 65536)), too_large);
}

TEST(BodyLimit, LyingLengthWithinLimitIsAReadFailure) {
  test::TestService service;
  ApiClient client = make_client(service);
  auto lying = test::Reply::json(200, "{\"a\":1}");
  // 1000 is below the limit of 65536, so the early length check lets the reply through and the
  // failure has to come from the read itself.
  lying.declared_length = 1000; // the connection ends after 7 bytes
  service.script("GET", "/v1/probe", {lying});
  auto body = get_checked(client, "probe", 65536);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().outermost(), transport);
  // The outermost text is the sentence for the user; what went wrong in the transfer stays
  // underneath as the cause.
  EXPECT_TRUE(body.error().has_cause());
}

TEST(BodyLimit, EndlessBodyIsCutAtTheLimit) {
  test::TestService service;
  ApiClient client = make_client(service);
  service.script("GET", "/v1/probe", {test::Reply::endless_body()});
  // This body has no end, so the reader has to stop by itself once it passes 8 MiB. One that
  // waited for the end would run into the request time-out and report the transport sentence
  // instead.
  EXPECT_EQ(outcome(get_checked(client, "probe", 8 * 1024 * 1024)), too_large);
  // The client is still usable afterwards.
  service.script("GET", "/v1/probe", {test::Reply::json(200, "{}")});
  EXPECT_EQ(outcome(get_checked(client, "probe", 100)), "ok");
}

TEST(Send, PlainHttpIsRefusedBeforeAnythingIsSent) {
  test::TestService service;
  auto o = options_for(service);
  // Same host and port as the running service, with just the scheme changed, so the failure cannot
  // be put down to a port where nobody listens.
  o.api_base = "http://127.0.0.1:" + std::to_string(service.port());
  ApiClient client = make_client(service, o);
  auto r = get(client, "probe");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), transport);
  EXPECT_EQ(service.requests().size(), 0u);
}

TEST(Send, FailuresEndInTheTransportSentence) {
  test::TestService service;
  auto o = options_for(service);
  // Short enough to keep the test quick, and a tenth of the 3 s delays below, so a slow machine
  // does not blur the result.
  o.request_timeout = 300ms;
  ApiClient client = make_client(service, o);

  service.script("GET", "/v1/slow", {test::Reply::delayed(3s)});
  auto slow = get(client, "slow");
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().outermost(), transport);

  service.script("GET", "/v1/cut", {test::Reply::cut_connection()});
  auto cut = get(client, "cut");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().outermost(), transport);

  // The body comes too late for the whole-request time-out.
  auto late = test::Reply::json(200, "{}");
  // The headers arrive at once and get succeeds, but the time-out keeps running while the body is
  // awaited. At 300 ms the read fails, long before the body would come at 3 s.
  late.body_delay = 3s;
  service.script("GET", "/v1/late", {late});
  auto headers = get(client, "late");
  ASSERT_TRUE(headers) << headers.error().full_text();
  EXPECT_EQ(headers->status(), 200);
  auto body = read_body_limited(std::move(*headers), 65536);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().outermost(), transport);
}

TEST(Send, ShortTimeoutOfOneRequest) {
  test::TestService service;
  ApiClient client = make_client(service); // whole-request time-out 5 s
  // Only the request's own 300 ms make this delay fail.
  service.script("GET", "/v1/slow", {test::Reply::delayed(3s)});
  // The time-out set on the request wins over the client's. With the client's 5 s alone, a reply
  // after 3 s would still arrive and the test would fail.
  auto r = send_request(client, api_request(client, "GET", "slow").timeout(300ms));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), transport);
}

TEST(Send, RefusedConnection) {
  int port = 0;
  {
    // The inner scope ends this service before the request is made, which leaves a port number
    // that was valid a moment ago but has no listener any more.
    test::TestService gone;
    port = gone.port();
  }
  // A second, living service supplies the remaining options; just its address is replaced by the
  // dead port.
  test::TestService service;
  auto o = options_for(service);
  o.api_base = "https://127.0.0.1:" + std::to_string(port);
  ApiClient client = make_client(service, o);
  EXPECT_EQ(outcome(get(client, "probe")), transport);
}

TEST(Send, UntrustedCertificateFails) {
  test::TestService service;
  // Only the roots named by the variables count.
  auto o = options_for(service);
  // These values name no usable root certificate. They have to be in place before the client is
  // built, because that is when the roots are read.
  setenv("SSL_CERT_FILE", "/dev/null", 1);
  setenv("SSL_CERT_DIR", "/nonexistent", 1);
  auto distrusting = build_api_client(testing::test_config(), Language::de, o, platform::system_seams());
  unsetenv("SSL_CERT_DIR");
  // Trust in the test service is restored before the first request goes out. The client built
  // earlier still fails, which shows that it keeps the roots it was built with, while a client
  // built afterwards succeeds against the same service.
  service.trust_in_process();
  ASSERT_TRUE(distrusting);
  EXPECT_EQ(outcome(get(*distrusting, "probe")), transport);
  EXPECT_EQ(outcome(get(make_client(service), "probe")), "ok");
}

// A forward proxy on loopback that tunnels CONNECT requests, as a company
// network's proxy does; https_proxy points libcurl at it.
class TunnelProxy {
public:
  TunnelProxy() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and the kernel picks a free one. getsockname below writes
    // the chosen port back into this struct.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The calls depend on each other, and || stops at the first one that fails.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("proxy: listen failed");
    port_ = ntohs(a.sin_port);
    // Started last, when the socket is listening and the members exist: accept_loop uses tunnels_,
    // which is declared after the thread.
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  // The order matters. The flag ends the loops, and joining the accept thread first makes sure
  // that tunnels_ no longer grows while it is walked here. The listener is closed last, when
  // accept_loop can no longer poll it.
  ~TunnelProxy() {
    stop_ = true;
    accept_thread_.join();
    for (auto& t : tunnels_) t.join();
    ::close(listener_);
  }
  // The way to the proxy itself is plain HTTP; the TLS session with the service runs inside the
  // tunnel.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Counts tunnels whose connection to the target succeeded, not CONNECT attempts.
  int tunnels() const { return opened_; }

private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // Waiting at most 50 ms, instead of blocking in accept, lets the loop look at stop_ again
      // when no connection comes in.
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept(listener_, nullptr, nullptr);
      // The descriptor is captured by value, because the local variable is gone after this turn of
      // the loop while the thread goes on.
      if (client >= 0) tunnels_.emplace_back([this, client] { tunnel(client); });
    }
  }
  void tunnel(int client) {
    std::string head;
    char buf[16384];
    // The request head may arrive in several pieces, so reading goes on until the blank line that
    // ends it.
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return (void)::close(client);
      head.append(buf, static_cast<std::size_t>(n));
    }
    // "CONNECT 127.0.0.1:<port> HTTP/1.1"
    const auto colon = head.find(':');
    const int target_port = std::stoi(head.substr(colon + 1));
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The connection goes to loopback whatever host the request names; just the port is taken from
    // it.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(target_port));
    // A request other than CONNECT gets no answer: its connection is closed without an attempt to
    // reach a target.
    if (!head.starts_with("CONNECT ") || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(server);
      return (void)::close(client);
    }
    // Counted before the reply is sent, so a client that has got an answer through the tunnel is
    // sure to find it in tunnels().
    ++opened_;
    const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    (void)::send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
    // The client sits at index 0 and the server at 1, so 1 - i below is the opposite side.
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!stop_) {
      if (::poll(fds, 2, 50) <= 0) continue;
      bool closed = false;
      for (int i = 0; i < 2 && !closed; ++i) {
        // A hang-up or error may be reported without POLLIN. It is let through too, so that recv
        // meets the end and closes the tunnel; skipping it would make poll return at once again
        // and again.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        // An end of stream, an error or a partial send on one side ends the tunnel in both
        // directions. MSG_NOSIGNAL keeps a write to a closed peer from killing the test process
        // with SIGPIPE.
        closed = n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n;
      }
      if (closed) break;
    }
    ::close(server);
    ::close(client);
  }

  int listener_ = -1;
  int port_ = 0;
  // Set by the destructor's thread and read by the accept and tunnel threads, hence atomic.
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  std::thread accept_thread_;
  std::vector<std::thread> tunnels_; // touched by the accept thread only, joined after it
};

TEST(Send, ThroughAProxyTheStatusIsTheServicesNotTheProxys) {
  test::TestService service;
  TunnelProxy proxy;
  test::ScopedEnv https_proxy("https_proxy", proxy.url());
  // libcurl reads these variables as well. A value from the machine running the tests could name
  // another proxy or, with no_proxy, take loopback past this one.
  test::ScopedEnv upper_proxy("HTTPS_PROXY", nullptr);
  test::ScopedEnv all_proxy("ALL_PROXY", nullptr);
  test::ScopedEnv no_proxy("no_proxy", nullptr);
  test::ScopedEnv upper_no_proxy("NO_PROXY", nullptr);
  ApiClient client = make_client(service);
  // The proxy answers CONNECT with its own 200 before the service says anything. Were that taken
  // for the reply, the 401 and the 400 would look like successes.
  service.script(
      "GET", "/v1/probe",
      {test::Reply::status_only(401), test::Reply::message(400, "", "Nein."), test::Reply::json(200, "[1]")});
  EXPECT_EQ(outcome(get_checked(client, "probe", 100)), std::string(session_expired_sentence));
  EXPECT_EQ(outcome(get_checked(client, "probe", 100)), "Nein.");
  auto body = get_checked(client, "probe", 100);
  ASSERT_TRUE(body) << body.error().full_text();
  EXPECT_EQ(*body, "[1]");
  // The three requests may share one tunnel or open new ones, so no exact number is expected.
  EXPECT_GE(proxy.tunnels(), 1);
  EXPECT_EQ(service.count("GET", "/v1/probe"), 3u);
}

TEST(Connections, ThreadsReuseTheirConnections) {
  test::TestService service;
  ApiClient client = make_client(service);
  constexpr int threads = 4, rounds = 10;
  std::vector<std::thread> pool;
  std::atomic<int> ok{0};
  // The threads share one client by reference, so this also exercises concurrent use of it.
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i = 0; i < rounds; ++i)
        if (get_checked(client, "news", 65536)) ++ok;
    });
  for (auto& t : pool) t.join();
  EXPECT_EQ(ok.load(), threads * rounds);
  std::set<int> ports;
  // A new TCP connection comes from its own client port, so the distinct ports count the
  // connections. With reuse, 40 requests from 4 threads need at most 4; a connection per request
  // would give far more.
  for (const auto& r : service.requests()) ports.insert(r.remote_port);
  EXPECT_LE(ports.size(), static_cast<std::size_t>(threads));
}

TEST(Connections, UnreadBodyDoesNotSpoilTheNextRequest) {
  test::TestService service;
  ApiClient client = make_client(service);
  // The status check fails before the 100000 bytes are read. If the connection were reused with
  // them still waiting, they would be taken for the start of the second reply.
  service.script("GET", "/v1/probe",
                 {test::Reply::json(503, std::string(100000, 'x')), test::Reply::json(200, "[]")});
  EXPECT_EQ(outcome(get_checked(client, "probe", 100)), unavailable);
  auto second = get_checked(client, "probe", 100);
  ASSERT_TRUE(second) << second.error().full_text();
  EXPECT_EQ(*second, "[]");
}

// The table fixes how tolerant reading is: unknown keys are skipped and fields may come as an
// array in a set order, but a repeated key fails even when it is unknown, key names are
// case-sensitive, and values are not converted from another type.
TEST(ReplyRecords, SessionReadingRules) {
  const std::string player = R"({"playerId":"p1","displayName":"Ada","verified":true,"entitled":false})";
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"plain", R"({"accessToken":"a","refreshToken":"r","expiresAt":5,"player":)" + player + "}", true},
      {"unknown keys",
       R"({"x":[1,{"y":2}],"accessToken":"a","refreshToken":"r","expiresAt":5,"player":)" + player +
           R"(,"z":null})",
       true},
      {"array form", R"(["a","r",5,["p1","Ada",true,false]])", true},
      {"repeated key",
       R"({"accessToken":"a","accessToken":"b","refreshToken":"r","expiresAt":5,"player":)" + player + "}",
       false},
      {"repeated unknown key",
       R"({"q":1,"q":2,"accessToken":"a","refreshToken":"r","expiresAt":5,"player":)" + player + "}", false},
      {"missing key", R"({"accessToken":"a","expiresAt":5,"player":)" + player + "}", false},
      {"negative time", R"({"accessToken":"a","refreshToken":"r","expiresAt":-5,"player":)" + player + "}",
       false},
      {"fractional time", R"({"accessToken":"a","refreshToken":"r","expiresAt":5.5,"player":)" + player + "}",
       false},
      {"flag as text", R"(["a","r",5,["p1","Ada","true",false]])", false},
      {"case of keys", R"({"AccessToken":"a","refreshToken":"r","expiresAt":5,"player":)" + player + "}",
       false},
      {"trailing text", R"(["a","r",5,["p1","Ada",true,false]] [])", false},
  };
  for (const auto& c : cases) {
    auto s = parse_session(c.text);
    EXPECT_EQ(s.has_value(), c.ok) << c.name << (s ? "" : ": " + s.error().full_text());
    // The accepted rows carry the same values, so one set of checks serves them.
    if (s) {
      EXPECT_EQ(s->access_token, "a");
      EXPECT_EQ(s->expires_at, 5u);
      EXPECT_EQ(s->player.display_name, "Ada");
      EXPECT_TRUE(s->player.verified);
    }
  }
}

TEST(ReplyRecords, UnreadableSessionReplyIsAnInvalidAnswer) {
  test::TestService service;
  ApiClient client = make_client(service);
  // The broken replies carry a token; the error must not repeat it.
  for (std::string body : {std::string(R"({"accessToken":"a"})"), std::string(R"({"accessToken":"at-SECRET)"),
                           std::string(R"({"accessToken":"at-SECRET"x})"),
                           std::string("{\"refreshToken\":\"rt-SECRET\x01\"}")}) {
    service.script("GET", "/v1/probe", {test::Reply::json(200, body)});
    auto response = get(client, "probe");
    ASSERT_TRUE(response);
    // Reads the 200 reply directly as a session, so the failure comes from the text and not from
    // the status.
    auto session = read_session_reply(std::move(*response));
    ASSERT_FALSE(session) << body;
    EXPECT_EQ(session.error().outermost(), "Der Dienst hat eine ungültige Antwort geliefert.") << body;
    EXPECT_TRUE(session.error().has_cause()) << body;
    // full_text() also contains the causes, where a parser might quote the input it stumbled over,
    // so this covers more than the outer sentence.
    EXPECT_EQ(session.error().full_text().find("SECRET"), std::string::npos) << session.error().full_text();
  }
}

TEST(ReplyRecords, StartNeedsAUuidFlowId) {
  auto ok = parse_start(R"({"flowId":"0F8FAD5B-D9CB-469F-A165-70867728950E","url":"u","expiresAt":1})");
  ASSERT_TRUE(ok);
  // The id is brought to lower case, so the same UUID compares equal however the service spells
  // it.
  EXPECT_EQ(ok->flow_id, "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_FALSE(parse_start(R"({"flowId":"flow-1","url":"u","expiresAt":1})"));
}

TEST(Client, CredentialTargetNamesTheScope) {
  test::TestService service;
  config::BuildConfig c;
  c.environment = "prod";
  c.channel = "alpha";
  auto client = build_api_client(c, Language::de, options_for(service), platform::system_seams());
  ASSERT_TRUE(client);
  // The middle part is the scope of environment, channel and platform, so builds that differ in
  // one of these use separate targets.
  EXPECT_EQ(client->credential_target(), "Tarnwick/prod-alpha-windows-x64/refresh");
}

TEST(TestServiceRoutes, InstallerIsServedWithoutTokenDownloadsAreNot) {
  test::TestService service;
  service.set_installer("setup bytes");
  // The block really exists, so the 401 below is about the absent token and not about an unknown
  // block.
  service.add_blocks({{std::string(64, 'a'), "block"}});
  ApiClient client = make_client(service);
  // Goes through the raw HTTP client with a full URL, past api_request and the status check, to
  // see the service's bare answer.
  auto installer = client.http().send(HttpRequest("GET", service.base_url() + "/v1/installer/windows-x64"));
  ASSERT_TRUE(installer);
  EXPECT_EQ(installer->status(), 200);
  EXPECT_EQ(std::move(*installer).read_body(100).value(), "setup bytes");
  auto block =
      client.http().send(HttpRequest("GET", service.base_url() + "/v1/blocks/" + std::string(64, 'a')));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->status(), 401);
}

} // namespace
} // namespace tarnwick::api
