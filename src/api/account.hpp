#pragma once

// The player's session: password sign-in, registration, mail links, the
// silent sign-in from the stored refresh token, token refresh with one
// retry after a refused token, the account refresh and both sign-outs.
// The refresh token is kept in the client's credential store under its
// credential target; nothing else of the session outlives the process.

#include <optional>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "api/records.hpp"

namespace tarnwick::api {

// POST {api}/v1/auth/<name> with a JSON body; the reply is not checked.
Result<HttpResponse> post_auth_json(const ApiClient& client, std::string_view name, std::string body);
// The same with the body {"refreshToken": token}.
Result<HttpResponse> post_auth_refresh_token(const ApiClient& client, std::string_view name,
                                             std::string_view refresh_token);

Result<Player> login_with_password(const ApiClient& client, std::string_view email,
                                   std::string_view password);
Status register_account(const ApiClient& client, std::string_view email, std::string_view password,
                        std::string_view display_name, bool marketing_opt_in);
// POST auth/forgot when `forgot` is set, else auth/resend.
Status request_email_link(const ApiClient& client, std::string_view email, bool forgot);

// Checks a session reply, stores its refresh token and puts it into the
// slot. Call inside the client's `session_slot().with`.
Result<Player> accept_session(const ApiClient& client, std::optional<Session>& slot, Session session);

// The access token to send, refreshed first when it expires within 15 s or
// when `rejected` is the token the service just refused.
Result<std::string> current_access_token(const ApiClient& client, std::optional<std::string_view> rejected);

// Exchanges the refresh token for a new session; none means the service
// ended the session (the stored login is deleted). Call inside the client's
// `session_slot().with`.
Result<std::optional<Player>> refresh_session(const ApiClient& client, std::optional<Session>& slot,
                                              std::string refresh_token);

// The session in memory, else a refresh with the stored token; none means
// signed out.
Result<std::optional<Player>> restore_session(const ApiClient& client);

// Whether the credential store holds a refresh token (false when it cannot
// be read).
bool has_stored_login(const ApiClient& client);

std::optional<Player> current_player(const ApiClient& client);

// GET auth/me; replaces the session's player with the reply's.
Result<Player> fetch_me(const ApiClient& client);

// Ends the session here and on the service; `all` ends every session of
// the account first.
Status sign_out(const ApiClient& client, bool all);

// Sends with the current access token; after a 401 once more with a
// refreshed token; then the status check.
Result<HttpResponse> send_authorised(const ApiClient& client, HttpRequest request);

} // namespace tarnwick::api
