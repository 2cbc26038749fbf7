// The view record and the progress and game-exited events as the page
// reads them: compact JSON, fixed key order, null where nothing is known.

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/recording_app.hpp"
#include "launcher/view.hpp"

namespace tarnwick::launcher {
namespace {

// The base for most rows below: it sets just the four texts and leaves the other fields at their
// defaults, so the expected JSON also pins those defaults.
LauncherView signed_out_offline() {
  LauncherView view;
  view.environment = "prod";
  view.channel = "alpha";
  view.launcher_version = "0.0.5";
  view.directory = "/home/ada/.local/share/Tarnwick/prod-alpha-windows-x64/Tarnwick";
  return view;
}

// Fills the optional fields and moves the flags off their defaults, so a key that is dropped,
// renamed or written from the wrong field changes the text.
TEST(LauncherViewJson, EveryKeyInItsPlace) {
  LauncherView full;
  // The quotes and the trailing backslash have to be escaped, while the umlauts stay as plain
  // UTF-8. The two flags differ, so swapping verified and entitled would show.
  full.player = api::Player{"3f1c", "Ada \"die Erste\" Ünal\\", true, false};
  full.saved_login = true;
  full.environment = "dev";
  full.channel = "internal";
  full.launcher_version = "0.0.5";
  full.public_test = true;
  full.online = true;
  full.maintenance = true;
  full.steam = true;
  full.game_running = true;
  full.game_window = store::GameWindowMode::minimize;
  full.game_ready = true;
  full.directory = "D:\\Spiele\\Tarnwick\n";
  // The largest 64-bit unsigned value, 2^64 - 1: a signed type would turn it negative and a double
  // would round it.
  full.free = 18446744073709551615ull;
  full.installed = "1.0.0";
  full.target = "1.1.0";
  full.component = store::Component::game;
  full.download = 123456789;
  full.space = 9876543210;
  full.paused = true;
  full.automatic = true;
  full.exit_for_update = true;
  full.message = "Du bist abgemeldet.";
  full.error = "Eine Datei fehlt. Bitte die Installation reparieren.";
  EXPECT_EQ(
      serialize_launcher_view(full),
      R"({"player":{"playerId":"3f1c","displayName":"Ada \"die Erste\" Ünal\\","verified":true,)"
      R"("entitled":false},"savedLogin":true,"environment":"dev","channel":"internal",)"
      R"("launcherVersion":"0.0.5","publicTest":true,"online":true,"maintenance":true,"steam":true,)"
      R"("gameRunning":true,"gameWindow":"minimize","gameReady":true,"directory":"D:\\Spiele\\Tarnwick\n",)"
      R"("free":18446744073709551615,"installed":"1.0.0","target":"1.1.0","component":"game",)"
      R"("download":123456789,"space":9876543210,"paused":true,"automatic":true,"exitForUpdate":true,)"
      R"("message":"Du bist abgemeldet.","error":"Eine Datei fehlt. Bitte die Installation reparieren."})");
}

// Compares whole texts for four states. Unknown values such as player, installed, target,
// component and error are null, but an absent message is an empty string and unknown sizes are 0.
TEST(LauncherViewJson, StatesThePageRenders) {
  struct Row {
    const char* name;
    LauncherView view;
    const char* json;
  };
  LauncherView failed = signed_out_offline();
  failed.error = "Keine Verbindung zu Tarnwick. Bitte versuche es gleich noch einmal.";
  LauncherView planned = signed_out_offline();
  planned.player = api::Player{"p1", "Ada", true, true};
  planned.online = true;
  planned.target = "0.0.6";
  planned.component = store::Component::launcher;
  planned.download = 4096;
  // The sum is 34158528, the "space" value expected in the last two rows.
  planned.space = 4096 + 600000 + 33554432;
  planned.free = 1000000000;
  planned.automatic = true;
  // Copied after planned is complete, so the player, the sizes and the online flag carry over and
  // just the differences are set below.
  LauncherView paused = planned;
  paused.component = store::Component::game;
  paused.target = "1.0.1";
  paused.installed = "1.0.0";
  paused.automatic = false;
  paused.paused = true;
  paused.game_window = store::GameWindowMode::open;
  const std::vector<Row> rows = {
      {"signed out and offline", signed_out_offline(),
       R"({"player":null,"savedLogin":false,"environment":"prod","channel":"alpha","launcherVersion":"0.0.5",)"
       R"("publicTest":false,"online":false,"maintenance":false,"steam":false,"gameRunning":false,)"
       R"("gameWindow":"tray","gameReady":false,)"
       R"("directory":"/home/ada/.local/share/Tarnwick/prod-alpha-windows-x64/Tarnwick","free":0,)"
       R"("installed":null,"target":null,"component":null,"download":0,"space":0,"paused":false,)"
       R"("automatic":false,"exitForUpdate":false,"message":"","error":null})"},
      {"failed action", failed,
       R"({"player":null,"savedLogin":false,"environment":"prod","channel":"alpha","launcherVersion":"0.0.5",)"
       R"("publicTest":false,"online":false,"maintenance":false,"steam":false,"gameRunning":false,)"
       R"("gameWindow":"tray","gameReady":false,)"
       R"("directory":"/home/ada/.local/share/Tarnwick/prod-alpha-windows-x64/Tarnwick","free":0,)"
       R"("installed":null,"target":null,"component":null,"download":0,"space":0,"paused":false,)"
       R"("automatic":false,"exitForUpdate":false,"message":"",)"
       R"("error":"Keine Verbindung zu Tarnwick. Bitte versuche es gleich noch einmal."})"},
      {"launcher plan", planned,
       R"({"player":{"playerId":"p1","displayName":"Ada","verified":true,"entitled":true},)"
       R"("savedLogin":false,"environment":"prod","channel":"alpha","launcherVersion":"0.0.5",)"
       R"("publicTest":false,"online":true,"maintenance":false,"steam":false,"gameRunning":false,)"
       R"("gameWindow":"tray","gameReady":false,)"
       R"("directory":"/home/ada/.local/share/Tarnwick/prod-alpha-windows-x64/Tarnwick","free":1000000000,)"
       R"("installed":null,"target":"0.0.6","component":"launcher","download":4096,"space":34158528,)"
       R"("paused":false,"automatic":true,"exitForUpdate":false,"message":"","error":null})"},
      {"paused download", paused,
       R"({"player":{"playerId":"p1","displayName":"Ada","verified":true,"entitled":true},)"
       R"("savedLogin":false,"environment":"prod","channel":"alpha","launcherVersion":"0.0.5",)"
       R"("publicTest":false,"online":true,"maintenance":false,"steam":false,"gameRunning":false,)"
       R"("gameWindow":"open","gameReady":false,)"
       R"("directory":"/home/ada/.local/share/Tarnwick/prod-alpha-windows-x64/Tarnwick","free":1000000000,)"
       R"("installed":"1.0.0","target":"1.0.1","component":"game","download":4096,"space":34158528,)"
       R"("paused":true,"automatic":false,"exitForUpdate":false,"message":"","error":null})"},
  };
  // The 24 keys in the order in which the page gets them; a new view field needs a place here and
  // in each expected text.
  const std::vector<std::string> keys = {
      "player",    "savedLogin",  "environment", "channel",       "launcherVersion", "publicTest",
      "online",    "maintenance", "steam",       "gameRunning",   "gameWindow",      "gameReady",
      "directory", "free",        "installed",   "target",        "component",       "download",
      "space",     "paused",      "automatic",   "exitForUpdate", "message",         "error"};
  for (const Row& row : rows) {
    // Adds the row's name to a failure message, since the rows share the same expectations.
    SCOPED_TRACE(row.name);
    const std::string text = serialize_launcher_view(row.view);
    EXPECT_EQ(text, row.json);
    std::vector<std::string> seen;
    // ordered_json keeps the keys as they stand in the text; the plain json type would sort them
    // by name and hide a wrong order.
    const auto parsed = nlohmann::ordered_json::parse(text);
    for (const auto& item : parsed.items()) seen.push_back(item.key());
    EXPECT_EQ(seen, keys);
  }
}

// The library's dump() throws on invalid UTF-8 by default, so one odd folder name could otherwise
// cost the page its whole view.
TEST(LauncherViewJson, TextThatIsNoUtf8IsReplacedNotThrown) {
  LauncherView view = signed_out_offline();
  // The byte 0xFF cannot occur in valid UTF-8. It comes out as EF BF BD, the encoding of the
  // replacement character U+FFFD, and the text before it is kept.
  view.directory = "/home/ada/Spiele\xff";
  const std::string text = serialize_launcher_view(view);
  EXPECT_NE(text.find("\"directory\":\"/home/ada/Spiele\xEF\xBF\xBD\""), std::string::npos) << text;
}

// Without a player the result is the JSON word null, not an empty string, so it can be put into a
// larger object as it is.
TEST(LauncherViewJson, PlayerField) {
  EXPECT_EQ(serialize_player_field(std::nullopt), "null");
  EXPECT_EQ(serialize_player_field(api::Player{"id", "Bo", false, true}),
            R"({"playerId":"id","displayName":"Bo","verified":false,"entitled":true})");
}

// The values follow the order component, phase, done, total, bytes per second. The total is again
// the largest 64-bit unsigned value, which has to survive without rounding.
TEST(ProgressEvent, PayloadKeysInOrder) {
  EXPECT_EQ(serialize_progress({store::Component::launcher, "download", 5, 18446744073709551615ull, 77}),
            R"({"component":"launcher","phase":"download","done":5,"total":18446744073709551615,)"
            R"("bytesPerSecond":77})");
}

// An application handle whose emitter throws, like a page that went away
// in the middle of a call.
class ThrowingApp : public testing::RecordingApp {
public:
  // Unlike fail_emit, which returns an error, this leaves emit() by an exception; the callers have
  // to cope with both.
  Status emit(std::string_view, std::string) override { throw std::runtime_error("gone"); }
};

// First many threads share one callback, then an emitter refuses and last an emitter throws.
// Progress is a side message, so neither failure may reach the code that reports it.
TEST(ProgressEvent, EmitsFromManyThreadsAndDropsFailures) {
  testing::RecordingApp app;
  const install::ProgressCallback progress = progress_callback(app);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&progress, t] {
      // t is captured by value because the loop goes on changing it while the threads start; the
      // shared callback is captured by reference and outlives them.
      for (std::uint64_t i = 0; i < 50; ++i)
        progress({store::Component::game, "download", i, 50, static_cast<std::uint64_t>(t)});
    });
  // The threads must have ended before the events are counted, or the number would depend on
  // timing.
  for (auto& thread : threads) thread.join();
  const auto events = app.events_named("progress");
  // 4 threads with 50 calls make 200 events, so none may be lost or merged. The order is not
  // checked, since the threads interleave freely.
  ASSERT_EQ(events.size(), 200u);
  for (const auto& event : events) EXPECT_EQ(nlohmann::json::parse(event.payload).size(), 5u);

  testing::RecordingApp refusing;
  // configure() replaces the whole setup, so the fields that should keep their defaults are
  // spelled out as well.
  refusing.configure({.window_exists = true,
                      .default_icon = true,
                      .fail_emit = true,
                      .fail_tray = false,
                      .chosen_folder = std::nullopt});
  progress_callback(refusing)({store::Component::game, "verify", 1, 2, 0});
  emit_game_exited(refusing);
  // The refusals have to pass without an exception, and a refused emit stores nothing.
  EXPECT_TRUE(refusing.events().empty());

  ThrowingApp throwing;
  // An exception leaving this callback would break off the work that reports its progress.
  EXPECT_NO_THROW(progress_callback(throwing)({store::Component::game, "verify", 1, 2, 0}));
  EXPECT_NO_THROW(emit_game_exited(throwing));
}

// The event has no data, but its payload is still valid JSON: the four letters null, not an empty
// text.
TEST(GameExitedEvent, CarriesNull) {
  testing::RecordingApp app;
  emit_game_exited(app);
  const auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "game-exited");
  EXPECT_EQ(events[0].payload, "null");
}

} // namespace
} // namespace tarnwick::launcher
