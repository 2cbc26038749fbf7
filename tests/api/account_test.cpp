/*
 * Drives the account functions (sign-in, registration, mail links, token refresh, session restore,
 * sign-out) against a test service and checks both sides: the outcome the caller gets and the
 * requests the service recorded. Each test builds its own Fixture, which ties together a client,
 * the service, a settable clock and the stored refresh token. Replies queued with script() are
 * used up in order before the service answers by itself again, so the order of calls within a test
 * matters. A second client made from the same fixture stands for a restarted launcher: it shares
 * the stored token but has no session in memory.
 */
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/account.hpp"
#include "api_fixture.hpp"
#include "support/memory_credentials.hpp"

namespace tarnwick::api {
namespace {

using namespace std::chrono_literals;
using testing::make_client;
using testing::options_for;
using testing::outcome;

// These two sentences come from the shared constants, so the tests that compare with them follow a
// change of wording. The other German sentences are spelled out below and have to be changed
// together with the text they check.
const std::string expired = std::string(session_expired_sentence);
const std::string transport = std::string(transport_sentence);

using Fixture = testing::Fixture;

// The e-mail address goes in with blanks and a tab around it and must be sent without them. The
// password has only five characters: the registration rules do not apply at sign-in, or older or
// shorter passwords would be refused before the service saw them.
TEST(PasswordSignIn, SignsInAndStoresTheRefreshToken) {
  Fixture f;
  auto player = login_with_password(f.client, "  ada@example.com \t", "pw-1!");
  ASSERT_TRUE(player) << player.error().full_text();
  EXPECT_EQ(player->display_name, "Ada");
  EXPECT_TRUE(player->entitled);
  EXPECT_EQ(current_player(f.client), *player);
  EXPECT_TRUE(has_stored_login(f.client));
  EXPECT_EQ(f.stored(), f.service->refresh_tokens("ada@example.com").at(0));

  // The body is compared as text, not as parsed JSON, so this also fixes the order of the keys and
  // that "ü" is sent as plain UTF-8 instead of an escape.
  auto sent = f.service->requests("POST", "/v1/auth/login").at(0);
  EXPECT_EQ(sent.body,
            R"({"email":"ada@example.com","password":"pw-1!","deviceName":"Tarnwick für Windows"})");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
}

TEST(PasswordSignIn, EnglishClientSendsTheEnglishDeviceName) {
  Fixture f;
  ApiClient english = f.make(Language::en);
  ASSERT_TRUE(login_with_password(english, "ada@example.com", "pw-1!"));
  auto body = nlohmann::json::parse(f.service->requests("POST", "/v1/auth/login").at(0).body);
  EXPECT_EQ(body["deviceName"], "Tarnwick for Windows");
}

// Input that breaks a length limit must be refused without a request, while input at the limit
// must reach the service and be judged there. That is why the password of 128 characters expects
// the wrong-password sentence and sent = true.
TEST(PasswordSignIn, RefusalsAndLocalChecks) {
  Fixture f;
  // Each "ä" takes two bytes in UTF-8, so 128 of them are 256 bytes. The row that is sent proves
  // that the password limit counts characters; a limit in bytes would refuse it locally.
  std::string umlauts;
  for (int i = 0; i < 128; ++i) umlauts += "ä";
  struct Case {
    const char* name;
    std::string email, password, expected;
    bool sent;
  } cases[] = {
      {"wrong password", "ada@example.com", "nope", "E-Mail-Adresse oder Passwort ist falsch.", true},
      {"e-mail of 321 bytes", std::string(321, 'e'), "pw", "Bitte die Eingaben prüfen.", false},
      {"password of 129 characters", "ada@example.com", umlauts + "a", "Bitte die Eingaben prüfen.", false},
      {"password of 128 characters", "ada@example.com", umlauts, "E-Mail-Adresse oder Passwort ist falsch.",
       true},
  };
  for (const auto& c : cases) {
    // The record is emptied for each row, so the count below is that of this row alone.
    f.service->clear_requests();
    EXPECT_EQ(outcome(login_with_password(f.client, c.email, c.password)), c.expected) << c.name;
    EXPECT_EQ(f.service->count("POST", "/v1/auth/login"), c.sent ? 1u : 0u) << c.name;
  }
  EXPECT_FALSE(has_stored_login(f.client));
  EXPECT_FALSE(current_player(f.client));
}

// A reply with status 200 is not enough for a session: its fields are checked before anything is
// kept, and a refused reply must leave neither a stored token nor a current player.
TEST(PasswordSignIn, InvalidSessionRepliesAreRefusedAndNotStored) {
  Fixture f;
  const std::string player = R"({"playerId":"p","displayName":"Ada","verified":true,"entitled":true})";
  auto reply = [&](std::string access, std::uint64_t expires, std::string name) {
    nlohmann::json p = nlohmann::json::parse(player);
    p["displayName"] = name;
    nlohmann::json s{{"accessToken", access}, {"refreshToken", "rt"}, {"expiresAt", expires}, {"player", p}};
    return test::Reply::json(200, s.dump());
  };
  const std::uint64_t later = test::test_now_ms() + 600000;
  std::string name17;
  for (int i = 0; i < 17; ++i) name17 += "Ä";
  // Three well-formed replies with one bad value each (a name of 17 characters, an empty access
  // token, an expiry equal to the present time) and then one that lacks required fields. The first
  // three give the sentence about the confirmation, the last the one about an invalid answer, so
  // the order here must match the checks below.
  f.service->script("POST", "/v1/auth/login",
                    {reply("at", later, name17), reply("", later, "Ada"), reply("at", f.clock->load(), "Ada"),
                     test::Reply::json(200, R"({"accessToken":"at"})")});
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(outcome(login_with_password(f.client, "ada@example.com", "pw-1!")),
              "Die Anmeldebestätigung ist ungültig.")
        << i;
  EXPECT_EQ(outcome(login_with_password(f.client, "ada@example.com", "pw-1!")),
            "Der Dienst hat eine ungültige Antwort geliefert.");
  EXPECT_FALSE(f.stored());
  EXPECT_FALSE(current_player(f.client));

  // 16 characters are fine.
  f.service->set_display_name("ada@example.com", name17.substr(2));
  // substr(2) cut off two bytes, which is exactly one "Ä", and left 16 characters in 32 bytes. The
  // four scripted replies are used up by now, so the service answers this sign-in itself.
  EXPECT_TRUE(login_with_password(f.client, "ada@example.com", "pw-1!"));
}

// By the time storing turns out to be impossible, the service has already opened the session. The
// client must therefore end it with a logout that carries the very token it could not keep, and
// still report the sign-in as failed.
TEST(PasswordSignIn, TokenThatCannotBeStoredIsRevoked) {
  Fixture f;
  // The credential store takes at most 2560 bytes.
  const std::string huge(3000, 'r');
  nlohmann::json s{
      {"accessToken", "at"},
      {"refreshToken", huge},
      {"expiresAt", test::test_now_ms() + 600000},
      {"player", {{"playerId", "p"}, {"displayName", "Ada"}, {"verified", true}, {"entitled", true}}}};
  f.service->script("POST", "/v1/auth/login", {test::Reply::json(200, s.dump())});
  EXPECT_EQ(outcome(login_with_password(f.client, "ada@example.com", "pw-1!")),
            "Die Anmeldebestätigung ist ungültig.");
  auto logout = f.service->requests("POST", "/v1/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(logout[0].body)["refreshToken"], huge);
  EXPECT_FALSE(current_player(f.client));
  EXPECT_FALSE(has_stored_login(f.client));
}

// A broken rule is reported locally and nothing is sent; the row with an empty name and a short
// password shows that the name is judged first. Rows that reach the service need an e-mail address
// and a display name not used before, while rows refused locally may share an address.
TEST(Registration, RulesInOrder) {
  Fixture f;
  // An emoji of this kind is four bytes in UTF-8 and two units in UTF-16. Accepting 16 of them (64
  // bytes, 32 units) and refusing 17 shows that the name limit counts code points.
  std::string emoji16;
  for (int i = 0; i < 16; ++i) emoji16 += "😀";
  const std::string name_rule = "Bitte einen Namen mit 1 bis 16 Zeichen wählen.";
  const std::string password_rule =
      "Das Passwort braucht 8 bis 128 Zeichen, mindestens eine Zahl und ein Sonderzeichen.";
  int n = 0;
  // Gives each row a fresh name (Spieler0, Spieler1 and so on), because the service refuses a name
  // that is taken, as the last row shows.
  auto name = [&n] { return "Spieler" + std::to_string(n++); };
  struct Case {
    const char* what;
    std::string email, password, display_name, expected;
  } cases[] = {
      {"letters and a digit only", "a@b.c", "abcdefgh1", name(), password_rule},
      {"plus punctuation", "a@b.c", "abcdefgh1!", name(), "ok"},
      {"plus a symbol", "b@b.c", "abcdefgh1€", name(), "ok"},
      {"non-ASCII digit", "c@b.c", "abcdefgh١+", name(), "ok"},
      {"no digit", "a@b.c", "abcdefgh!!", name(), password_rule},
      {"seven characters", "a@b.c", "abcd1!x", name(), password_rule},
      {"128 characters", "d@b.c", "1!" + std::string(126, 'a'), name(), "ok"},
      {"129 characters", "a@b.c", "1!" + std::string(127, 'a'), name(), password_rule},
      {"16 emoji", "e@b.c", "abcdefgh1!", emoji16, "ok"},
      {"17 emoji", "a@b.c", "abcdefgh1!", emoji16 + "😀", name_rule},
      {"spaces only", "a@b.c", "abcdefgh1!", " \t\u00a0 ", name_rule},
      {"empty name", "a@b.c", "abcdefgh1!", "", name_rule},
      {"name checked before password", "a@b.c", "short", "", name_rule},
      {"e-mail of 321 bytes", std::string(321, 'e'), "abcdefgh1!", name(),
       "Bitte die E-Mail-Adresse prüfen."},
      {"name taken", "f@b.c", "abcdefgh1!", "Ada", "display_name_taken"},
  };
  for (const auto& c : cases) {
    f.service->clear_requests();
    EXPECT_EQ(outcome(register_account(f.client, c.email, c.password, c.display_name, false)), c.expected)
        << c.what;
    // Whether a request is expected follows from the sentence: the three local rules send none.
    // "display_name_taken" is the service's own answer, so that row counts as sent.
    const bool local = c.expected == name_rule || c.expected == password_rule ||
                       c.expected == "Bitte die E-Mail-Adresse prüfen.";
    EXPECT_EQ(f.service->count("POST", "/v1/auth/register"), local ? 0u : 1u) << c.what;
  }
}

// Trimming covers more than ASCII blanks: the name starts with an ideographic space (U+3000) and
// ends with a line break, and both must be gone from the body and from the account.
TEST(Registration, SendsTrimmedValuesInOrder) {
  Fixture f;
  ASSERT_TRUE(register_account(f.client, " neu@example.com ", "abcdefgh1!", "\u3000 Neu \n", true));
  EXPECT_EQ(
      f.service->requests("POST", "/v1/auth/register").at(0).body,
      R"({"email":"neu@example.com","password":"abcdefgh1!","displayName":"Neu","marketingOptIn":true})");
  auto account = f.service->account("neu@example.com");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->display_name, "Neu");
  EXPECT_TRUE(account->marketing_opt_in);
}

// The flag picks the request: true asks for the forgotten-password mail, false for the
// confirmation mail to be sent again.
TEST(MailLinks, ForgotAndResend) {
  Fixture f;
  ASSERT_TRUE(request_email_link(f.client, " ada@example.com ", true));
  ASSERT_TRUE(request_email_link(f.client, "ada@example.com", false));
  EXPECT_EQ(f.service->requests("POST", "/v1/auth/forgot").at(0).body, R"({"email":"ada@example.com"})");
  EXPECT_EQ(f.service->count("POST", "/v1/auth/resend"), 1u);
  for (const std::string& bad : {std::string(" \t "), std::string(), std::string(321, 'e')})
    EXPECT_EQ(outcome(request_email_link(f.client, bad, true)), "Bitte eine E-Mail-Adresse angeben.");
  // Still the one request from the first call above: the three bad addresses were refused locally.
  EXPECT_EQ(f.service->count("POST", "/v1/auth/forgot"), 1u);
  f.service->script("POST", "/v1/auth/resend", {test::Reply::status_only(429)});
  EXPECT_EQ(outcome(request_email_link(f.client, "ada@example.com", false)),
            "Zu viele Versuche. Bitte gleich noch einmal probieren.");
}

// A token is renewed when less than 15 seconds of its life remain. With exactly 15000 ms left it
// is still handed out without a request; one millisecond later, with 14999 ms left, it is
// refreshed.
TEST(AccessToken, RefreshedOnlyInsideTheMargin) {
  Fixture f;
  f.sign_in();
  const std::uint64_t expires = f.expires_at();
  auto first = current_access_token(f.client, std::nullopt);
  ASSERT_TRUE(first);

  f.clock->store(expires - 15000);
  EXPECT_EQ(current_access_token(f.client, std::nullopt).value(), *first);
  EXPECT_EQ(f.service->count("POST", "/v1/auth/refresh"), 0u);

  f.clock->store(expires - 14999);
  auto second = current_access_token(f.client, std::nullopt);
  ASSERT_TRUE(second) << second.error().full_text();
  EXPECT_NE(*second, *first);
  EXPECT_EQ(f.service->count("POST", "/v1/auth/refresh"), 1u);
  // The rotated refresh token replaced the stored one.
  EXPECT_EQ(f.stored(), f.service->refresh_tokens("ada@example.com").at(0));
}

// The second argument is the token the service has just refused. If it is not the current one,
// another caller has already refreshed, and the current token is returned without a request; only
// a refusal of the current token leads to a refresh.
TEST(AccessToken, RejectedTokenRefreshesOnlyWhenItIsTheCurrentOne) {
  Fixture f;
  f.sign_in();
  auto token = *current_access_token(f.client, std::nullopt);
  EXPECT_EQ(current_access_token(f.client, std::string_view("an-older-token")).value(), token);
  EXPECT_EQ(f.service->count("POST", "/v1/auth/refresh"), 0u);
  auto fresh = current_access_token(f.client, std::string_view(token));
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, token);
  EXPECT_EQ(f.service->count("POST", "/v1/auth/refresh"), 1u);
}

TEST(AccessToken, OneExpiryCausesOneRefreshAcrossThreads) {
  Fixture f;
  // A session that the service issued, handed out as expiring in 20 s.
  auto issued = f.service->issue_session("ada@example.com");
  // With 20 s left the token is outside the 15 s margin at sign-in. Moving the clock to soon -
  // 14000 leaves 14 s, so all four threads find it due for renewal. The tokens are ones the
  // service issued, because it has to accept the refresh token.
  const std::uint64_t soon = f.clock->load() + 20000;
  nlohmann::json reply{
      {"accessToken", issued.access_token},
      {"refreshToken", issued.refresh_token},
      {"expiresAt", soon},
      {"player", {{"playerId", "p"}, {"displayName", "Ada"}, {"verified", true}, {"entitled", true}}}};
  f.service->script("POST", "/v1/auth/login", {test::Reply::json(200, reply.dump())});
  f.sign_in();
  f.clock->store(soon - 14000);

  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      auto token = current_access_token(f.client, std::nullopt);
      if (token && *token != issued.access_token) ++ok;
    });
  // Joining first makes the count final and keeps the fixture alive while the threads still use
  // it.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
  EXPECT_EQ(f.service->count("POST", "/v1/auth/refresh"), 1u);
}

// All threads report the same refused token. The first one in refreshes; the others then find that
// their token is no longer the current one and take the new one, even if they start late.
TEST(AccessToken, OneRejectionCausesOneRefreshAcrossThreads) {
  Fixture f;
  f.sign_in();
  const std::string refused = *current_access_token(f.client, std::nullopt);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      auto token = current_access_token(f.client, std::string_view(refused));
      if (token && *token != refused) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
  EXPECT_EQ(f.service->count("POST", "/v1/auth/refresh"), 1u);
}

TEST(AccessToken, SignedOutHasNoToken) {
  Fixture f;
  EXPECT_EQ(outcome(current_access_token(f.client, std::nullopt)), expired);
  EXPECT_EQ(outcome(fetch_me(f.client)), expired);
  EXPECT_EQ(f.service->requests().size(), 0u);
}

// The tokens are expired on the service only, so by its own clock the client still thinks its
// token is good and learns otherwise from the 401.
TEST(Authorised, OneRefreshAndOneRetryAfter401) {
  Fixture f;
  f.sign_in();
  f.service->set_entitled("ada@example.com", false);
  f.service->expire_access_tokens();
  auto me = fetch_me(f.client);
  ASSERT_TRUE(me) << me.error().full_text();
  EXPECT_FALSE(me->entitled);
  // The player kept in the session must show the lost entitlement too, not only the returned copy.
  EXPECT_FALSE(current_player(f.client)->entitled);
  EXPECT_EQ(f.service->count("POST", "/v1/auth/refresh"), 1u);
  auto calls = f.service->requests("GET", "/v1/auth/me");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].header("Authorization"), calls[1].header("Authorization"));
  EXPECT_TRUE(calls[1].header("Authorization").starts_with("Bearer at-"));
}

// The retry happens once. A second 401 ends the call instead of starting another refresh, which
// could otherwise go on without end.
TEST(Authorised, SecondRejectionEndsWithTheSessionSentence) {
  Fixture f;
  f.sign_in();
  f.service->script("GET", "/v1/auth/me", {test::Reply::status_only(401), test::Reply::status_only(401)});
  EXPECT_EQ(outcome(fetch_me(f.client)), expired);
  EXPECT_EQ(f.service->count("POST", "/v1/auth/refresh"), 1u);
  EXPECT_EQ(f.service->count("GET", "/v1/auth/me"), 2u);
  // The session itself is still there.
  EXPECT_TRUE(current_player(f.client));
}

TEST(Restore, FromTheStoredToken) {
  Fixture f;
  f.sign_in();
  ApiClient restarted = f.make(Language::de);
  EXPECT_FALSE(current_player(restarted));
  EXPECT_TRUE(has_stored_login(restarted));
  auto player = restore_session(restarted);
  ASSERT_TRUE(player) << player.error().full_text();
  // Two layers: the result says that restoring worked, the optional inside says whether anyone is
  // signed in.
  ASSERT_TRUE(*player);
  EXPECT_EQ((*player)->display_name, "Ada");
  EXPECT_EQ(f.service->count("POST", "/v1/auth/refresh"), 1u);
  // A session in memory needs no request.
  EXPECT_TRUE(restore_session(restarted));
  EXPECT_EQ(f.service->count("POST", "/v1/auth/refresh"), 1u);
}

TEST(Restore, NothingStoredMeansSignedOut) {
  Fixture f;
  auto player = restore_session(f.client);
  ASSERT_TRUE(player);
  EXPECT_FALSE(*player);
  EXPECT_EQ(f.service->requests().size(), 0u);
}

// A refusal with 401 or 403 means the stored token is of no more use. It is deleted, and the call
// succeeds with an empty player rather than an error.
TEST(Restore, RefreshRefusedSignsOutAndForgetsTheToken) {
  for (int status : {401, 403}) {
    Fixture f;
    f.sign_in();
    ApiClient restarted = f.make(Language::de);
    f.service->script("POST", "/v1/auth/refresh", {test::Reply::status_only(status)});
    auto player = restore_session(restarted);
    ASSERT_TRUE(player) << status << ": " << player.error().full_text();
    EXPECT_FALSE(*player) << status;
    EXPECT_FALSE(has_stored_login(restarted)) << status;
  }
}

// An outage says nothing about the token, so it must survive for a later attempt. The first
// restore uses up the 503, the second both cut connections.
TEST(Restore, RefreshFailureKeepsTheStoredToken) {
  Fixture f;
  f.sign_in();
  ApiClient restarted = f.make(Language::de);
  // libcurl sends once more on a fresh connection when a reused one turns
  // out dead before any reply, so the cut comes twice.
  f.service->script(
      "POST", "/v1/auth/refresh",
      {test::Reply::status_only(503), test::Reply::cut_connection(), test::Reply::cut_connection()});
  EXPECT_EQ(outcome(restore_session(restarted)),
            "Tarnwick ist vorübergehend nicht verfügbar. Bitte versuche es gleich noch einmal.");
  EXPECT_EQ(outcome(restore_session(restarted)), transport);
  EXPECT_TRUE(has_stored_login(restarted));
}

TEST(SignOut, RevokesTheSessionAndForgetsEverything) {
  Fixture f;
  f.sign_in();
  // Copied before signing out, since the store no longer holds it afterwards.
  const std::string token = *f.stored();
  ASSERT_TRUE(sign_out(f.client, false));
  EXPECT_EQ(nlohmann::json::parse(f.service->requests("POST", "/v1/auth/logout").at(0).body)["refreshToken"],
            token);
  EXPECT_EQ(f.service->session_count("ada@example.com"), 0u);
  EXPECT_FALSE(current_player(f.client));
  EXPECT_FALSE(has_stored_login(f.client));
}

TEST(SignOut, StoredTokenAloneIsRevokedToo) {
  Fixture f;
  f.sign_in();
  ApiClient restarted = f.make(Language::de);
  ASSERT_TRUE(sign_out(restarted, false));
  EXPECT_EQ(f.service->session_count("ada@example.com"), 0u);
  // 401 for an unknown token counts as done; with nothing at all there is
  // nothing to send.
  f.service->clear_requests();
  ASSERT_TRUE(sign_out(restarted, false));
  EXPECT_EQ(f.service->count("POST", "/v1/auth/logout"), 0u);
}

// Destroying the service makes the next request fail in transport. Signing out this device still
// takes effect locally; the error's outer sentence says so, and the transport failure stays inside
// it as the cause.
TEST(SignOut, WithoutNetworkSignsOutLocally) {
  Fixture f;
  f.sign_in();
  f.service.reset();
  auto r = sign_out(f.client, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "Lokal abgemeldet. Die Serversitzung konnte nicht widerrufen werden.");
  EXPECT_TRUE(r.error().has_message(transport));
  EXPECT_FALSE(current_player(f.client));
  EXPECT_FALSE(has_stored_login(f.client));
}

// Unlike the sign-out of one device, a failure here changes nothing locally, so the player stays
// signed in and can try again.
TEST(SignOut, AllDevicesWithoutNetworkKeepsThePlayerSignedIn) {
  Fixture f;
  f.sign_in();
  f.service.reset();
  EXPECT_EQ(outcome(sign_out(f.client, true)), transport);
  EXPECT_TRUE(current_player(f.client));
  EXPECT_TRUE(has_stored_login(f.client));
}

TEST(SignOut, AllDevicesEndsEverySession) {
  Fixture f;
  f.sign_in();
  f.service->issue_session("ada@example.com");
  ASSERT_EQ(f.service->session_count("ada@example.com"), 2u);
  ASSERT_TRUE(sign_out(f.client, true));
  EXPECT_EQ(f.service->session_count("ada@example.com"), 0u);
  // logout-all covers this client's own session as well, so no separate logout may follow.
  EXPECT_EQ(f.service->count("POST", "/v1/auth/logout"), 0u);
  EXPECT_EQ(f.service->requests("POST", "/v1/auth/logout-all").at(0).body, "{}");
  EXPECT_FALSE(current_player(f.client));
  EXPECT_FALSE(has_stored_login(f.client));
}

TEST(CredentialStoreSeam, GivenStoreHoldsTheTokenAndAFailingOneEndsTheServiceSession) {
  Fixture f;
  auto memory = std::make_shared<test::MemoryCredentialStore>();
  auto o = options_for(*f.service);
  platform::Seams seams = platform::system_seams();
  seams.credentials = memory;
  ApiClient client = make_client(*f.service, o, Language::de, f.config, seams);
  ASSERT_TRUE(login_with_password(client, "ada@example.com", "pw-1!"));
  EXPECT_EQ(memory->entry(client.credential_target()), f.service->refresh_tokens("ada@example.com").at(0));
  EXPECT_EQ(f.stored(), std::nullopt) << "the system store stays untouched";

  ApiClient restarted = make_client(*f.service, o, Language::de, f.config, seams);
  auto restored = restore_session(restarted);
  ASSERT_TRUE(restored && *restored) << outcome(restored);
  EXPECT_EQ((*restored)->display_name, "Ada");

  // From here on storing fails. The sign-in is accepted by the service but must fail for the
  // caller, leave no player and end the new session; the earlier steps sent no logout, so the
  // count of one belongs to this attempt.
  memory->set_unavailable(true);
  ApiClient unlucky = make_client(*f.service, o, Language::de, f.config, seams);
  EXPECT_EQ(outcome(login_with_password(unlucky, "ada@example.com", "pw-1!")),
            "Windows konnte die Anmeldung nicht sicher speichern.");
  EXPECT_EQ(current_player(unlucky), std::nullopt);
  EXPECT_EQ(f.service->count("POST", "/v1/auth/logout"), 1u) << "the session it could not keep is ended";
}

} // namespace
} // namespace tarnwick::api
