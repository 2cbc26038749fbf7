// The launcher application as a process: start-up, single instance, exit
// codes, driven through the test build's automation socket.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/display.hpp"

namespace tarnwick::shell {
namespace {

namespace fs = std::filesystem;
using testing::wait_until;

// One launcher process and its automation connection.
class Launcher {
public:
  Launcher(const fs::path& folder, const std::string& app_id, std::vector<std::string> args = {},
           std::vector<std::pair<std::string, std::string>> env = {},
           const char* program = TARNWICK_TEST_LAUNCHER)
      : socket_(folder / ("automation-" + std::to_string(count_++))) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_PIPE);
    g_subprocess_launcher_setenv(launcher, "TARNWICK_AUTOMATION_SOCKET", socket_.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "TARNWICK_TEST_APP_ID", app_id.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "TARNWICK_TEST_CONFIRM_LOG", (folder / "confirm.log").c_str(),
                                 TRUE);
    for (const auto& [name, value] : env) {
      if (value.empty())
        g_subprocess_launcher_unsetenv(launcher, name.c_str());
      else
        g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
    }
    std::vector<const char*> argv{program};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (process_ == nullptr) ADD_FAILURE() << error->message;
    g_subprocess_wait_async(
        process_, nullptr, [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; },
        &ended_);
  }
  ~Launcher() {
    if (connection_ != nullptr) g_object_unref(connection_);
    if (!ended_) g_subprocess_force_exit(process_);
    wait_until([&] { return ended_; });
    g_object_unref(process_);
  }

  bool wait_for_end() {
    return wait_until([&] { return ended_; });
  }
  bool ended() const { return ended_; }
  int exit_status() const { return g_subprocess_get_exit_status(process_); }
  std::string error_output() {
    GInputStream* err = g_subprocess_get_stderr_pipe(process_);
    std::string out;
    char buffer[4096];
    gssize n;
    while ((n = g_input_stream_read(err, buffer, sizeof buffer, nullptr, nullptr)) > 0) out.append(buffer, n);
    return out;
  }

  // One request; the answer's object.
  nlohmann::json request(const nlohmann::json& message) {
    if (connection_ == nullptr && !connect()) return {{"ok", false}, {"error", "no connection"}};
    const std::string line = message.dump() + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection_));
    if (!g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr)) return nullptr;
    std::string answer;
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection_));
    char c;
    while (g_input_stream_read(in, &c, 1, nullptr, nullptr) == 1 && c != '\n') answer += c;
    return nlohmann::json::parse(answer, nullptr, false);
  }
  nlohmann::json state() { return request({{"op", "state"}})["value"]; }
  // Calls through the page's script API: {"ok":..., "value"|"error":...}.
  nlohmann::json page_call(const std::string& expression) {
    return request(
        {{"op", "eval"},
         {"script", "try { return { ok: true, value: await (" + expression +
                        ") ?? null }; } catch (e) { return { ok: false, error: String(e) }; }"}})["value"];
  }

private:
  bool connect() {
    if (!wait_until([&] { return ended_ || fs::exists(socket_); })) return false;
    if (ended_) return false;
    GSocketClient* client = g_socket_client_new();
    GSocketAddress* address = g_unix_socket_address_new(socket_.c_str());
    connection_ = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    g_object_unref(address);
    g_object_unref(client);
    return connection_ != nullptr;
  }
  static inline int count_ = 0;
  fs::path socket_;
  GSubprocess* process_ = nullptr;
  GSocketConnection* connection_ = nullptr;
  bool ended_ = false;
};

// Holds the application's name on the session bus as a running launcher
// does, and leaves the bus when a start's call `leave_on` arrives, without
// answering it. With `refuse` it stays and answers that call with a refusal.
class StandInPrimary {
public:
  StandInPrimary(const std::string& app_id, std::string leave_on, bool refuse = false)
      : leave_on_(std::move(leave_on)), refuse_(refuse) {
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address != nullptr)
      connection_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
    g_free(address);
    if (connection_ == nullptr) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    g_dbus_connection_add_filter(connection_, filter, this, nullptr);
    // The application's actions, which a start reads before it hands over.
    std::string path = "/" + app_id;
    for (char& c : path)
      if (c == '.') c = '/';
    actions_ = g_simple_action_group_new();
    if (g_dbus_connection_export_action_group(connection_, path.c_str(), G_ACTION_GROUP(actions_), &error) ==
        0) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", app_id.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        &error);
    if (reply == nullptr) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    EXPECT_EQ(answer, 1u) << "the name is taken";
  }
  ~StandInPrimary() {
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (actions_ != nullptr) g_object_unref(actions_);
  }
  StandInPrimary(const StandInPrimary&) = delete;
  StandInPrimary& operator=(const StandInPrimary&) = delete;

  bool left() const { return left_; }

private:
  // Runs on the connection's own thread, which may only hand work on.
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto* self = static_cast<StandInPrimary*>(data);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        self->leave_on_ != (g_dbus_message_get_member(message) ?: ""))
      return message;
    self->call_ = message;
    g_idle_add(
        [](gpointer primary) {
          static_cast<StandInPrimary*>(primary)->answer();
          return G_SOURCE_REMOVE;
        },
        self);
    return nullptr;
  }
  void answer() {
    if (refuse_) {
      GDBusMessage* refusal = g_dbus_message_new_method_error(
          call_, "org.freedesktop.DBus.Error.AccessDenied", "%s", "not for you");
      g_dbus_connection_send_message(connection_, refusal, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
      g_object_unref(refusal);
    } else {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      left_ = true;
    }
    g_object_unref(call_);
  }

  std::string leave_on_;
  bool refuse_;
  GDBusConnection* connection_ = nullptr;
  GSimpleActionGroup* actions_ = nullptr;
  GDBusMessage* call_ = nullptr;
  bool left_ = false;
};

struct LauncherProcessTest : ::testing::Test {
  static void SetUpTestSuite() { testing::start_private_display(); }
  void SetUp() override {
    folder = fs::temp_directory_path() / ("tarnwick-shell-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    app_id = std::string("com.tarnwick.test.") + info->name() + std::to_string(::getpid());
  }
  void TearDown() override { fs::remove_all(folder); }
  int confirmations() {
    std::ifstream in(folder / "confirm.log");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) ++n;
    return n;
  }
  // False as soon as the launcher has ended.
  bool wait_visible(Launcher& l, bool visible) {
    return wait_until([&] {
             if (l.ended()) return true;
             auto s = l.state();
             return s.is_object() && s.value("visible", !visible) == visible &&
                    s.value("mapped", !visible) == visible;
           }) &&
           !l.ended();
  }
  fs::path folder;
  std::string app_id;
};

TEST_F(LauncherProcessTest, StartsHiddenShowsThePageAfterReadyAndAnswersTheFourCommands) {
  Launcher launcher(folder, app_id);
  ASSERT_TRUE(wait_visible(launcher, true));
  EXPECT_EQ(confirmations(), 1);
  auto state = launcher.state();
  EXPECT_EQ(state["uri"], "tarnwick://app/index.html");
  EXPECT_EQ(state["width"], 1110);
  EXPECT_EQ(state["height"], 700);
  EXPECT_EQ(state["decorated"], false);
  EXPECT_EQ(testing::screen_pixel(800, 500), "#0D1B23");

  EXPECT_EQ(launcher.page_call("window.tarnwick.invoke('stop', {cancel: false})"),
            (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(launcher.page_call("window.tarnwick.invoke('news', {language: 'en'})")["value"],
            nlohmann::json::parse(R"([{"title":"en"}])"));
  EXPECT_EQ(
      launcher.page_call("window.tarnwick.invoke('perform', {action: {type: 'status'}, language: 'de'})"),
      (nlohmann::json{{"ok", true}, {"value", {{"action", 14}}}}));
  // The command layer's own reader names the argument.
  auto refused =
      launcher.page_call("window.tarnwick.invoke('perform', {action: {type: 'fly'}, language: 'de'})");
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(
      refused["error"].get<std::string>().rfind("Befehl „perform“: das Argument „action“ ist ungültig: ", 0),
      0u)
      << refused.dump();
  EXPECT_EQ(launcher.page_call("window.tarnwick.invoke('ready')")["ok"], true);
  EXPECT_EQ(confirmations(), 2);
}

TEST_F(LauncherProcessTest, ASecondStartBringsTheWindowBackIgnoresItsArgumentsAndExits) {
  Launcher first(folder, app_id);
  ASSERT_TRUE(wait_visible(first, true));
  // Tray mode: the window goes, the icon comes.
  EXPECT_EQ(
      first.page_call("window.tarnwick.invoke('perform', {action: {type: 'install'}, language: 'de'})")["ok"],
      true);
  ASSERT_TRUE(wait_visible(first, false));
  EXPECT_EQ(first.state()["tray"]["visible"], true);
  EXPECT_EQ(first.state()["tray"]["menu"], (nlohmann::json{"Launcher öffnen", "Launcher beenden"}));

  Launcher second(folder, app_id, {"--confirm-update", "7f1c2a5e-3b4d-4c6e-8f90-1a2b3c4d5e6f"});
  ASSERT_TRUE(second.wait_for_end());
  EXPECT_EQ(second.exit_status(), 0) << second.error_output();
  ASSERT_TRUE(wait_visible(first, true)) << first.error_output();
  EXPECT_EQ(first.state()["tray"]["visible"], false);
  EXPECT_EQ(confirmations(), 1);
}

// A running launcher that leaves the bus (killed, or ending after an update
// hand-off) while a start asks it for its actions or to bring its window
// back: the start opens its own window instead.
TEST_F(LauncherProcessTest, AStartMeetingALauncherThatLeavesTheBusOpensItsOwnWindow) {
  for (const char* call : {"DescribeAll", "Activate"}) {
    SCOPED_TRACE(call);
    const std::string id = app_id + call;
    StandInPrimary leaving(id, call);
    Launcher launcher(folder, id);
    EXPECT_TRUE(wait_visible(launcher, true))
        << (launcher.ended() ? "ended: " + launcher.error_output() : "no window yet");
    EXPECT_TRUE(leaving.left());
  }
}

// A running launcher that refuses the start: the start-up failure, not
// silence.
TEST_F(LauncherProcessTest, AStartRefusedByTheRunningLauncherEndsWithTheFailureSentence) {
  StandInPrimary refusing(app_id, "DescribeAll", true);
  Launcher launcher(folder, app_id);
  ASSERT_TRUE(launcher.wait_for_end());
  EXPECT_EQ(launcher.exit_status(), 101);
  const std::string said = launcher.error_output();
  EXPECT_EQ(said.rfind("Tarnwick konnte die Oberfläche nicht öffnen. ", 0), 0u) << said;
  EXPECT_NE(said.find("org.freedesktop.DBus.Error.AccessDenied"), std::string::npos) << said;
}

TEST_F(LauncherProcessTest, ExitAfterTheReplyWithCodeZeroTheTrayQuitAndTheWindowClose) {
  {
    Launcher launcher(folder, app_id);
    ASSERT_TRUE(wait_visible(launcher, true));
    launcher.request(
        {{"op", "eval"},
         {"script", "window.tarnwick.invoke('perform', {action: {type: 'support'}, language: 'de'});"
                    "return null;"}});
    ASSERT_TRUE(launcher.wait_for_end());
    EXPECT_EQ(launcher.exit_status(), 0);
  }
  Launcher launcher(folder, app_id + "b");
  ASSERT_TRUE(wait_visible(launcher, true));
  EXPECT_EQ(launcher.page_call(
                "window.tarnwick.invoke('perform', {action: {type: 'install'}, language: 'en'})")["ok"],
            true);
  EXPECT_EQ(launcher.state()["tray"]["menu"], (nlohmann::json{"Open launcher", "Quit launcher"}))
      << launcher.state().dump();
  launcher.request({{"op", "tray"}, {"item", "quit"}});
  ASSERT_TRUE(launcher.wait_for_end());
  EXPECT_EQ(launcher.exit_status(), 0);

  // The tray's quit while the game runs, which ends with it: the launcher
  // still ends at once, with code zero.
  Launcher playing(folder, app_id + "p");
  ASSERT_TRUE(wait_visible(playing, true));
  EXPECT_EQ(
      playing.page_call("window.tarnwick.invoke('perform', {action: {type: 'play'}, language: 'de'})")["ok"],
      true);
  ASSERT_TRUE(wait_until([&] {
    const auto tray = playing.state()["tray"];
    return tray.is_object() && tray.value("visible", false);
  }));
  playing.request({{"op", "tray"}, {"item", "quit"}});
  ASSERT_TRUE(playing.wait_for_end());
  EXPECT_EQ(playing.exit_status(), 0) << playing.error_output();

  // The page's close button ends the launcher too.
  Launcher closing(folder, app_id + "c");
  ASSERT_TRUE(wait_visible(closing, true));
  closing.request({{"op", "eval"}, {"script", "window.tarnwick.currentWindow().close(); return null;"}});
  ASSERT_TRUE(closing.wait_for_end());
  EXPECT_EQ(closing.exit_status(), 0);
}

TEST_F(LauncherProcessTest, StartsWithoutASessionBusAndFailsClearlyWithoutADisplay) {
  {
    Launcher launcher(folder, app_id, {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    ASSERT_TRUE(wait_visible(launcher, true));
  }
  Launcher launcher(folder, app_id, {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_TRUE(launcher.wait_for_end());
  EXPECT_EQ(launcher.exit_status(), 101);
  EXPECT_EQ(launcher.error_output().rfind("Tarnwick konnte die Oberfläche nicht öffnen.", 0), 0u);
}

#ifdef TARNWICK_LAUNCHER_PROGRAM
// The shipped program with its own page: it shows its window once the page
// has called `ready`. Outside the bus, so it never meets another launcher of
// a parallel test.
TEST_F(LauncherProcessTest, TheProgramShowsItsOwnPage) {
  ASSERT_EQ(testing::screen_pixel(800, 500), "#000000");
  Launcher launcher(folder, app_id, {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}},
                    TARNWICK_LAUNCHER_PROGRAM);
  EXPECT_TRUE(wait_until([&] { return testing::screen_pixel(800, 500) != "#000000"; }));
}
#endif

} // namespace
} // namespace tarnwick::shell
