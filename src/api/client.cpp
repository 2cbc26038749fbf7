/*
 * Builds the API client and carries a request from its URL to a checked reply. build_api_client
 * fills the gaps in the options and creates the HTTP client; api_request and send_request then
 * yield a raw response. A 401 or 503 is still a success to send_request, so callers must pass the
 * response to check_response_status or test the status themselves. Failures carry a message for
 * the user on top of their technical cause.
 */
#include "api/client.hpp"

#include <cstdlib>
#include <thread>

#include <fmt/format.h>

namespace tarnwick::api {

ApiClient::ApiClient(config::BuildConfig config, Language language, ClientOptions options,
                     platform::Seams seams, HttpClient http)
    : config_(std::move(config)), options_(std::move(options)), seams_(std::move(seams)),
      http_(std::move(http)), shared_(std::make_unique<Shared>(language)) {
  // Reads the member config_, because the parameter has been moved from by now. The scope in the
  // name gives builds of different scopes separate stored logins.
  credential_target_ = fmt::format("Tarnwick/{}/refresh", config::build_scope(config_));
}

Result<ApiClient> build_api_client(config::BuildConfig config, Language language, ClientOptions options,
                                   platform::Seams seams) {
  HttpSettings settings;
  settings.user_agent = fmt::format("TarnwickLauncher/{} (Windows x64)", config::build_version());
  settings.connect_timeout = options.connect_timeout;
  settings.request_timeout = options.request_timeout;
  settings.low_speed_limit = options.low_speed_limit;
  settings.low_speed_time = options.low_speed_time;
  // libcurl on Debian carries a fixed bundle path; the usual variables
  // must still choose the trusted roots.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) settings.ca_file = file;
#if !defined(_WIN32)
  // Windows's TLS provider takes a bundle file but no folder of roots.
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) settings.ca_path = dir;
#endif
  auto http = HttpClient::create(std::move(settings));
  if (!http)
    return tl::unexpected(
        std::move(http).error().context("Die sichere Verbindung konnte nicht eingerichtet werden."));

  // The defaults are filled in while config is still intact, as the return statement below moves
  // it away. An address set by the caller is kept.
  if (options.api_base.empty()) options.api_base = config::api_base_url(config);
  if (options.download_base.empty()) options.download_base = config::download_base_url(config);
  if (options.steam_openid_origin.empty())
    options.steam_openid_origin = std::string(config::steam_openid_origin());
  // ApiClient::sleep calls this without a test, and calling an empty std::function throws.
  if (!options.sleep) options.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return ApiClient(std::move(config), language, std::move(options), std::move(seams), std::move(*http));
}

HttpRequest api_request(const ApiClient& client, std::string_view method, std::string_view path) {
  // The path comes without a leading slash: auth/me becomes the base followed by /v1/auth/me.
  HttpRequest request(std::string(method), fmt::format("{}/v1/{}", client.options().api_base, path));
  request.header("Accept-Language", std::string(language_code(client.language())));
  return request;
}

Result<HttpResponse> send_request(const ApiClient& client, const HttpRequest& request) {
  auto response = client.http().send(request);
  if (!response)
    return tl::unexpected(std::move(response).error().error.context(std::string(transport_sentence)));
  return std::move(*response);
}

namespace {

// The status becomes the cause beneath the sentence, so the number stays in the error for
// diagnosis.
Error status_error(long status, std::string sentence) {
  return Error::msg(fmt::format("HTTP-Status {}", status)).context(std::move(sentence));
}

} // namespace

Result<HttpResponse> check_response_status(HttpResponse response) {
  const long status = response.status();
  if (status >= 200 && status <= 299) return response;
  if (status >= 500 && status <= 599)
    return tl::unexpected(status_error(
        status, "Tarnwick ist vorübergehend nicht verfügbar. Bitte versuche es gleich noch einmal."));
  // Login and refresh test for 401 before they get here, since it has another meaning for them.
  if (status == 401) return tl::unexpected(status_error(status, std::string(session_expired_sentence)));
  if (status == 429)
    return tl::unexpected(status_error(status, "Zu viele Versuche. Bitte gleich noch einmal probieren."));

  const std::string refusal = "Die Anfrage wurde abgelehnt. Bitte Anmeldung und Spielberechtigung prüfen.";
  // Reached by the remaining statuses, such as 403 or 409. The body only serves to find a better
  // sentence, so one that is over 4096 bytes or cannot be parsed falls back to the general
  // refusal.
  auto body = std::move(response).read_body(4096);
  if (!body) return tl::unexpected(status_error(status, refusal));
  auto message = parse_message(*body);
  if (!message) return tl::unexpected(status_error(status, refusal));
  // Passed on as the bare code instead of a sentence, so that a caller can recognise this case.
  if (status == 409 && message->error == "display_name_taken")
    return tl::unexpected(status_error(status, "display_name_taken"));
  // The service's own text is used up to 240 bytes; an empty one or one of 241 bytes gives way to
  // the general refusal.
  if (message->message && !message->message->empty() && message->message->size() <= 240)
    return tl::unexpected(status_error(status, *message->message));
  return tl::unexpected(status_error(status, refusal));
}

Result<std::string> read_body_limited(HttpResponse response, std::uint64_t limit) {
  auto body = std::move(response).read_body(limit);
  if (body) return std::move(*body);
  BodyFailure failure = std::move(body).error();
  // Keeps an oversized body apart from a broken transfer, which gets the connection sentence.
  if (failure.kind == BodyFailureKind::too_large)
    return tl::unexpected(std::move(failure.error).context(std::string(too_large_sentence)));
  return tl::unexpected(std::move(failure.error).context(std::string(transport_sentence)));
}

Status read_body_limited_into(HttpResponse response, std::uint64_t limit, std::string& body,
                              const std::function<void(std::string_view)>& arrived) {
  auto read = std::move(response).read_body_into(body, limit, arrived);
  if (read) return {};
  BodyFailure failure = std::move(read).error();
  if (failure.kind == BodyFailureKind::too_large)
    return tl::unexpected(std::move(failure.error).context(std::string(too_large_sentence)));
  return tl::unexpected(std::move(failure.error).context(std::string(transport_sentence)));
}

Result<Session> read_session_reply(HttpResponse response) {
  // The status is settled first, so an error reply is not parsed as a session.
  HttpResponse ok = TRY(check_response_status(std::move(response)));
  return read_json_reply(std::move(ok), &parse_session);
}

} // namespace tarnwick::api
