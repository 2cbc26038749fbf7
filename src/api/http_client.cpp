#include "api/http_client.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/ascii.hpp"

namespace tarnwick::api {

void HttpRequest::set_bearer(std::string_view token) {
  std::erase_if(headers_, [](const auto& h) { return ascii_iequals(h.first, "authorization"); });
  bearer(token);
}

// ---------------------------------------------------------------------------
// Shared state: the share handle with its locks and the pool of idle
// transfer slots (multi handles, each with its own connection cache).

struct HttpClient::Shared {
  HttpSettings settings;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex pool_mutex;
  std::vector<CURLM*> idle;

  ~Shared() {
    for (CURLM* m : idle) curl_multi_cleanup(m);
    if (share) curl_share_cleanup(share);
  }

  CURLM* take_slot() {
    {
      std::lock_guard lock(pool_mutex);
      if (!idle.empty()) {
        CURLM* m = idle.back();
        idle.pop_back();
        return m;
      }
    }
    return curl_multi_init();
  }

  void return_slot(CURLM* m) {
    // A handful of warm slots is enough for the download threads; more
    // would only hold idle connections open.
    constexpr std::size_t max_idle = 8;
    {
      std::lock_guard lock(pool_mutex);
      if (idle.size() < max_idle) {
        idle.push_back(m);
        return;
      }
    }
    curl_multi_cleanup(m);
  }
};

namespace {

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HttpClient::Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
}
void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<HttpClient::Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

bool global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

} // namespace

// ---------------------------------------------------------------------------
// One transfer from send to the end of its body.

struct HttpResponse::Transfer {
  std::shared_ptr<HttpClient::Shared> shared;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::array<char, CURL_ERROR_SIZE> errbuf{};

  // Header phase.
  bool headers_done = false;
  long status = 0;
  std::optional<std::uint64_t> length;

  // Body phase.
  bool reading = false;
  std::uint64_t limit = 0;
  // Where the body goes and who hears of it.
  std::string* sink = nullptr;
  const std::function<void(std::string_view)>* arrived = nullptr;
  std::exception_ptr arrived_failure;
  bool too_large = false;

  bool done = false;
  CURLcode result = CURLE_OK;

  // The request's hook for the waits, and when it is due next.
  std::function<void()> waiting;
  std::chrono::steady_clock::time_point waiting_due{};
  static constexpr std::chrono::milliseconds waiting_interval{2};

  void call_waiting_when_due() {
    if (!waiting) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < waiting_due) return;
    waiting_due = now + waiting_interval;
    waiting();
  }

  ~Transfer() {
    if (easy) {
      if (multi) curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    if (header_list) curl_slist_free_all(header_list);
    if (multi) shared->return_slot(multi);
  }

  // libcurl reads the status line and the headers itself; it hands over
  // no interim (1xx) reply as final and, told to, no proxy CONNECT reply.
  // The blank line that ends a header block is the moment to ask it.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (line != "\r\n" && line != "\n") return n;
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return n; // an interim reply; the real one follows
    t->headers_done = true;
    t->status = code;
    curl_off_t declared = -1;
    if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
        declared >= 0)
      t->length = static_cast<std::uint64_t>(declared);
    return n;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Until the caller asks for the body, it stays with curl.
    if (!t->reading) return CURL_WRITEFUNC_PAUSE;
    std::string& body = *t->sink;
    const std::uint64_t cap = t->limit == UINT64_MAX ? UINT64_MAX : t->limit + 1;
    const std::uint64_t room = cap - std::min<std::uint64_t>(cap, body.size());
    const size_t take = static_cast<size_t>(std::min<std::uint64_t>(room, n));
    body.append(data, take);
    if (body.size() > t->limit) {
      t->too_large = true;
      return 0; // aborts the transfer
    }
    if (t->arrived) {
      // Nothing may be thrown through libcurl: it is caught here and thrown
      // again once the transfer has ended.
      try {
        (*t->arrived)(body);
      } catch (...) {
        t->arrived_failure = std::current_exception();
        return 0;
      }
    }
    return n;
  }

  // Runs the transfer until `stop()` holds, it ends, or the deadline passes.
  template <class Stop>
  void drive(Stop stop,
             std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
    while (!done && !stop() && std::chrono::steady_clock::now() < deadline) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        done = true;
        result = CURLE_FAILED_INIT;
        fmt::format_to_n(errbuf.data(), errbuf.size() - 1, "{}", curl_multi_strerror(mc));
        break;
      }
      int queued = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == easy) {
          done = true;
          result = m->data.result;
        }
      }
      if (done || stop()) break;
      int wait_ms = 1000;
      if (deadline != std::chrono::steady_clock::time_point::max()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1000));
      }
      if (waiting) wait_ms = std::min(wait_ms, static_cast<int>(waiting_interval.count()));
      mc = curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
      if (mc != CURLM_OK) {
        done = true;
        result = CURLE_FAILED_INIT;
        break;
      }
      call_waiting_when_due();
    }
  }

  Error curl_error(CURLcode code) const {
    std::string detail(errbuf.data());
    if (detail.empty()) return Error::msg(fmt::format("curl: {}", curl_easy_strerror(code)));
    return Error::msg(fmt::format("curl: {}: {}", curl_easy_strerror(code), detail));
  }
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

long HttpResponse::status() const { return transfer_->status; }
std::optional<std::uint64_t> HttpResponse::content_length() const { return transfer_->length; }

tl::expected<std::string, BodyFailure> HttpResponse::read_body(std::uint64_t limit) && {
  std::string body;
  if (const auto length = content_length(); length && *length <= limit)
    body.reserve(static_cast<std::size_t>(*length));
  auto read = std::move(*this).read_body_into(body, limit, {});
  if (!read) return tl::unexpected(std::move(read).error());
  return body;
}

tl::expected<void, BodyFailure>
HttpResponse::read_body_into(std::string& body, std::uint64_t limit,
                             const std::function<void(std::string_view)>& arrived) && {
  std::unique_ptr<Transfer> t = std::move(transfer_);
  body.clear();
  if (t->length && *t->length > limit)
    return tl::unexpected(BodyFailure{BodyFailureKind::too_large,
                                      Error::msg(fmt::format("Länge {} über {}", *t->length, limit))});
  t->reading = true;
  t->limit = limit;
  t->sink = &body;
  if (arrived) t->arrived = &arrived;
  if (!t->done) {
    CURLcode pc = curl_easy_pause(t->easy, CURLPAUSE_CONT);
    if (pc != CURLE_OK) {
      t->done = true;
      t->result = pc;
    }
    t->drive([] { return false; });
  }
  if (t->arrived_failure) {
    std::exception_ptr failure = t->arrived_failure;
    t.reset();
    std::rethrow_exception(failure);
  }
  if (t->too_large)
    return tl::unexpected(
        BodyFailure{BodyFailureKind::too_large, Error::msg(fmt::format("mehr als {} Bytes", limit))});
  if (t->result != CURLE_OK)
    return tl::unexpected(BodyFailure{BodyFailureKind::read, t->curl_error(t->result)});
  return {};
}

// ---------------------------------------------------------------------------

Result<HttpClient> HttpClient::create(HttpSettings settings) {
  if (!global_init()) return fail("curl_global_init fehlgeschlagen");
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL)) return fail("curl ohne TLS");

  auto shared = std::make_shared<Shared>();
  shared->settings = std::move(settings);
  shared->share = curl_share_init();
  if (!shared->share) return fail("curl_share_init fehlgeschlagen");
  bool ok = curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, share_lock) == CURLSHE_OK &&
            curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, share_unlock) == CURLSHE_OK &&
            curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get()) == CURLSHE_OK &&
            curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
            curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) return fail("curl_share_setopt fehlgeschlagen");
  return HttpClient(std::move(shared));
}

const HttpSettings& HttpClient::settings() const { return shared_->settings; }

tl::expected<HttpResponse, SendFailure> HttpClient::send(const HttpRequest& request) const {
  auto other = [](std::string text) {
    return tl::unexpected(SendFailure{SendFailureKind::other, Error::msg(std::move(text))});
  };
  auto t = std::make_unique<HttpResponse::Transfer>();
  t->shared = shared_;
  t->easy = curl_easy_init();
  if (!t->easy) return other("curl_easy_init fehlgeschlagen");
  t->multi = shared_->take_slot();
  if (!t->multi) return other("curl_multi_init fehlgeschlagen");

  const HttpSettings& s = shared_->settings;
  CURL* e = t->easy;
  auto timeout = request.timeout_override().value_or(s.request_timeout);
  bool ok = true;
  auto set = [&ok](CURLcode c) { ok = ok && c == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_URL, request.url().c_str()));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
  // Behind a proxy, the tunnel's own "200 Connection established" must not
  // pass for the reply.
  set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count())));
  if (request.has_slow_body()) {
    // The time limit covers the way to the headers (checked while driving);
    // after them a body that keeps moving may take as long as it needs.
    set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(s.low_speed_limit)));
    set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(s.low_speed_time.count())));
  } else {
    set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())));
  }
  set(curl_easy_setopt(e, CURLOPT_USERAGENT, s.user_agent.c_str()));
  set(curl_easy_setopt(e, CURLOPT_SHARE, shared_->share));
  set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf.data()));
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpResponse::Transfer::on_header));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get()));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::on_body));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get()));
  if (!s.ca_file.empty()) set(curl_easy_setopt(e, CURLOPT_CAINFO, s.ca_file.c_str()));
  if (!s.ca_path.empty()) set(curl_easy_setopt(e, CURLOPT_CAPATH, s.ca_path.c_str()));

  for (const auto& [name, value] : request.headers()) {
    std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(t->header_list, line.c_str());
    if (!next) return other("curl_slist_append fehlgeschlagen");
    t->header_list = next;
  }
  // Small JSON bodies go out at once, without waiting for 100 Continue.
  if (curl_slist* next = curl_slist_append(t->header_list, "Expect:")) t->header_list = next;
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list));

  if (request.method() == "GET") {
    set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
  } else if (request.method() == "POST") {
    const std::string& body = request.body() ? *request.body() : std::string();
    set(curl_easy_setopt(e, CURLOPT_POST, 1L));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
    set(curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str()));
  } else {
    set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method().c_str()));
  }
  if (!ok) return other("curl_easy_setopt fehlgeschlagen");
  t->waiting = request.waiting_hook();

  if (curl_multi_add_handle(t->multi, e) != CURLM_OK) return other("curl_multi_add_handle fehlgeschlagen");
  HttpResponse::Transfer* raw = t.get();
  const auto deadline = request.has_slow_body() ? std::chrono::steady_clock::now() + timeout
                                                : std::chrono::steady_clock::time_point::max();
  raw->drive([raw] { return raw->headers_done; }, deadline);
  if (!raw->headers_done) {
    CURLcode code = raw->done ? raw->result : CURLE_OPERATION_TIMEDOUT;
    if (code == CURLE_OK) code = CURLE_GOT_NOTHING;
    SendFailureKind kind = SendFailureKind::other;
    if (code == CURLE_OPERATION_TIMEDOUT) kind = SendFailureKind::timeout;
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
        code == CURLE_COULDNT_RESOLVE_PROXY)
      kind = SendFailureKind::connect;
    return tl::unexpected(SendFailure{kind, raw->curl_error(code)});
  }
  return HttpResponse(std::move(t));
}

} // namespace tarnwick::api
