/*
 * Sends commands by name through dispatch_command and checks the answer text together with the
 * side effects: the stop request, the recorded window calls, the confirmation count and the number
 * of pool jobs. A call object hands the answer back through a future, so commands answered at once
 * and commands answered from a job thread are tested the same way. The fixture supplies
 * replaceable bodies for perform and news, which lets a test make them refuse or throw without a
 * network or an installation.
 */
#include "launcher/router.hpp"

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/news.hpp"
#include "launcher/perform.hpp"
#include "launcher/recording_app.hpp"

namespace tarnwick::launcher {
namespace {

using namespace std::chrono_literals;
using testing::RecordingApp;

struct Answer {
  bool resolved = false;
  std::string text; // JSON text when resolved, the rejection text otherwise
};

// Counts the answers and passes the first one through a promise to the waiting test. The mutex is
// needed because a job thread may answer while the test thread reads the count.
class FakeCall : public CommandCall {
public:
  FakeCall(std::string name, nlohmann::json args, std::optional<std::string> window = "main")
      : name_(std::move(name)), args_(std::move(args)), window_(std::move(window)) {}
  std::string_view command() const override { return name_; }
  const nlohmann::json& arguments() const override { return args_; }
  std::optional<std::string> window() const override { return window_; }
  void resolve(std::string json_text) override { answer({true, std::move(json_text)}); }
  void reject(std::string text) override { answer({false, std::move(text)}); }

  bool answered() const {
    std::lock_guard lock(mutex_);
    return count_ > 0;
  }
  int answers() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // Waits for the answer (the limit is only a safety net).
  Answer wait() {
    // If the time limit passes, this expectation fails but get() below still blocks until an
    // answer comes. get() also empties the future, so wait() can be called once per call object.
    EXPECT_EQ(future_.wait_for(20s), std::future_status::ready) << "no answer for " << name_;
    return future_.get();
  }

private:
  void answer(Answer a) {
    std::lock_guard lock(mutex_);
    // A second set_value would throw, so later answers raise the count and are otherwise dropped;
    // the test sees them through answers().
    if (count_++ == 0) promise_.set_value(std::move(a));
  }
  std::string name_;
  nlohmann::json args_;
  std::optional<std::string> window_;
  mutable std::mutex mutex_;
  int count_ = 0;
  std::promise<Answer> promise_;
  // Initialized from promise_, which therefore has to be declared before it.
  std::future<Answer> future_ = promise_.get_future();
};

// A pool of plain threads with the same boundary as the shell's.
class ThreadRunner : public JobRunner {
public:
  // A std::thread destroyed while still joinable ends the process, so the threads are joined
  // first.
  ~ThreadRunner() override {
    for (auto& t : threads_) t.join();
  }
  // The job runs on a new thread. An exception that left the thread function would terminate the
  // process, so it is caught there and reported through on_abnormal.
  void run(std::function<void()> job, std::function<void()> on_abnormal) override {
    threads_.emplace_back([job = std::move(job), on_abnormal = std::move(on_abnormal)] {
      try {
        job();
      } catch (...) {
        on_abnormal();
      }
    });
  }
  // Finished threads stay in the vector until destruction, so this is the number of jobs started
  // so far, not of those still running.
  int jobs() const { return static_cast<int>(threads_.size()); }

private:
  std::vector<std::thread> threads_;
};

// Knows just the two types these tests send; the error texts reappear after "ist ungültig:" in the
// router's answer.
ReadResult read_test_action(const nlohmann::json& value) {
  if (!value.is_object() || !value.contains("type")) return tl::unexpected<std::string>("type fehlt");
  if (value["type"] == "refresh") return Action{action::Refresh{}};
  if (value["type"] == "status") return Action{action::Status{}};
  return tl::unexpected<std::string>("unbekannter type");
}

// A value that is no string and a string that is no known code end in the same text.
tl::expected<Language, std::string> read_test_language(const nlohmann::json& value) {
  if (value.is_string())
    if (auto l = parse_language_code(value.get<std::string>())) return *l;
  return tl::unexpected<std::string>("erwartet wird \"de\" oder \"en\"");
}

struct RouterTest : ::testing::Test {
  RecordingApp app;
  Desktop desktop;
  ThreadRunner jobs;
  int confirmations = 0;
  Status confirmation_result;
  // Atomic because perform runs on a job thread while the test thread reads the count.
  std::atomic<int> perform_runs{0};
  // What the perform body does; the default mirrors the dispatcher's use of
  // the lock.
  std::function<tl::expected<std::string, std::string>(Desktop&, const Action&, Language)> perform_body =
      [](Desktop& d, const Action& a, Language l) -> tl::expected<std::string, std::string> {
    // try_lock() does not wait: without a guard the call is refused with the busy sentence. The
    // guard lives until the body returns, so the view is built under the lock.
    auto guard = d.try_lock();
    if (!guard) return tl::unexpected<std::string>(std::string(busy_sentence));
    nlohmann::json view{{"action", a.index()}, {"language", language_code(l)}};
    return view.dump();
  };
  std::function<tl::expected<std::string, std::string>(Language)> news_body =
      [](Language l) -> tl::expected<std::string, std::string> {
    return nlohmann::json::array({{{"title", language_code(l)}}}).dump();
  };

  // Each call builds a new router over the same app, desktop and jobs, so state carries over
  // between commands. The bodies capture the fixture and look up perform_body and news_body when
  // they run, which is why a test can swap them between two calls.
  CommandRouter router() {
    CommandBodies bodies;
    bodies.read_action = read_test_action;
    bodies.read_language = read_test_language;
    bodies.perform = [this](AppHandle&, Desktop& d, const Action& a, Language l) {
      ++perform_runs;
      return perform_body(d, a, l);
    };
    bodies.news = [this](Language l) { return news_body(l); };
    bodies.confirm_update_start = [this]() -> Status {
      ++confirmations;
      return confirmation_result;
    };
    return CommandRouter{app, desktop, jobs, std::move(bodies)};
  }

  // Sends one command and waits for its answer, so the body has finished before the test replaces
  // it or reads its counters.
  Answer call(std::string name, nlohmann::json args, std::optional<std::string> window = "main") {
    auto c = std::make_shared<FakeCall>(std::move(name), std::move(args), std::move(window));
    EXPECT_TRUE(dispatch_command(router(), c));
    auto a = c->wait();
    EXPECT_EQ(c->answers(), 1);
    return a;
  }
};

TEST_F(RouterTest, OnlyTheExactNamesAreHandledAndOthersTouchNothing) {
  using namespace std::string_literals;
  // Near misses by case, trailing space, missing or extra letter, empty name, NUL and newline. The
  // s suffix keeps the NUL: "news\0"s has five characters, where a plain C string would end after
  // "news".
  for (std::string name : {"Perform"s, "STOP"s, "stop "s, "rea"s, "readyy"s, ""s, "news\0"s, "perform\n"s}) {
    // The arguments would be valid for stop and news, so a name matched too loosely would set the
    // stop request or start a job.
    auto c = std::make_shared<FakeCall>(name, nlohmann::json{{"cancel", true}, {"language", "de"}});
    EXPECT_FALSE(dispatch_command(router(), c)) << name;
    EXPECT_FALSE(c->answered()) << name;
  }
  EXPECT_EQ(desktop.stop_request().load(), install::stop_none);
  EXPECT_EQ(jobs.jobs(), 0);
  EXPECT_TRUE(app.calls().empty());
  EXPECT_EQ(confirmations, 0);
}

// Seven characters are quoted whole; of ten million, 40 are kept and an ellipsis marks the cut, so
// a huge name cannot produce a huge answer.
TEST(RouterText, AnUnknownCommandNameIsQuotedOnlyByItsShortPrefix) {
  EXPECT_EQ(unknown_command_text("Perform"), "Unbekannter Befehl „Perform“.");
  EXPECT_EQ(unknown_command_text(std::string(10'000'000, 'p')),
            "Unbekannter Befehl „" + std::string(40, 'p') + "…“.");
}

// cancel=false means pause and cancel=true means cancel; the second call replaces the pause that
// the first one stored.
TEST_F(RouterTest, StopStoresPauseOrCancelAndTheLastStoreWins) {
  auto a = call("stop", {{"cancel", false}});
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.text, "null");
  EXPECT_EQ(desktop.stop_request().load(), install::stop_pause);
  EXPECT_TRUE(call("stop", {{"cancel", true}}).resolved);
  EXPECT_EQ(desktop.stop_request().load(), install::stop_cancel);
  EXPECT_EQ(jobs.jobs(), 0); // never on the pool, never waits
}

// A missing key and arguments that are null as a whole count as "fehlt". A key that is present
// with null, 1 or "true" counts as "ungültig", so nothing is converted to a boolean.
TEST_F(RouterTest, StopWithoutABooleanCancelIsRefusedAndLeavesTheRequest) {
  struct Case {
    nlohmann::json args;
    std::string text;
  };
  const Case cases[] = {
      {nlohmann::json::object(), "Befehl „stop“: das Argument „cancel“ fehlt."},
      {nlohmann::json(nullptr), "Befehl „stop“: das Argument „cancel“ fehlt."},
      {{{"cancel", "true"}},
       "Befehl „stop“: das Argument „cancel“ ist ungültig: erwartet wird true oder false"},
      {{{"cancel", 1}}, "Befehl „stop“: das Argument „cancel“ ist ungültig: erwartet wird true oder false"},
      {{{"cancel", nullptr}},
       "Befehl „stop“: das Argument „cancel“ ist ungültig: erwartet wird true oder false"},
  };
  // Starts from pause instead of the initial value, so a refused call that reset the request or
  // turned it into a cancel would show.
  desktop.stop_request().store(install::stop_pause);
  for (const auto& c : cases) {
    auto a = call("stop", c.args);
    EXPECT_FALSE(a.resolved) << c.args.dump();
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(desktop.stop_request().load(), install::stop_pause);
  }
}

TEST_F(RouterTest, ReadyShowsTheWindowThenConfirmsAndDoesBothAgainWhenCalledTwice) {
  for (int i = 1; i <= 2; ++i) {
    auto a = call("ready", nlohmann::json::object());
    EXPECT_TRUE(a.resolved);
    EXPECT_EQ(a.text, "null");
    EXPECT_EQ(confirmations, i);
    EXPECT_TRUE(app.window_visible());
  }
  // The second call shows the window again although it is already visible.
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"show", "show"}));
}

// Covers three failures: the confirmation fails after the window was shown, the window cannot be
// shown, and the call names no window. The last two must end before the confirmation.
TEST_F(RouterTest, ReadyFailuresAndNoConfirmationBeforeTheWindowIsShown) {
  confirmation_result = fail(Error::msg("Datei fehlt").context("Das Update konnte nicht bestätigt werden."));
  auto a = call("ready", nlohmann::json::object());
  EXPECT_FALSE(a.resolved);
  // The answer carries the outer context; the inner cause "Datei fehlt" does not reach the page.
  EXPECT_EQ(a.text, "Das Update konnte nicht bestätigt werden.");
  EXPECT_TRUE(app.window_visible());

  // The failed confirmation above was counted too, so the counter starts again here.
  confirmations = 0;
  RecordingApp::Setup no_window;
  no_window.window_exists = false;
  app.configure(no_window);
  a = call("ready", nlohmann::json::object());
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text, "Das Fenster konnte nicht geöffnet werden.");
  EXPECT_EQ(confirmations, 0);

  a = call("ready", nlohmann::json::object(), std::nullopt);
  EXPECT_EQ(a.text, "Befehl „ready“: das Argument „window“ fehlt.");
  EXPECT_EQ(confirmations, 0);
}

// Rows two and three have both arguments wrong or missing and still get the text about action,
// which fixes the order of reading. "EN" shows that language codes are case-sensitive.
TEST_F(RouterTest, PerformReadsActionThenLanguageAndRunsNothingOnAnArgumentError) {
  struct Case {
    nlohmann::json args;
    std::string text;
  };
  const Case cases[] = {
      {nlohmann::json::object(), "Befehl „perform“: das Argument „action“ fehlt."},
      {{{"language", "xx"}}, "Befehl „perform“: das Argument „action“ fehlt."},
      {{{"action", {{"type", "fly"}}}, {"language", "xx"}},
       "Befehl „perform“: das Argument „action“ ist ungültig: unbekannter type"},
      {{{"action", {{"type", "refresh"}}}}, "Befehl „perform“: das Argument „language“ fehlt."},
      {{{"action", {{"type", "refresh"}}}, {"language", "EN"}},
       "Befehl „perform“: das Argument „language“ ist ungültig: erwartet wird \"de\" oder \"en\""},
  };
  for (const auto& c : cases) {
    auto a = call("perform", c.args);
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.text, c.text);
  }
  EXPECT_EQ(jobs.jobs(), 0);
  EXPECT_EQ(perform_runs, 0);
}

TEST_F(RouterTest, PerformRunsOnThePoolAndAnswersWithTheViewOrTheText) {
  auto a = call("perform", {{"action", {{"type", "status"}}}, {"language", "en"}});
  EXPECT_TRUE(a.resolved);
  // 14 is the index of Status within Action, so adding or moving alternatives before it changes
  // this expected text.
  EXPECT_EQ(a.text, R"({"action":14,"language":"en"})");
  EXPECT_EQ(jobs.jobs(), 1);

  perform_body = [](Desktop&, const Action&, Language) -> tl::expected<std::string, std::string> {
    return tl::unexpected<std::string>("Die Startdaten sind unvollständig.");
  };
  a = call("perform", {{"action", {{"type", "refresh"}}}, {"language", "de"}});
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text, "Die Startdaten sind unvollständig.");
}

// The exception leaves the body while the guard is held, which poisons the desktop. From then on
// try_lock() gives no guard, so the normal body answers with the busy sentence, while news, stop
// and ready still succeed.
TEST_F(RouterTest, AJobThatThrowsInsideTheLockPoisonsEveryLaterPerformButNotTheOtherCommands) {
  auto normal = perform_body;
  perform_body = [](Desktop& d, const Action&, Language) -> tl::expected<std::string, std::string> {
    auto guard = d.try_lock();
    throw std::runtime_error("kaputt");
  };
  auto a = call("perform", {{"action", {{"type", "refresh"}}}, {"language", "de"}});
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text, "Der Vorgang wurde unterbrochen. Bitte erneut versuchen.");
  EXPECT_TRUE(desktop.poisoned());

  perform_body = normal;
  // Two rounds show that a refused perform does not clear the poisoning.
  for (int i = 0; i < 2; ++i) {
    a = call("perform", {{"action", {{"type", "refresh"}}}, {"language", "de"}});
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.text, "Bitte den aktuellen Vorgang abwarten.");
  }
  EXPECT_TRUE(call("news", {{"language", "de"}}).resolved);
  EXPECT_TRUE(call("stop", {{"cancel", true}}).resolved);
  EXPECT_TRUE(call("ready", nlohmann::json::object()).resolved);
}

TEST_F(RouterTest, NewsAnswersWithTheListTheTextOrItsOwnInterruptedSentence) {
  auto a = call("news", {{"language", "en"}});
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.text, R"([{"title":"en"}])");

  news_body = [](Language) -> tl::expected<std::string, std::string> {
    return tl::unexpected<std::string>(std::string(news_unavailable_sentence));
  };
  EXPECT_EQ(call("news", {{"language", "en"}}).text, "Neuigkeiten sind derzeit nicht erreichbar.");

  // A throwing news body gets a different sentence from a throwing perform, and it leaves the
  // desktop usable.
  news_body = [](Language) -> tl::expected<std::string, std::string> { throw std::bad_alloc(); };
  a = call("news", {{"language", "de"}});
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.text, "Die Neuigkeiten konnten nicht geladen werden.");

  a = call("news", {{"language", 7}});
  EXPECT_EQ(a.text, "Befehl „news“: das Argument „language“ ist ungültig: erwartet wird \"de\" oder \"en\"");
  EXPECT_FALSE(desktop.poisoned()); // news never touches the state
}

} // namespace
} // namespace tarnwick::launcher
