#pragma once

// Sign-in with a Steam account in two steps: the service starts an OpenID
// flow whose sign-in address is checked and opened in the browser; the
// one-time code the player brings back is exchanged for a session. A random
// verifier that only the launcher knows ties the two steps together.

#include <cstdint>
#include <string_view>

#include "api/client.hpp"
#include "api/records.hpp"

namespace tarnwick::api {

Status start_steam_login(const ApiClient& client);
Result<Player> exchange_steam_code(const ApiClient& client, std::string_view code);

// The sign-in address must be absolute, have exactly the given origin, no
// user name or password, the path /openid/login, no fragment, and `now`
// must be before `expires_at`.
Status check_steam_login_address(std::string_view address, std::string_view origin, std::uint64_t now,
                                 std::uint64_t expires_at);

} // namespace tarnwick::api
