/*
 * Signs a player in through Steam in two calls that share one pending flow in the client's steam
 * slot. start_steam_login sends the hash of a fresh random verifier to the service, checks the
 * address that comes back and opens it in the browser; the flow goes into the slot last.
 * exchange_steam_code takes the flow out again and sends the verifier with the player's code, so
 * one start serves at most one exchange request. The session from the reply is then handed to
 * accept_session.
 */
#include "api/steam.hpp"

#include <array>
#include <cctype>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "api/account.hpp"
#include "core/ascii.hpp"
#include "core/json_record.hpp"
#include "core/utf8.hpp"
#include "platform/random.hpp"
#include "release/digest.hpp"

namespace tarnwick::api {
namespace {

const char* bad_address = "Ungültige Steam-Anmeldeadresse.";

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// One part of a parsed address; none when the address has no such part.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  // libcurl allocates the text, so it is copied and then freed with curl_free. Any libcurl error
  // reads as a missing part too.
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

} // namespace

Status check_steam_login_address(std::string_view address, std::string_view origin, std::uint64_t now,
                                 std::uint64_t expires_at) {
  // Bytes that browsers skip or read differently from this parser (white
  // space, controls, backslashes) have no place in a sign-in address; with
  // them gone, the browser opens what was checked here.
  for (char c : address) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative without the cast and be
    // refused as a control character.
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '\\')
      return fail(Error::msg("unerlaubtes Zeichen").context(bad_address));
  }
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return fail(bad_address);
  const std::string text(address);
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
    return fail(Error::msg(curl_url_strerror(rc)).context(bad_address));

  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  // A port that is the scheme's default is left out: 443 on https vanishes, while 8443 stays and
  // must then also be in the origin.
  auto port = url_part(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  if (!scheme || !host) return fail(bad_address);
  std::string serialised = ascii_lower(*scheme) + "://" + ascii_lower(*host);
  if (port) serialised += ":" + *port;
  if (serialised != origin) return fail(bad_address);

  // The serialised origin leaves these out, so they need a test of their own.
  if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD))
    return fail(bad_address);
  if (url_part(url.get(), CURLUPART_PATH) != "/openid/login") return fail(bad_address);
  // Also an empty fragment ("#" at the end) counts.
  if (address.find('#') != std::string_view::npos || url_part(url.get(), CURLUPART_FRAGMENT))
    return fail(bad_address);
  if (now >= expires_at) return fail(bad_address);
  return {};
}

Status start_steam_login(const ApiClient& client) {
  // A new start replaces the older flow also when it fails: the older code
  // must not sign in after the player started again.
  (void)client.steam_slot().take();
  std::array<std::uint8_t, 32> random{};
  if (auto drawn = platform::fill_random(random); !drawn)
    return tl::unexpected(
        std::move(drawn).error().context("Die sichere Anmeldung konnte nicht gestartet werden."));
  std::string verifier =
      release::sha256_hex(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
  // The challenge is the hash of the verifier's hex text, not of the raw bytes; the exchange sends
  // that same text.
  const std::string challenge = release::sha256_hex(verifier);

  HttpResponse response =
      TRY(post_auth_json(client, "steam/openid/start",
                         fmt::format(R"({{"client":"launcher","challenge":{}}})", json::quote(challenge))));
  HttpResponse ok = TRY(check_response_status(std::move(response)));
  Start start = TRY(read_json_reply(std::move(ok), &parse_start));

  TRY(check_steam_login_address(start.url, client.options().steam_openid_origin, client.now(),
                                start.expires_at));
  TRY(client.seams().open_browser(start.url));

  // Stored only now, so a refused address or a browser that does not open leaves no flow to
  // exchange.
  client.steam_slot().put(SteamFlow{std::move(verifier), std::move(start.flow_id), start.expires_at});
  return {};
}

Result<Player> exchange_steam_code(const ApiClient& client, std::string_view code) {
  const std::string_view trimmed = trim_white_space(code);
  bool well_formed = trimmed.size() == 32;
  for (char c : trimmed) well_formed = well_formed && std::isxdigit(static_cast<unsigned char>(c));
  // A mistyped code returns before the flow is taken, so the player can correct it without
  // starting again.
  if (!well_formed) return fail("Bitte den vollständigen Code eingeben.");

  // From here the flow is used up: an expired flow, a failed request or a refused code needs a new
  // start.
  std::optional<SteamFlow> flow = client.steam_slot().take();
  if (!flow) return fail("Bitte die Steam-Anmeldung erneut starten.");
  if (client.now() >= flow->expires_at) return fail("Der Code ist abgelaufen. Bitte Steam erneut öffnen.");

  HttpResponse response =
      TRY(post_auth_json(client, "steam/openid/exchange",
                         fmt::format(R"({{"flowId":{},"code":{},"verifier":{}}})", json::quote(flow->flow_id),
                                     json::quote(trimmed), json::quote(flow->verifier))));
  Session session = TRY(read_session_reply(std::move(response)));
  return client.session_slot().with(
      [&](std::optional<Session>& slot) { return accept_session(client, slot, std::move(session)); });
}

} // namespace tarnwick::api
