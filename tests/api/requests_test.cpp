#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/requests.hpp"
#include "api_fixture.hpp"
#include "support/release_builder.hpp"

namespace tarnwick::api {
namespace {

using namespace std::chrono_literals;
using testing::Fixture;
using testing::outcome;

const std::string transport = std::string(transport_sentence);
const std::string not_released =
    "Die nächste Version ist noch nicht freigegeben. Bitte später erneut prüfen.";
const std::string download_down =
    "Der Download ist vorübergehend nicht verfügbar. Bitte gleich erneut prüfen.";
const std::string ticket_sentence = "Die Startfreigabe ist abgelaufen. Bitte erneut starten.";
const std::string refusal = "Die Anfrage wurde abgelehnt. Bitte Anmeldung und Spielberechtigung prüfen.";

std::vector<std::chrono::milliseconds> ms(std::initializer_list<int> values) {
  std::vector<std::chrono::milliseconds> out;
  for (int v : values) out.emplace_back(v);
  return out;
}

TEST(Bootstrap, FetchedVerifiedWithItsSignedBytes) {
  Fixture f;
  auto key = test_support::make_key_pair("dev-bootstrap-1");
  auto release_key = test_support::make_key_pair("dev-release-1");
  f.config.bootstrap_keys = test_support::key_table(key);
  f.config.release_keys = test_support::key_table(release_key);
  f.config.signer_pins = {std::string(64, 'a')};
  ApiClient client = f.make(Language::de);
  const auto& c = f.config;
  nlohmann::ordered_json payload{{"apiUrl", config::api_base_url(c)},
                                 {"webUrl", config::web_base_url(c)},
                                 {"gameUrl", config::game_base_url(c)},
                                 {"downloadUrl", config::download_base_url(c)},
                                 {"environment", c.environment},
                                 {"maintenance", true},
                                 {"expiresAt", f.clock->load() + 60000},
                                 {"minLauncher", "0.0.5"},
                                 {"minBuild", 7},
                                 {"protocol", 3},
                                 {"rules", 4},
                                 {"steamOpenId", true}};
  const std::string signed_bytes = test_support::sign_envelope(payload.dump(), key);
  f.service->set_bootstrap(signed_bytes);

  auto fetched = fetch_bootstrap(client);
  ASSERT_TRUE(fetched) << fetched.error().full_text();
  EXPECT_EQ(fetched->bytes, signed_bytes);
  EXPECT_TRUE(fetched->bootstrap.maintenance);
  EXPECT_TRUE(fetched->bootstrap.steam_open_id);
  EXPECT_EQ(fetched->bootstrap.min_build, 7u);
  EXPECT_EQ(f.service->requests("GET", "/v1/bootstrap").at(0).header("Accept-Language"), "de");

  // The client's clock decides the expiry.
  f.clock->store(f.clock->load() + 60000);
  EXPECT_EQ(outcome(fetch_bootstrap(client)), "Die Startdaten sind abgelaufen. Bitte die Uhrzeit prüfen.");

  auto stranger = test_support::make_key_pair("dev-bootstrap-1");
  f.service->set_bootstrap(test_support::sign_envelope(payload.dump(), stranger));
  EXPECT_EQ(outcome(fetch_bootstrap(client)),
            "Die Signatur der Startdaten ist ungültig. Bitte das Setup aktualisieren.");
  f.service->set_bootstrap(std::string(65537, ' '));
  EXPECT_EQ(outcome(fetch_bootstrap(client)), std::string(too_large_sentence));
  f.service->script("GET", "/v1/bootstrap", {test::Reply::status_only(503)});
  EXPECT_EQ(outcome(fetch_bootstrap(client)),
            "Tarnwick ist vorübergehend nicht verfügbar. Bitte versuche es gleich noch einmal.");
}

TEST(News, FilterKeepsTheFirstEightGoodItemsUnchanged) {
  std::vector<News> items;
  for (int i = 1; i <= 20; ++i) items.push_back({"Titel " + std::to_string(i), "Text", 1.7e12 + i});
  items[2].title = " \u3000\t";
  auto kept = filter_news(items);
  ASSERT_EQ(kept.size(), 8u);
  std::vector<int> numbers;
  for (const auto& n : kept) numbers.push_back(std::stoi(n.title.substr(6)));
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 4, 5, 6, 7, 8, 9}));

  struct Case {
    const char* what;
    News item;
    bool kept;
  } cases[] = {
      {"empty title", {"", "b", 1}, false},
      {"title of 256 bytes", {std::string(256, 't'), "b", 1}, true},
      {"title of 257 bytes", {std::string(257, 't'), "b", 1}, false},
      {"white space counts for the length", {" " + std::string(255, 't') + " ", "b", 1}, false},
      {"body of 8192 bytes", {"t", std::string(8192, 'b'), 1}, true},
      {"body of 8193 bytes", {"t", std::string(8193, 'b'), 1}, false},
      {"empty body", {"t", "", 1}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(filter_news({c.item}).size(), c.kept ? 1u : 0u) << c.what;
  // A kept title keeps its white space.
  EXPECT_EQ(filter_news({{"  Neu  ", "b", 1}}).at(0).title, "  Neu  ");
}

TEST(News, FetchedSignedOutWithTheLanguage) {
  Fixture f;
  f.service->set_news(
      {{"Patch 1.2", "Neue Karte.", 1735689600000.5}, {"", "leer", 1}, {"Wartung", "Heute.", 2}});
  ApiClient english = f.make(Language::en);
  auto news = fetch_news(english);
  ASSERT_TRUE(news) << news.error().full_text();
  ASSERT_EQ(news->size(), 2u);
  EXPECT_EQ((*news)[0], (News{"Patch 1.2", "Neue Karte.", 1735689600000.5}));
  auto seen = f.service->requests("GET", "/v1/news").at(0);
  EXPECT_EQ(seen.header("Accept-Language"), "en");
  EXPECT_FALSE(seen.has_header("Authorization"));
}

TEST(News, RepliesThatAreNotAList) {
  Fixture f;
  f.service->script("GET", "/v1/news",
                    {test::Reply::json(200, R"({"news":[{"title":"a","body":"b","publishedAt":"heute"}]})"),
                     test::Reply::json(200, R"({"items":[]})"), test::Reply::status_only(503)});
  EXPECT_EQ(outcome(fetch_news(f.client)), "Der Dienst hat eine ungültige Antwort geliefert.");
  EXPECT_EQ(outcome(fetch_news(f.client)), "Der Dienst hat eine ungültige Antwort geliefert.");
  EXPECT_EQ(outcome(fetch_news(f.client)),
            "Tarnwick ist vorübergehend nicht verfügbar. Bitte versuche es gleich noch einmal.");
}

TEST(News, HasItsOwnShorterTimeout) {
  Fixture f;
  auto o = testing::options_for(*f.service);
  o.news_timeout = 300ms;
  ApiClient client = testing::make_client(*f.service, o);
  f.service->script("GET", "/v1/news", {test::Reply::delayed(3s)});
  EXPECT_EQ(outcome(fetch_news(client)), transport);
}

TEST(Ticket, IssuedForTheSignedInPlayer) {
  Fixture f;
  f.sign_in();
  auto ticket = request_launch_ticket(f.client);
  ASSERT_TRUE(ticket) << ticket.error().full_text();
  EXPECT_EQ(f.service->tickets(), std::vector<std::string>{ticket->ticket});
  auto seen = f.service->requests("POST", "/v1/auth/launch").at(0);
  EXPECT_EQ(seen.body, "{}");
  EXPECT_TRUE(seen.header("Authorization").starts_with("Bearer at-"));
}

TEST(Ticket, Checks) {
  Fixture f;
  f.sign_in();
  const std::uint64_t now = f.clock->load();
  auto reply = [](std::string ticket, std::uint64_t expires) {
    return test::Reply::json(200, nlohmann::json{{"ticket", ticket}, {"expiresAt", expires}}.dump());
  };
  struct Case {
    const char* what;
    test::Reply reply;
    std::string expected;
  } cases[] = {
      {"expired", reply("t", now - 1), ticket_sentence},
      {"expires now", reply("t", now), ticket_sentence},
      {"empty ticket", reply("", now + 60000), ticket_sentence},
      {"1025 bytes", reply(std::string(1025, 't'), now + 60000), ticket_sentence},
      {"1024 bytes", reply(std::string(1024, 't'), now + 60000), "ok"},
      {"not entitled", test::Reply::message(403, "not_entitled", ""), refusal},
  };
  for (auto& c : cases) {
    f.service->script("POST", "/v1/auth/launch", {c.reply});
    EXPECT_EQ(outcome(request_launch_ticket(f.client)), c.expected) << c.what;
  }
}

TEST(Ticket, RetriesOnceAfterARefusedToken) {
  Fixture f;
  f.sign_in();
  f.service->expire_access_tokens();
  EXPECT_TRUE(request_launch_ticket(f.client));
  EXPECT_EQ(f.service->count("POST", "/v1/auth/launch"), 2u);
  EXPECT_EQ(f.service->count("POST", "/v1/auth/refresh"), 1u);
}

struct Downloads : Fixture {
  std::string release_bytes = R"({"keyId":"k","payload":"p","signature":"s"})";
  std::string block_bytes = std::string(5000, 'z');
  release::Block block{std::string(64, 'a'), 9000, 5000};

  Downloads() {
    sign_in();
    service->set_release(config.channel, "game", release_bytes);
    service->add_blocks({{block.hash, block_bytes}});
    service->clear_requests();
  }
  std::string block_path() const { return "/v1/blocks/" + block.hash; }
};

TEST(Download, ReleaseAndBlockAddresses) {
  Downloads d;
  auto envelope = fetch_release_envelope(d.client, release::Component::game);
  ASSERT_TRUE(envelope) << envelope.error().full_text();
  EXPECT_EQ(*envelope, d.release_bytes);
  auto block = fetch_block(d.client, d.block);
  ASSERT_TRUE(block) << block.error().full_text();
  EXPECT_EQ(*block, d.block_bytes);

  auto seen = d.service->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/v1/releases/" + d.config.channel + "/game");
  EXPECT_EQ(seen[1].path, d.block_path());
  for (const auto& r : seen) {
    EXPECT_FALSE(r.has_header("Accept-Language"));
    EXPECT_TRUE(r.header("Authorization").starts_with("Bearer at-"));
  }
}

TEST(Download, MissingReleaseAndMissingBlock) {
  Downloads d;
  EXPECT_EQ(outcome(fetch_release_envelope(d.client, release::Component::launcher)), not_released);
  release::Block missing{std::string(64, 'b'), 1, 1};
  EXPECT_EQ(outcome(fetch_block(d.client, missing)), refusal);
  d.service->script("GET", "/v1/blocks/*", {test::Reply::message(404, "not_found", "Block fehlt.")});
  EXPECT_EQ(outcome(fetch_block(d.client, missing)), "Block fehlt.");
  EXPECT_TRUE(d.pauses().empty());
}

TEST(Download, RetriesWithGrowingPauses) {
  Downloads d;
  d.service->script("GET", d.block_path(), {test::Reply::status_only(503), test::Reply::status_only(502)});
  EXPECT_TRUE(fetch_block(d.client, d.block));
  EXPECT_EQ(d.pauses(), ms({450, 900}));
  EXPECT_EQ(d.service->count("GET", d.block_path()), 3u);
}

TEST(Download, GivesUpAfterTwoRetries) {
  Downloads d;
  d.service->script(
      "GET", d.block_path(),
      {test::Reply::status_only(503), test::Reply::status_only(504), test::Reply::status_only(503)});
  EXPECT_EQ(outcome(fetch_block(d.client, d.block)), download_down);
  EXPECT_EQ(d.pauses(), ms({450, 900}));
  EXPECT_EQ(d.service->count("GET", d.block_path()), 3u);
}

TEST(Download, OtherServerErrorsAreNotRetried) {
  Downloads d;
  d.service->script("GET", "/v1/releases/*", {test::Reply::status_only(500)});
  EXPECT_EQ(outcome(fetch_release_envelope(d.client, release::Component::game)), download_down);
  EXPECT_TRUE(d.pauses().empty());
  d.service->script("GET", d.block_path(), {test::Reply::status_only(429)});
  EXPECT_EQ(outcome(fetch_block(d.client, d.block)),
            "Zu viele Versuche. Bitte gleich noch einmal probieren.");
  EXPECT_EQ(d.service->requests().size(), 2u);
}

TEST(Download, TimeoutsAreRetriedCutConnectionsAreNot) {
  Downloads d;
  auto o = testing::options_for(*d.service);
  o.request_timeout = 300ms;
  o.sleep = [&d](std::chrono::milliseconds p) {
    std::lock_guard lock(*d.sleeps_mutex);
    d.sleeps->push_back(p);
  };
  ApiClient client = testing::make_client(*d.service, o, Language::de, d.config, d.seams());
  ASSERT_TRUE(restore_session(client));

  d.service->script("GET", d.block_path(), {test::Reply::delayed(2s)});
  EXPECT_TRUE(fetch_block(client, d.block));
  EXPECT_EQ(d.pauses(), ms({450}));

  // A connection that ends without a reply is a send failure of its own.
  d.service->script("GET", d.block_path(), {test::Reply::cut_connection(), test::Reply::cut_connection()});
  EXPECT_EQ(outcome(fetch_block(client, d.block)), transport);
  EXPECT_EQ(d.pauses(), ms({450}));
}

TEST(Download, SlowBodiesFinishWhileTheyMoveAndEndWhenTheyStall) {
  Downloads d;
  auto o = testing::options_for(*d.service);
  o.request_timeout = 300ms; // far below the time the paced bodies take
  o.news_timeout = 300ms;
  o.low_speed_time = 1s;
  ApiClient client = testing::make_client(*d.service, o, Language::de, d.config);
  ASSERT_TRUE(restore_session(client));

  // About 5 kB/s for a second: slow, but above the low-speed limit.
  d.service->script("GET", d.block_path(), {test::Reply::paced(d.block_bytes, 500, 100ms)});
  auto block = fetch_block(client, d.block);
  ASSERT_TRUE(block) << block.error().full_text();
  EXPECT_EQ(*block, d.block_bytes);
  d.service->script("GET", "/v1/releases/*", {test::Reply::paced(d.release_bytes, 10, 100ms)});
  auto envelope = fetch_release_envelope(client, release::Component::game);
  ASSERT_TRUE(envelope) << envelope.error().full_text();
  EXPECT_EQ(*envelope, d.release_bytes);

  // Headers, then nothing: the low-speed limit ends it.
  auto stalled = test::Reply::json(200, d.block_bytes);
  stalled.body_delay = 4s;
  d.service->script("GET", d.block_path(), {stalled});
  EXPECT_EQ(outcome(fetch_block(client, d.block)), transport);

  // Other requests keep their whole-request limit.
  d.service->script("GET", "/v1/news", {test::Reply::paced("[]" + std::string(500, ' '), 50, 100ms)});
  EXPECT_EQ(outcome(fetch_news(client)), transport);
}

TEST(Download, RefusedTokenIsRefreshedWithoutCountingAsARetry) {
  Downloads d;
  d.service->script(
      "GET", d.block_path(),
      {test::Reply::status_only(401), test::Reply::status_only(503), test::Reply::status_only(503)});
  EXPECT_TRUE(fetch_block(d.client, d.block));
  EXPECT_EQ(d.pauses(), ms({450, 900}));
  EXPECT_EQ(d.service->count("POST", "/v1/auth/refresh"), 1u);
  EXPECT_EQ(d.service->count("GET", d.block_path()), 4u);

  d.service->script("GET", d.block_path(), {test::Reply::status_only(401), test::Reply::status_only(401)});
  EXPECT_EQ(outcome(fetch_block(d.client, d.block)), std::string(session_expired_sentence));
}

TEST(Download, BodyLimits) {
  Downloads d;
  release::Block exact = d.block;
  release::Block short_by_one = d.block;
  short_by_one.compressed_size = d.block_bytes.size() - 1;
  EXPECT_EQ(outcome(fetch_block(d.client, exact)), "ok");
  EXPECT_EQ(outcome(fetch_block(d.client, short_by_one)), std::string(too_large_sentence));

  d.service->set_release(d.config.channel, "launcher", std::string(release::max_envelope_bytes + 1, 'r'));
  EXPECT_EQ(outcome(fetch_release_envelope(d.client, release::Component::launcher)),
            std::string(too_large_sentence));
  d.service->set_release(d.config.channel, "launcher", std::string(release::max_envelope_bytes, 'r'));
  EXPECT_EQ(outcome(fetch_release_envelope(d.client, release::Component::launcher)), "ok");
}

TEST(Download, ParallelThreadsShareOneRefresh) {
  Downloads d;
  d.service->expire_access_tokens();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k)
        if (fetch_block(d.client, d.block)) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 20);
  EXPECT_EQ(d.service->count("POST", "/v1/auth/refresh"), 1u);
}

TEST(Download, SignedOutCannotDownload) {
  Fixture f;
  release::Block b{std::string(64, 'a'), 1, 1};
  EXPECT_EQ(outcome(fetch_block(f.client, b)), std::string(session_expired_sentence));
  EXPECT_TRUE(f.service->requests().empty());
}

TEST(Download, StreamedBlockKeepsTheRequestRetriesLimitsAndErrors) {
  Downloads d;
  std::string body;
  std::vector<std::string> seen;
  const std::function<void(std::string_view)> arrived = [&](std::string_view so_far) {
    seen.emplace_back(so_far);
  };
  std::atomic<int> waits{0};
  const std::function<void()> waiting = [&] { waits.fetch_add(1); };

  // The body comes in pieces; each call sees all of it so far.
  d.service->script("GET", d.block_path(),
                    {test::Reply::paced(d.block_bytes, d.block_bytes.size() / 3 + 1, 20ms)});
  ASSERT_TRUE(fetch_block_into(d.client, d.block, body, arrived, waiting));
  EXPECT_EQ(body, d.block_bytes);
  ASSERT_GE(seen.size(), 2u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(d.block_bytes.starts_with(seen[i])) << i;
    if (i > 0) {
      EXPECT_GT(seen[i].size(), seen[i - 1].size());
    }
  }
  EXPECT_EQ(seen.back(), d.block_bytes);
  EXPECT_GT(waits.load(), 0);

  // The buffer is reused: no new allocation for the next block.
  const char* buffer = body.data();
  ASSERT_TRUE(fetch_block_into(d.client, d.block, body, arrived, {}));
  EXPECT_EQ(body.data(), buffer);
  EXPECT_EQ(body, d.block_bytes);

  // The same retries as fetch_block, with the hook called before each pause.
  waits = 0;
  d.service->script("GET", d.block_path(), {test::Reply::status_only(503), test::Reply::status_only(502)});
  ASSERT_TRUE(fetch_block_into(d.client, d.block, body, arrived, waiting));
  EXPECT_EQ(d.pauses(), ms({450, 900}));
  EXPECT_GE(waits.load(), 2);

  // The same errors, and never more than the limit handed on.
  release::Block missing{std::string(64, 'b'), 1, 1};
  EXPECT_EQ(outcome(fetch_block_into(d.client, missing, body, arrived, waiting)), refusal);
  release::Block short_by_one = d.block;
  short_by_one.compressed_size = d.block_bytes.size() - 1;
  seen.clear();
  EXPECT_EQ(outcome(fetch_block_into(d.client, short_by_one, body, arrived, waiting)),
            std::string(too_large_sentence));
  for (const auto& so_far : seen) EXPECT_LE(so_far.size(), short_by_one.compressed_size);
  d.service->script("GET", d.block_path(), {test::Reply::status_only(500)});
  EXPECT_EQ(outcome(fetch_block_into(d.client, d.block, body, arrived, waiting)), download_down);
}

} // namespace
} // namespace tarnwick::api
