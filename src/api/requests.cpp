#include "api/requests.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "api/account.hpp"
#include "core/utf8.hpp"
#include "release/files.hpp"

namespace tarnwick::api {

std::vector<News> filter_news(std::vector<News> items) {
  std::vector<News> kept;
  for (auto& item : items) {
    if (kept.size() == 8) break;
    if (trim_white_space(item.title).empty() || item.title.size() > 256 || item.body.size() > 8192) continue;
    kept.push_back(std::move(item));
  }
  return kept;
}

Result<SignedBootstrap> fetch_bootstrap(const ApiClient& client) {
  HttpResponse response = TRY(send_request(client, api_request(client, "GET", "bootstrap")));
  HttpResponse ok = TRY(check_response_status(std::move(response)));
  std::string bytes = TRY(read_body_limited(std::move(ok), 65536));
  config::Bootstrap bootstrap = TRY(config::verify_bootstrap(client.config(), bytes, client.now()));
  return SignedBootstrap{std::move(bootstrap), std::move(bytes)};
}

Result<std::vector<News>> fetch_news(const ApiClient& client) {
  HttpRequest request = api_request(client, "GET", "news");
  request.timeout(client.options().news_timeout);
  HttpResponse response = TRY(send_request(client, request));
  HttpResponse ok = TRY(check_response_status(std::move(response)));
  List list = TRY(read_json_reply(std::move(ok), &parse_list));
  return filter_news(std::move(list.news));
}

Result<Ticket> request_launch_ticket(const ApiClient& client) {
  HttpRequest request = api_request(client, "POST", "auth/launch");
  request.json_body("{}");
  HttpResponse response = TRY(send_authorised(client, std::move(request)));
  Ticket ticket = TRY(read_json_reply(std::move(response), &parse_ticket));
  if (client.now() >= ticket.expires_at || ticket.ticket.empty() || ticket.ticket.size() > 1024)
    return fail("Die Startfreigabe ist abgelaufen. Bitte erneut starten.");
  return ticket;
}

Result<HttpResponse> download_service_get(const ApiClient& client, std::string_view address, bool release,
                                          const std::function<void()>& while_waiting) {
  std::string token = TRY(current_access_token(client, std::nullopt));
  int retries = 0;
  bool refreshed = false;
  auto pause_before_retry = [&] {
    if (while_waiting) while_waiting();
    ++retries;
    client.sleep(download_retry_step * retries);
  };
  for (;;) {
    HttpRequest request("GET", std::string(address));
    request.bearer(token);
    // Up to 8 MiB on links of any speed: a body that keeps moving finishes.
    request.slow_body();
    if (while_waiting) request.while_waiting(while_waiting);
    auto sent = client.http().send(request);
    if (!sent) {
      SendFailure failure = std::move(sent).error();
      const bool transient =
          failure.kind == SendFailureKind::timeout || failure.kind == SendFailureKind::connect;
      if (transient && retries < 2) {
        pause_before_retry();
        continue;
      }
      return tl::unexpected(std::move(failure.error).context(std::string(transport_sentence)));
    }
    std::optional<HttpResponse> response(std::move(*sent));
    const long status = response->status();
    if ((status == 502 || status == 503 || status == 504) && retries < 2) {
      response.reset(); // lets the connection go before the pause
      pause_before_retry();
      continue;
    }
    if (status == 401 && !refreshed) {
      refreshed = true;
      response.reset();
      token = TRY(current_access_token(client, token));
      continue;
    }
    if (status == 404 && release)
      return fail("Die nächste Version ist noch nicht freigegeben. Bitte später erneut prüfen.");
    if (status >= 500 && status <= 599)
      return fail("Der Download ist vorübergehend nicht verfügbar. Bitte gleich erneut prüfen.");
    return check_response_status(std::move(*response));
  }
}

Result<std::string> fetch_release_envelope(const ApiClient& client, release::Component component) {
  const std::string address = fmt::format("{}/v1/releases/{}/{}", client.options().download_base,
                                          client.config().channel, release::component_name(component));
  HttpResponse response = TRY(download_service_get(client, address, true, {}));
  return read_body_limited(std::move(response), release::max_envelope_bytes);
}

Result<std::string> fetch_block(const ApiClient& client, const release::Block& block) {
  const std::string address = fmt::format("{}/v1/blocks/{}", client.options().download_base, block.hash);
  HttpResponse response = TRY(download_service_get(client, address, false, {}));
  return read_body_limited(std::move(response), block.compressed_size);
}

Status fetch_block_into(const ApiClient& client, const release::Block& block, std::string& body,
                        const std::function<void(std::string_view)>& arrived,
                        const std::function<void()>& while_waiting) {
  const std::string address = fmt::format("{}/v1/blocks/{}", client.options().download_base, block.hash);
  HttpResponse response = TRY(download_service_get(client, address, false, while_waiting));
  // Room for the whole body before it arrives, so it never grows on the way;
  // capped at the largest block a release may have, whatever the record says.
  body.reserve(static_cast<std::size_t>(std::min(block.compressed_size, release::max_compressed_block_size)));
  return read_body_limited_into(std::move(response), block.compressed_size, body, arrived);
}

} // namespace tarnwick::api
