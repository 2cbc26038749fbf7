// The news command's work against the HTTPS test service: the filtered
// list, its JSON for the page, and the one failure sentence.

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/launcher_world.hpp"
#include "launcher/news.hpp"

namespace tarnwick::launcher {
namespace {

using testing::LauncherWorld;

// Comparing plain title lists lets one EXPECT_EQ check the number, choice and order of the items
// at once, and a mismatch prints both lists in full.
std::vector<std::string> titles(const std::vector<api::News>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.title);
  return out;
}

TEST(NewsCommand, TwelveItemsGiveTheFirstEight) {
  LauncherWorld world;
  std::vector<test::NewsItem> items;
  // The times rise with i, so the last item is the newest. Expecting Titel 0 to Titel 7 therefore
  // pins the service's own order: sorting by newest would put Titel 11 first.
  for (int i = 0; i < 12; ++i) items.push_back({"Titel " + std::to_string(i), "Text", 1767225600000.0 + i});
  world.service().set_news(items);

  auto news = load_news(Language::de, world.options());
  ASSERT_TRUE(news) << news.error().full_text();
  EXPECT_EQ(titles(*news), (std::vector<std::string>{"Titel 0", "Titel 1", "Titel 2", "Titel 3", "Titel 4",
                                                     "Titel 5", "Titel 6", "Titel 7"}));
}

TEST(NewsCommand, UnusableItemsAreSkippedAndTheLimitsKept) {
  LauncherWorld world;
  // Each limit is tried from both sides: 257 against 256 characters for the title, 8193 against
  // 8192 for the body. The refused items come first, so the two kept ones must move up to index 0
  // and 1.
  world.service().set_news({{"   ", "blank title", 1},
                            {std::string(257, 't'), "long title", 2},
                            {"long body", std::string(8193, 'b'), 3},
                            {std::string(256, 't'), "title at the limit", 4},
                            {"body at the limit", std::string(8192, 'b'), 5}});

  auto news = fetch_news_task(Language::de, world.options());
  ASSERT_TRUE(news) << news.error();
  // ASSERT rather than EXPECT, because the lines below index the list and a shorter one would be
  // read out of range.
  ASSERT_EQ(news->size(), 2u);
  EXPECT_EQ((*news)[0].title, std::string(256, 't'));
  EXPECT_EQ((*news)[1].body, std::string(8192, 'b'));
}

TEST(NewsCommand, AnEmptyListIsAnEmptyArray) {
  LauncherWorld world;
  world.service().set_news({});
  auto reply = news_reply(Language::de, world.options());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "[]");
}

TEST(NewsCommand, TheReplyForThePage) {
  LauncherWorld world;
  // The service writes whole numbers without a fraction.
  world.service().script("GET", "/v1/news",
                         {test::Reply::json(200, R"({"news":[{"title":"Patch \"1.1\"","body":"Neu: ü",)"
                                                 R"("publishedAt":1767225600000},)"
                                                 R"({"title":"B","body":"","publishedAt":0.25}]})")});
  auto reply = news_reply(Language::en, world.options());
  ASSERT_TRUE(reply) << reply.error();
  // The whole number 1767225600000 gains ".0" because times are handled as double, while 0.25
  // stays as it is. Quotes are escaped again, the umlaut stays plain UTF-8, and an empty body is
  // no reason to skip an item.
  EXPECT_EQ(*reply, R"([{"title":"Patch \"1.1\"","body":"Neu: ü","publishedAt":1767225600000.0},)"
                    R"({"title":"B","body":"","publishedAt":0.25}])");
  EXPECT_EQ(nlohmann::json::parse(*reply)[0]["publishedAt"].get<double>(), 1767225600000.0);

  // A fresh signed-out client in the page's language, even beside a stored login.
  world.store_login(testing::ada_email);
  ASSERT_TRUE(news_reply(Language::en, world.options()));
  const auto requests = world.service().requests("GET", "/v1/news");
  // One request comes from the scripted reply above and one from the call after the login was
  // stored, so the loop checks both states.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("Accept-Language"), "en");
    EXPECT_FALSE(request.has_header("Authorization"));
  }
}

TEST(NewsCommand, EveryFailureIsOneGermanSentence) {
  LauncherWorld world;
  // The four faults are a server error, a broken connection, valid JSON with the wrong type under
  // "news", and a body of 70002 bytes that ends in an object without "news".
  const std::vector<test::Reply> faults = {test::Reply::status_only(500), test::Reply::cut_connection(),
                                           test::Reply::json(200, R"({"news":"none"})"),
                                           test::Reply::json(200, std::string(70000, ' ') + "{}")};
  for (const test::Reply& fault : faults) {
    world.service().script("GET", "/v1/news", {fault});
    for (Language language : {Language::de, Language::en}) {
      SCOPED_TRACE(language_code(language));
      auto news = fetch_news_task(language, world.options());
      ASSERT_FALSE(news);
      // The sentence is the same in the English round: the language changes the request, not this
      // error.
      EXPECT_EQ(news.error(), "Neuigkeiten sind derzeit nicht erreichbar.");
      // Each script call queues one reply, and the German round uses it up, so it is queued again
      // for the English round. Nothing is queued after the English round, which keeps a leftover
      // out of the next fault's turn.
      if (language == Language::de) world.service().script("GET", "/v1/news", {fault});
    }
  }

  // A configuration that cannot be built fails the same way.
  LauncherOptions broken = world.options();
  // The loader's own reason, "kein Build", must not reach the page; only the common sentence may.
  broken.load_config = []() -> Result<config::BuildConfig> { return fail("kein Build"); };
  auto reply = news_reply(Language::en, broken);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Neuigkeiten sind derzeit nicht erreichbar.");
}

TEST(NewsNumber, ShortestFormThatReadsBack) {
  // Plain notation holds up to 9999999999999998.0, and 1e16 is the first row with an exponent. The
  // literal 9007199254740993 is 2^53 + 1, which no double can hold, so it is already ...992 before
  // the call. The last two rows are the smallest and largest positive doubles.
  const std::vector<std::pair<double, const char*>> rows = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {1767225600000.0, "1767225600000.0"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.2345e20, "1.2345e20"},
      {-3e30, "-3e30"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {123456.789, "123456.789"},
      {0.001, "0.001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& [value, text] : rows) {
    SCOPED_TRACE(text);
    const std::string written = json_number_text(value);
    EXPECT_EQ(written, text);
    EXPECT_EQ(std::strtod(written.c_str(), nullptr), value);
    // -0.0 and 0.0 compare equal, so the check above would accept a lost minus sign; signbit tells
    // them apart.
    EXPECT_EQ(std::signbit(std::strtod(written.c_str(), nullptr)), std::signbit(value));
  }
  // JSON has no infinity and no NaN, so null stands in and the text stays parseable.
  EXPECT_EQ(json_number_text(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(json_number_text(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(json_number_text(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(serialize_news({{"t", "b", std::numeric_limits<double>::quiet_NaN()}}),
            R"([{"title":"t","body":"b","publishedAt":null}])");
}

} // namespace
} // namespace tarnwick::launcher
