/*
 * Runs the player's session against the service's auth endpoints and coordinates three places: the
 * service, the session slot in memory and the refresh token in the credential store. Login and
 * refresh both end in accept_session, which stores the token before it fills the slot. Requests
 * that need a sign-in go through send_authorised, which gets its token from current_access_token
 * and so refreshes when needed. The slot's lock is not recursive: accept_session and
 * refresh_session get the slot by reference from a caller that holds the lock, and must not lock
 * it again.
 */
#include "api/account.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include "core/json_record.hpp"
#include "core/utf8.hpp"
#include "language/catalog.hpp"

namespace tarnwick::api {
namespace {

constexpr std::size_t max_email_bytes = 320;
// A token this close to its expiry is replaced before use, so that it does not run out on the way
// to the service.
constexpr std::uint64_t token_margin_ms = 15000;

const char* invalid_session = "Die Anmeldebestätigung ist ungültig.";

// The two character classes of the password rule, compiled once and shared
// by every thread (a compiled pattern is read-only during matching).
class PasswordPatterns {
public:
  // The first class takes decimal digits of any script, the second punctuation and symbols, so
  // neither a space nor a letter counts as a mark.
  PasswordPatterns() : digit_(compile(R"(\p{Nd})")), mark_(compile(R"([\p{P}\p{S}])")) {}
  ~PasswordPatterns() {
    pcre2_code_free(digit_);
    pcre2_code_free(mark_);
  }
  // The destructor frees both patterns, so a copy would free them twice.
  PasswordPatterns(const PasswordPatterns&) = delete;
  PasswordPatterns& operator=(const PasswordPatterns&) = delete;

  bool has_digit(std::string_view s) const { return matches(digit_, s); }
  bool has_mark(std::string_view s) const { return matches(mark_, s); }

private:
  static pcre2_code* compile(const char* pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP,
                         &error, &offset, nullptr);
  }
  static bool matches(pcre2_code* re, std::string_view s) {
    // A pattern that failed to compile matches nothing, so the password rule then refuses every
    // password instead of letting weak ones through.
    if (!re) return false;
    // Match data is written during a match, so each call makes its own.
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(re, nullptr);
    if (!data) return false;
    // Text that is not UTF-8 makes the match fail, and the rule with it.
    int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, data, nullptr);
    pcre2_match_data_free(data);
    return rc >= 0;
  }
  pcre2_code* digit_;
  pcre2_code* mark_;
};

const PasswordPatterns& password_patterns() {
  static const PasswordPatterns patterns;
  return patterns;
}

HttpRequest auth_request(const ApiClient& client, std::string_view name, std::string body) {
  HttpRequest request = api_request(client, "POST", fmt::format("auth/{}", name));
  request.json_body(std::move(body));
  return request;
}

} // namespace

Result<HttpResponse> post_auth_json(const ApiClient& client, std::string_view name, std::string body) {
  return send_request(client, auth_request(client, name, std::move(body)));
}

Result<HttpResponse> post_auth_refresh_token(const ApiClient& client, std::string_view name,
                                             std::string_view refresh_token) {
  return post_auth_json(client, name, fmt::format(R"({{"refreshToken":{}}})", json::quote(refresh_token)));
}

Result<Player> login_with_password(const ApiClient& client, std::string_view email,
                                   std::string_view password) {
  if (email.size() > max_email_bytes || count_characters(password) > 128)
    return fail("Bitte die Eingaben prüfen.");
  const std::string device = language::translate_message(client.language(), "Tarnwick für Windows");
  std::string body =
      fmt::format(R"({{"email":{},"password":{},"deviceName":{}}})", json::quote(trim_white_space(email)),
                  json::quote(password), json::quote(device));
  HttpResponse response = TRY(post_auth_json(client, "login", std::move(body)));
  // Handled before read_session_reply, whose status check would report an expired session instead
  // of wrong credentials.
  if (response.status() == 401) return fail("E-Mail-Adresse oder Passwort ist falsch.");

  // The lock is taken only after the login request has returned, so other callers can use the slot
  // while it runs.
  return client.session_slot().with([&](std::optional<Session>& slot) -> Result<Player> {
    Session session = TRY(read_session_reply(std::move(response)));
    return accept_session(client, slot, std::move(session));
  });
}

Status register_account(const ApiClient& client, std::string_view email, std::string_view password,
                        std::string_view display_name, bool marketing_opt_in) {
  const std::string_view name = trim_white_space(display_name);
  const std::size_t name_length = count_characters(name);
  // The length is counted after trimming, so a name of spaces alone has length 0 and is refused.
  if (name_length < 1 || name_length > 16) return fail("Bitte einen Namen mit 1 bis 16 Zeichen wählen.");
  const std::size_t password_length = count_characters(password);
  const auto& patterns = password_patterns();
  // abcdefg1 fails for want of a mark; abcdef1! passes with exactly 8 characters.
  if (password_length < 8 || password_length > 128 || !patterns.has_digit(password) ||
      !patterns.has_mark(password))
    return fail("Das Passwort braucht 8 bis 128 Zeichen, mindestens eine Zahl und ein Sonderzeichen.");
  if (email.size() > max_email_bytes) return fail("Bitte die E-Mail-Adresse prüfen.");

  std::string body = fmt::format(R"({{"email":{},"password":{},"displayName":{},"marketingOptIn":{}}})",
                                 json::quote(trim_white_space(email)), json::quote(password),
                                 json::quote(name), marketing_opt_in ? "true" : "false");
  HttpResponse response = TRY(post_auth_json(client, "register", std::move(body)));
  TRY(check_response_status(std::move(response)));
  return {};
}

Status request_email_link(const ApiClient& client, std::string_view email, bool forgot) {
  const std::string_view trimmed = trim_white_space(email);
  if (email.size() > max_email_bytes || trimmed.empty()) return fail("Bitte eine E-Mail-Adresse angeben.");
  HttpResponse response = TRY(post_auth_json(client, forgot ? "forgot" : "resend",
                                             fmt::format(R"({{"email":{}}})", json::quote(trimmed))));
  TRY(check_response_status(std::move(response)));
  return {};
}

Result<Player> accept_session(const ApiClient& client, std::optional<Session>& slot, Session session) {
  // A reply refused here has changed nothing yet: the slot and the stored login stay as they were.
  if (session.access_token.empty() || session.refresh_token.empty() || session.expires_at <= client.now() ||
      count_characters(session.player.display_name) > 16)
    return fail(invalid_session);

  // Storing comes first, so a session enters the slot only once its refresh token has been
  // written.
  if (auto stored = client.credentials().store(client.credential_target(), session.refresh_token); !stored) {
    // No session may stay open on the service that this launcher cannot
    // end again.
    (void)post_auth_refresh_token(client, "logout", session.refresh_token);
    slot.reset();
    (void)client.credentials().remove(client.credential_target());
    return tl::unexpected(std::move(stored).error());
  }
  Player player = session.player;
  slot = std::move(session);
  return player;
}

Result<std::string> current_access_token(const ApiClient& client, std::optional<std::string_view> rejected) {
  return client.session_slot().with([&](std::optional<Session>& slot) -> Result<std::string> {
    if (!slot) return fail(std::string(session_expired_sentence));
    // With the clock at 1000000, a token expiring at 1014999 is refreshed and one expiring at
    // 1015000 is still used.
    const bool expiring = slot->expires_at < client.now() + token_margin_ms;
    // A refused token that differs from ours means another caller has
    // refreshed already.
    const bool refused = rejected && *rejected == slot->access_token;
    if (expiring || refused) {
      // The lock is held through the refresh, so concurrent callers wait and then find the new
      // token instead of each sending the old refresh token. refresh_session takes the token by
      // value, so its copy survives a reset of the slot.
      std::optional<Player> player = TRY(refresh_session(client, slot, slot->refresh_token));
      if (!player) return fail(std::string(session_expired_sentence));
    }
    return slot->access_token;
  });
}

Result<std::optional<Player>> refresh_session(const ApiClient& client, std::optional<Session>& slot,
                                              std::string refresh_token) {
  HttpResponse response = TRY(post_auth_refresh_token(client, "refresh", refresh_token));
  // Only 401 and 403 count as the service ending the session. A failed send has already returned
  // above, and another bad status such as 503 comes back as an error from read_session_reply; both
  // keep the login.
  if (response.status() == 401 || response.status() == 403) {
    slot.reset();
    TRY(client.credentials().remove(client.credential_target()));
    return std::optional<Player>();
  }
  Session session = TRY(read_session_reply(std::move(response)));
  Player player = TRY(accept_session(client, slot, std::move(session)));
  return std::optional<Player>(std::move(player));
}

Result<std::optional<Player>> restore_session(const ApiClient& client) {
  return client.session_slot().with([&](std::optional<Session>& slot) -> Result<std::optional<Player>> {
    // A session in memory is returned without a request, even if its access token has run out;
    // current_access_token renews that when one is needed.
    if (slot) return std::optional<Player>(slot->player);
    std::optional<std::string> stored = TRY(client.credentials().read(client.credential_target()));
    if (!stored) return std::optional<Player>();
    return refresh_session(client, slot, std::move(*stored));
  });
}

bool has_stored_login(const ApiClient& client) {
  auto stored = client.credentials().read(client.credential_target());
  return stored && stored->has_value();
}

std::optional<Player> current_player(const ApiClient& client) {
  return client.session_slot().with([](const std::optional<Session>& slot) -> std::optional<Player> {
    if (!slot) return std::nullopt;
    return slot->player;
  });
}

Result<HttpResponse> send_authorised(const ApiClient& client, HttpRequest request) {
  std::string token = TRY(current_access_token(client, std::nullopt));
  request.set_bearer(token);
  std::optional<HttpResponse> response = TRY(send_request(client, request));
  if (response->status() == 401) {
    response.reset(); // the refused reply's connection is not needed
    // Passing the refused token forces a refresh only if the slot still holds it; a token that
    // another caller has obtained meanwhile is used unless it is about to expire. There is no
    // third attempt: a second 401 ends in the status check below.
    token = TRY(current_access_token(client, token));
    request.set_bearer(token);
    response = TRY(send_request(client, request));
  }
  return check_response_status(std::move(*response));
}

Result<Player> fetch_me(const ApiClient& client) {
  HttpResponse response = TRY(send_authorised(client, api_request(client, "GET", "auth/me")));
  Me me = TRY(read_json_reply(std::move(response), &parse_me));
  return client.session_slot().with([&](std::optional<Session>& slot) -> Result<Player> {
    // The lock was free during the request, so a sign-out may have emptied the slot meanwhile; the
    // player is then not put back.
    if (!slot) return fail(std::string(session_expired_sentence));
    slot->player = me.player;
    return me.player;
  });
}

Status sign_out(const ApiClient& client, bool all) {
  // Goes first because it needs the access token of the session that is taken away below. If it
  // fails, the function returns before the local cleanup.
  if (all) TRY(send_authorised(client, auth_request(client, "logout-all", "{}")));

  std::optional<Session> taken = client.session_slot().take();
  // Read before the removal: with no session in memory, this is the only copy of the token left
  // for the logout request.
  auto stored = client.credentials().read(client.credential_target());
  TRY(client.credentials().remove(client.credential_target()));
  if (all) return {};
  if (!stored) return tl::unexpected(std::move(stored).error());

  std::string token;
  // The token in memory is preferred to the stored one. With neither there is nothing to revoke,
  // and the sign-out succeeds.
  if (taken)
    token = taken->refresh_token;
  else if (stored->has_value())
    token = **stored;
  else
    return {};
  auto response = post_auth_refresh_token(client, "logout", token);
  if (!response)
    return tl::unexpected(std::move(response).error().context(
        "Lokal abgemeldet. Die Serversitzung konnte nicht widerrufen werden."));
  // The service no longer accepts the token, so the sign-out counts as done.
  if (response->status() == 401) return {};
  TRY(check_response_status(std::move(*response)));
  return {};
}

} // namespace tarnwick::api
