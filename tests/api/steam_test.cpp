#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "api/steam.hpp"
#include "api_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::api {
namespace {

using namespace std::chrono_literals;
using testing::outcome;

const std::string bad_address = "Ungültige Steam-Anmeldeadresse.";
const std::string restart = "Bitte die Steam-Anmeldung erneut starten.";
const std::string incomplete = "Bitte den vollständigen Code eingeben.";

TEST(SteamAddress, Checks) {
  const std::string origin = "https://steamcommunity.com";
  ASSERT_EQ(origin.size(), 26u);
  struct Case {
    const char* address;
    bool ok;
  } cases[] = {
      {"https://steamcommunity.com/openid/login", true},
      {"https://steamcommunity.com/openid/login?openid.mode=checkid_setup&openid.ns=x", true},
      {"https://steamcommunity.com:443/openid/login?a=1", true},
      {"HTTPS://SteamCommunity.com/openid/login", true},
      {"https://steamcommunity.com/openid/login/", false},
      {"https://steamcommunity.com/openid/Login", false},
      {"https://steamcommunity.com/openid/login?a=1#top", false},
      {"https://steamcommunity.com/openid/login#", false},
      {"https://user@steamcommunity.com/openid/login", false},
      {"https://user:secret@steamcommunity.com/openid/login", false},
      {"https://:secret@steamcommunity.com/openid/login", false},
      {"https://steamcommunity.com:8443/openid/login", false},
      {"http://steamcommunity.com/openid/login", false},
      {"https://steamcommunity.com.evil.example/openid/login", false},
      {"https://evil.example/openid/login?next=https://steamcommunity.com", false},
      {"https://steamcommunity.com\\@evil.example/openid/login", false},
      {" https://steamcommunity.com/openid/login", false},
      {"https://steamcommunity.com/openid/login\t", false},
      {"https://steamcommunity.com/openid/%6Cogin", false},
      {"/openid/login", false},
      {"steamcommunity.com/openid/login", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = check_steam_login_address(c.address, origin, 1000, 2000);
    EXPECT_EQ(r.has_value(), c.ok) << c.address;
    if (!r) {
      EXPECT_EQ(r.error().outermost(), bad_address) << c.address;
    }
  }
  EXPECT_FALSE(check_steam_login_address("https://steamcommunity.com/openid/login", origin, 2000, 2000));
  EXPECT_TRUE(check_steam_login_address("https://steamcommunity.com/openid/login", origin, 1999, 2000));
}

struct Steam : ::testing::Test, testing::Fixture {
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<bool> browser_fails = std::make_shared<bool>(false);
  ApiClient steam = make_steam();

  Steam() { service->set_steam_account("ada@example.com"); }

  ApiClient make_steam() {
    auto o = testing::options_for(*service);
    o.steam_openid_origin = "https://steamcommunity.com";
    platform::Seams s = seams();
    s.open_browser = [opened = opened, fails = browser_fails](std::string_view address) -> Status {
      if (*fails) return fail("Der Standardbrowser konnte nicht geöffnet werden.");
      opened->emplace_back(address);
      return {};
    };
    return testing::make_client(*service, o, Language::de, config, s);
  }
  ~Steam() { (void)platform::delete_stored_login(steam.credential_target()); }
};

TEST_F(Steam, StartOpensTheBrowserAndTheCodeSignsIn) {
  ASSERT_TRUE(start_steam_login(steam));
  ASSERT_EQ(opened->size(), 1u);
  EXPECT_TRUE(opened->at(0).starts_with("https://steamcommunity.com/openid/login?"));
  auto start_body =
      nlohmann::json::parse(service->requests("POST", "/v1/auth/steam/openid/start").at(0).body);
  EXPECT_EQ(start_body["client"], "launcher");
  EXPECT_EQ(start_body["challenge"].get<std::string>().size(), 64u);

  // The player copies the code with some white space around it.
  auto player = exchange_steam_code(steam, "  " + service->last_steam_code() + "\n");
  ASSERT_TRUE(player) << player.error().full_text();
  EXPECT_EQ(player->display_name, "Ada");
  EXPECT_EQ(current_player(steam), *player);
  EXPECT_TRUE(has_stored_login(steam));

  auto exchange =
      nlohmann::json::parse(service->requests("POST", "/v1/auth/steam/openid/exchange").at(0).body);
  const std::string verifier = exchange["verifier"];
  EXPECT_EQ(verifier.size(), 64u);
  EXPECT_EQ(verifier.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(test::test_sha256_hex(verifier), start_body["challenge"]);
  EXPECT_EQ(exchange["flowId"], service->last_steam_flow());
  // The keys go out in their fixed order.
  EXPECT_TRUE(
      service->requests("POST", "/v1/auth/steam/openid/exchange").at(0).body.starts_with(R"({"flowId":)"));
}

TEST_F(Steam, RefusedAddressLeavesNoFlow) {
  service->set_steam_login_url("https://steamcommunity.com/openid/login#frag");
  EXPECT_EQ(outcome(start_steam_login(steam)), bad_address);
  EXPECT_TRUE(opened->empty());
  EXPECT_EQ(outcome(exchange_steam_code(steam, std::string(32, 'a'))), restart);
  EXPECT_EQ(service->count("POST", "/v1/auth/steam/openid/exchange"), 0u);
}

TEST_F(Steam, ExpiredStartIsRefused) {
  service->script("POST", "/v1/auth/steam/openid/start",
                  {test::Reply::json(200, nlohmann::json{{"flowId", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                                                         {"url", "https://steamcommunity.com/openid/login"},
                                                         {"expiresAt", clock->load()}}
                                              .dump())});
  EXPECT_EQ(outcome(start_steam_login(steam)), bad_address);
  EXPECT_TRUE(opened->empty());
}

TEST_F(Steam, FlowIdMustBeAUuid) {
  service->script("POST", "/v1/auth/steam/openid/start",
                  {test::Reply::json(200, nlohmann::json{{"flowId", "flow-1"},
                                                         {"url", "https://steamcommunity.com/openid/login"},
                                                         {"expiresAt", clock->load() + 60000}}
                                              .dump())});
  EXPECT_EQ(outcome(start_steam_login(steam)), "Der Dienst hat eine ungültige Antwort geliefert.");
  EXPECT_TRUE(opened->empty());
}

TEST_F(Steam, BrowserFailureLeavesNoFlow) {
  *browser_fails = true;
  EXPECT_EQ(outcome(start_steam_login(steam)), "Der Standardbrowser konnte nicht geöffnet werden.");
  EXPECT_EQ(outcome(exchange_steam_code(steam, std::string(32, 'a'))), restart);
}

TEST_F(Steam, MalformedCodesAreRefusedBeforeSendingAndKeepTheFlow) {
  ASSERT_TRUE(start_steam_login(steam));
  const std::string code = service->last_steam_code();
  for (const std::string& bad : {code.substr(1), code + "A", "G" + code.substr(1),
                                 code.substr(0, 16) + " " + code.substr(17), std::string()})
    EXPECT_EQ(outcome(exchange_steam_code(steam, bad)), incomplete) << bad;
  EXPECT_EQ(service->count("POST", "/v1/auth/steam/openid/exchange"), 0u);
  // Lower case is fine too.
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(exchange_steam_code(steam, lower));
}

TEST_F(Steam, FailedExchangeConsumesTheFlow) {
  ASSERT_TRUE(start_steam_login(steam));
  const std::string code = service->last_steam_code();
  EXPECT_EQ(outcome(exchange_steam_code(steam, std::string(32, '0'))), "Der Code ist ungültig.");
  EXPECT_EQ(outcome(exchange_steam_code(steam, code)), restart);
  EXPECT_EQ(service->count("POST", "/v1/auth/steam/openid/exchange"), 1u);
  EXPECT_FALSE(current_player(steam));
}

TEST_F(Steam, ExpiredFlowIsRemoved) {
  ASSERT_TRUE(start_steam_login(steam));
  const std::string code = service->last_steam_code();
  clock->store(clock->load() + 10 * 60 * 1000 + 1000);
  EXPECT_EQ(outcome(exchange_steam_code(steam, code)), "Der Code ist abgelaufen. Bitte Steam erneut öffnen.");
  EXPECT_EQ(outcome(exchange_steam_code(steam, code)), restart);
  EXPECT_EQ(service->count("POST", "/v1/auth/steam/openid/exchange"), 0u);
}

TEST_F(Steam, NewStartReplacesTheOlderFlow) {
  ASSERT_TRUE(start_steam_login(steam));
  ASSERT_TRUE(start_steam_login(steam));
  EXPECT_EQ(opened->size(), 2u);
  auto player = exchange_steam_code(steam, service->last_steam_code());
  ASSERT_TRUE(player) << player.error().full_text();
}

TEST_F(Steam, FailedNewStartDropsTheOlderFlow) {
  const std::pair<const char*, std::function<void()>> failures[] = {
      {"browser", [&] { *browser_fails = true; }},
      {"refused address",
       [&] { service->set_steam_login_url("https://steamcommunity.com/openid/login#frag"); }},
  };
  for (const auto& [what, make_next_start_fail] : failures) {
    SCOPED_TRACE(what);
    *browser_fails = false;
    service->set_steam_login_url(std::nullopt);
    ASSERT_TRUE(start_steam_login(steam));
    const std::string older_code = service->last_steam_code();
    make_next_start_fail();
    EXPECT_FALSE(start_steam_login(steam));
    EXPECT_EQ(outcome(exchange_steam_code(steam, older_code)), restart);
  }
  EXPECT_EQ(service->count("POST", "/v1/auth/steam/openid/exchange"), 0u);
  EXPECT_FALSE(current_player(steam));
}

TEST_F(Steam, WithoutNetworkTheExchangeIsATransportFailure) {
  ASSERT_TRUE(start_steam_login(steam));
  const std::string code = service->last_steam_code();
  service.reset();
  EXPECT_EQ(outcome(exchange_steam_code(steam, code)), std::string(transport_sentence));
}

TEST(SteamBrowser, TheDefaultBrowserGetsTheAddress) {
  test::TempFolder folder;
  const auto script = folder / "browser";
  const auto record = folder / "opened";
  test::write_file(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".part'\nmv '" +
                               record.string() + ".part' '" + record.string() + "'\n");
  ::chmod(script.c_str(), 0755);
  test::ScopedEnv browser("BROWSER", script.string());
  test::ScopedEnv display("DISPLAY", nullptr);
  test::ScopedEnv session("XDG_CURRENT_DESKTOP", nullptr);

  test::TestService service;
  service.set_steam_account("x@example.com");
  auto o = testing::options_for(service);
  o.steam_openid_origin = "https://steamcommunity.com";
  ApiClient client = testing::make_client(service, o);
  ASSERT_TRUE(start_steam_login(client));
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(record));
  EXPECT_TRUE(test::read_file(record).starts_with("https://steamcommunity.com/openid/login?"));
}

} // namespace
} // namespace tarnwick::api
