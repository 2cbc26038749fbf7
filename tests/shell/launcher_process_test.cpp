// The launcher application as a process: start-up, single instance, exit
// codes, driven through the test build's automation socket.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/display.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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
    if (process_ == nullptr) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      ended_ = true;
      return;
    }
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
  long pid() const { return std::stol(g_subprocess_get_identifier(process_)); }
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

// A window manager on the test's display and a connection of its own that
// finds the launcher's window, reads its place and state, and sends input
// through XTest as a mouse would.
class ManagedScreen {
public:
  ManagedScreen() : display_(XOpenDisplay(nullptr)) {
    root_ = DefaultRootWindow(display_);
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    GError* error = nullptr;
    wm_ = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDERR_SILENCE, &error);
    if (wm_ == nullptr) ADD_FAILURE() << error->message;
    // It manages the screen once it has set its check window on the root.
    manages_ = wait_until([&] { return !windows(root_, "_NET_SUPPORTING_WM_CHECK").empty(); });
  }
  ~ManagedScreen() {
    if (wm_ != nullptr) {
      g_subprocess_force_exit(wm_);
      g_subprocess_wait(wm_, nullptr, nullptr);
      g_object_unref(wm_);
    }
    XCloseDisplay(display_);
  }
  bool manages() const { return manages_; }

  // The managed, viewable window of the process.
  Window window_of(long pid) {
    for (Window w : windows(root_, "_NET_CLIENT_LIST")) {
      const auto owner = cardinals(w, "_NET_WM_PID");
      XWindowAttributes attributes{};
      if (!owner.empty() && owner[0] == pid && XGetWindowAttributes(display_, w, &attributes) != 0 &&
          attributes.map_state == IsViewable)
        return w;
    }
    return None;
  }
  struct Place {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Place&) const = default;
  };
  Place place(Window w) {
    Window child = None, root = None;
    Place p;
    int ignored = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XTranslateCoordinates(display_, w, root_, 0, 0, &p.x, &p.y, &child);
    XGetGeometry(display_, w, &root, &ignored, &ignored, &width, &height, &border, &depth);
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    return p;
  }
  bool maximized(Window w) {
    const auto state = windows(w, "_NET_WM_STATE");
    auto has = [&](const char* name) {
      return std::find(state.begin(), state.end(), XInternAtom(display_, name, False)) != state.end();
    };
    return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
  }

  // Pointer input as the server takes it from a mouse.
  void move_to(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  // Two clicks at the pace of a hand: the page must still be there for the
  // second press, as it is when a person double-clicks. The pause is part
  // of the input, well inside the double-click time of 400 ms.
  void double_click(int x, int y) {
    move_to(x, y);
    button(true);
    button(false);
    g_usleep(120 * 1000);
    button(true);
    button(false);
  }

private:
  std::vector<unsigned long> property(Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 1024, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + count);
      }
      XFree(data);
    }
    return values;
  }
  std::vector<Window> windows(Window w, const char* name) {
    const Atom type = std::string_view(name) == "_NET_WM_STATE" ? XA_ATOM : XA_WINDOW;
    auto values = property(w, name, type);
    return {values.begin(), values.end()};
  }
  std::vector<long> cardinals(Window w, const char* name) {
    auto values = property(w, name, XA_CARDINAL);
    return {values.begin(), values.end()};
  }
  Display* display_;
  Window root_ = None;
  GSubprocess* wm_ = nullptr;
  bool manages_ = false;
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
  // Mapped is not yet painted: the first frame reaches the screen later.
  EXPECT_TRUE(wait_until([&] { return testing::screen_pixel(800, 500) == "#0D1B23"; }))
      << testing::screen_pixel(800, 500);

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

// Under a window manager the header of the real page moves the window when
// pressed and dragged, and a double click there toggles maximize.
TEST_F(LauncherProcessTest, TheHeaderMovesTheWindowAndADoubleClickTogglesMaximize) {
  ManagedScreen screen;
  ASSERT_TRUE(screen.manages());
  Launcher launcher(folder, app_id, {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}},
                    TARNWICK_LAUNCHER_PROGRAM);
  Window window = None;
  ASSERT_TRUE(wait_until([&] { return (window = screen.window_of(launcher.pid())) != None; }));
  const auto start = screen.place(window);
  ASSERT_EQ(start.width, 1110);
  ASSERT_FALSE(screen.maximized(window));

  // Points of the header between the logo and the buttons. Each gesture
  // starts at a spot of its own, so that its clicks never count as more
  // clicks of the one before.
  screen.double_click(start.x + 560, start.y + 40);
  ASSERT_TRUE(wait_until([&] { return screen.maximized(window); })) << "a double click did not maximize";
  ASSERT_TRUE(wait_until([&] { return screen.place(window) == ManagedScreen::Place{0, 0, 1600, 1000}; }));
  screen.double_click(620, 60);
  ASSERT_TRUE(wait_until([&] { return !screen.maximized(window); })) << "a double click did not restore";
  ASSERT_TRUE(wait_until([&] { return screen.place(window) == start; }));

  // A press that moves: once the pointer has gone a few pixels the move
  // begins and the window follows the pointer, keeping the pressed point
  // under it. It moves only when the pointer does, so the pointer stirs by
  // one pixel until the window has caught up (its place as read may lag the
  // last stir).
  const int press_x = start.x + 500, press_y = start.y + 30, dx = 60, dy = 35;
  screen.move_to(press_x, press_y);
  screen.button(true);
  int stir = 0;
  ASSERT_TRUE(wait_until([&] {
    stir ^= 1;
    screen.move_to(press_x + dx + stir, press_y + dy);
    const auto now = screen.place(window);
    return now.y == start.y + dy && (now.x == start.x + dx || now.x == start.x + dx + 1);
  })) << "the window did not follow the pointer";
  // The window manager applies the last stir and this last move in order
  // but after the pointer has made them, so a place read now may still be
  // the one before the last stir: the window ends where the pointer last
  // was once the manager has caught up.
  screen.move_to(press_x + dx, press_y + dy);
  screen.button(false);
  const ManagedScreen::Place moved{start.x + dx, start.y + dy, 1110, 700};
  ASSERT_TRUE(wait_until([&] { return screen.place(window) == moved; }))
      << "the window is not where the pointer let it go";
  EXPECT_FALSE(screen.maximized(window));
}
#endif

} // namespace
} // namespace tarnwick::shell
