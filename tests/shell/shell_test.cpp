// The real shell under a private Xvfb: asset scheme, policy, capability,
// bridge, router on the GLib pool, events from workers, and the window.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include "launcher/news.hpp"
#include "launcher/perform.hpp"
#include "shell/app_context.hpp"
#include "shell/automation.hpp"
#include "shell/display.hpp"
#include "shell/injected_scripts.hpp"
#include "shell/job_pool.hpp"
#include "shell/shell.hpp"

namespace tarnwick::shell {
namespace generated {
// Declared by hand in the named namespace generated, before the unnamed namespace opens, so that
// it has external linkage and binds to a definition in another translation unit.
AssetTable test_page_assets();
}
namespace {

using testing::wait_until;

// Takes a string rather than a char because a letter such as "ö" is two bytes in UTF-8, which
// std::string(count, char) cannot repeat.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Reads in binary mode so the bytes compare exactly. A file that cannot be opened gives an empty
// string, which then shows up as a mismatch against a non-empty asset.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AssetTable, EveryFileDecompressesToItsBytesAndUnknownPathsAreNotFound) {
  struct Table {
    AssetTable table;
    std::string root;
  };
  // Both embedded tables are checked against the directory they are expected to mirror. The
  // table's paths start with a slash, so root and path are joined without a separator.
  const Table tables[] = {{generated::test_page_assets(), TARNWICK_TEST_PAGES},
                          {generated::page_assets(), TARNWICK_DIST}};
  for (const auto& [table, root] : tables) {
    // Without this an empty table would skip the loop below and the test would pass having
    // compared nothing.
    ASSERT_FALSE(table.empty()) << root;
    for (const auto& entry : table) {
      auto bytes = decompress_asset(entry);
      // Fatal, because the next lines dereference bytes.
      ASSERT_TRUE(bytes) << entry.path;
      EXPECT_EQ(*bytes, file_bytes(root + std::string(entry.path))) << entry.path;
      const auto response = serve_asset(table, entry.path, "default-src 'none'");
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body, *bytes);
      ASSERT_FALSE(response.headers.empty());
      // The policy is expected as the first header, so the order in which serve_asset adds headers
      // is part of what is tested.
      EXPECT_EQ(response.headers[0],
                (std::pair<std::string, std::string>{"Content-Security-Policy", "default-src 'none'"}));
    }
  }
  // Not found carries the same policy as the page.
  for (std::string path : {"/missing.js", "", "/", "index.html", "/../index.html", "/INDEX.HTML"}) {
    // The lookup is an exact match. An empty path, a bare slash, a missing leading slash, a parent
    // segment and different letter case are all left as they are and find nothing; there is no
    // default document.
    const auto response = serve_asset(generated::test_page_assets(), path, "default-src 'none'");
    EXPECT_EQ(response.status, 404) << path;
    // Compares the whole header list with that of a page that exists, so a header added to one
    // kind of answer but not to the other fails here.
    EXPECT_EQ(response.headers,
              serve_asset(generated::test_page_assets(), "/index.html", "default-src 'none'").headers);
  }
  // A damaged entry is not served.
  AssetEntry broken = generated::test_page_assets()[0];
  // The compressed bytes stay intact and just the recorded size is one too large, so the refusal
  // shows that the size is checked against what decompression yields.
  broken.original_size += 1;
  EXPECT_FALSE(decompress_asset(broken));
}

TEST(AppContext, PolicyCapabilityAndIcons) {
  // Called without an argument, this uses the default page table; the ShellTest fixture passes the
  // test pages instead.
  auto context = build_app_context();
  ASSERT_TRUE(context) << context.error().full_text();
  EXPECT_EQ(context->package.identifier, "com.tarnwick.launcher.alpha");
  EXPECT_EQ(context->package.product_name, "Tarnwick Launcher Alpha");
  EXPECT_EQ(to_string(context->package.version), "0.0.5");
  EXPECT_EQ(policy_text(*context),
            "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; "
            "connect-src ipc: tarnwick://ipc; object-src 'none'; base-uri 'none'; form-action 'none'; "
            "frame-src 'none'");
  // The served policy differs from the configured one in script-src alone: it adds the hashes of
  // the two injected scripts. Those scripts can then run without 'unsafe-inline', and a change to
  // either source changes its hash and so this text.
  EXPECT_EQ(served_policy_text(*context),
            "default-src 'none'; script-src 'self' " + script_hash(script_api_source) + " " +
                script_hash(drag_region_source) +
                "; style-src 'self'; img-src 'self'; font-src 'self'; connect-src ipc: tarnwick://ipc; "
                "object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'");
  // The known digest of an empty script.
  EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(context->capability.identifier, "local-ui");
  EXPECT_EQ(context->capability.permissions.size(), 8u);
  // A permission needs both the right window label and a listed operation. The three lines vary
  // one of the two at a time: both match, the operation is not listed, the label is another
  // window's.
  EXPECT_TRUE(permits(context->capability, "main", "core:window:allow-close"));
  EXPECT_FALSE(permits(context->capability, "main", "core:window:allow-set-title"));
  EXPECT_FALSE(permits(context->capability, "other", "core:window:allow-close"));
  const auto& w = context->windows.at(0);
  // std::tie makes a tuple of references, so all eight fields are compared at once. The window is
  // configured as not visible; showing it is left to the ready command.
  EXPECT_EQ(
      std::tie(w.label, w.page, w.width, w.height, w.min_width, w.min_height, w.visible, w.decorations),
      std::make_tuple(std::string("main"), std::string("index.html"), 1110, 700, 850, 580, false, false));
  std::vector<int> sizes;
  for (const auto& icon : context->icons) {
    sizes.push_back(icon.size);
    // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(icon.png.substr(1, 3), "PNG");
  }
  // Compares the order as well as the set, so the icons must be listed from smallest to largest.
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

// A TCP listener on loopback that counts the connections made to it; one
// that completed its handshake waits in the queue until counted.
class LoopbackListener {
public:
  LoopbackListener() {
    // Non-blocking, so that the accept loop in connections() ends when the queue is empty instead
    // of waiting for another client.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the kernel for any free port. The
    // getsockname call further down reads back the one it chose, so several listeners can exist
    // side by side.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The order matters: bind fixes the address, listen opens the queue, and getsockname can
    // report the port only once the socket is bound. The || chain stops at the first step that
    // fails.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("no loopback listener");
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() {
    for (int client : accepted_) ::close(client);
    ::close(fd_);
  }
  // A copy would own the same descriptors and close them a second time.
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int port() const { return port_; }
  // Drains the queue without blocking and returns the running total, not the number of new
  // arrivals. Two clients before a first call and one before a second give 2 and then 3.
  std::size_t connections() {
    for (int client; (client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
      accepted_.push_back(client);
    return accepted_.size();
  }

private:
  int fd_ = -1;
  int port_ = 0;
  // Accepted sockets stay open until the destructor, and the length of this list is the connection
  // count.
  std::vector<int> accepted_;
};

// One real shell with the test pages, the router on the GLib pool and
// bodies the tests steer.
struct ShellTest : ::testing::Test {
  // Runs once for the whole suite, ahead of the first SetUp, because building a Shell needs a
  // display to open its window on.
  static void SetUpTestSuite() { testing::start_private_display(); }

  void SetUp() override {
    auto context = build_app_context(generated::test_page_assets());
    ASSERT_TRUE(context);
    // The test page calls `ready` by itself unless told not to.
    context->windows.front().page = "index.html#manual";
    shell = std::make_unique<Shell>(std::move(*context));
    launcher::CommandBodies bodies;
    // Accepts one action, an object whose type is "status". Anything else gets an error text,
    // which the router is expected to quote after naming the argument.
    bodies.read_action = [](const nlohmann::json& v) -> launcher::ReadResult {
      // The object check must come first: value() throws on JSON that is not an object, such as
      // the nested arrays the depth test sends.
      if (v.is_object() && v.value("type", "") == "status")
        return launcher::Action{launcher::action::Status{}};
      return tl::unexpected<std::string>("unbekannter type");
    };
    bodies.read_language = [](const nlohmann::json& v) -> tl::expected<Language, std::string> {
      if (v == "de") return Language::de;
      if (v == "en") return Language::en;
      return tl::unexpected<std::string>("erwartet wird \"de\" oder \"en\"");
    };
    // Runs on a worker thread and returns JSON text, which the page receives as a parsed value. It
    // captures the fixture, so the fixture must outlive any job still running; TearDown sees to
    // that.
    bodies.perform = [this](launcher::AppHandle& app, launcher::Desktop& d, const launcher::Action&,
                            Language) -> tl::expected<std::string, std::string> {
      // The guard is held until the body returns or throws. A perform that finds the desktop taken
      // answers with the busy sentence instead of waiting.
      auto guard = d.try_lock();
      if (!guard) return tl::unexpected<std::string>(std::string(launcher::busy_sentence));
      // Thrown while the guard is held. The poisoning test relies on this order, since it expects
      // later performs to be refused as busy.
      if (perform_throws) throw std::runtime_error("kaputt");
      // Progress from the worker thread.
      (void)app.emit("progress", R"({"phase":"download","done":1})");
      return std::string(R"({"view":true})");
    };
    bodies.news = [](Language) -> tl::expected<std::string, std::string> { return std::string("[]"); };
    // Records whether the window was visible at the moment of confirmation, so a test can check
    // the order of showing and confirming as well as the number of calls.
    bodies.confirm_update_start = [this]() -> Status {
      confirmed_while_visible.push_back(gtk_widget_get_visible(GTK_WIDGET(shell->main_window())));
      return {};
    };
    router =
        std::make_unique<launcher::CommandRouter>(launcher::CommandRouter{*shell, desktop, jobs, bodies});
    // Looks the router up through the fixture on each call, so a test that replaces a body in
    // router->bodies changes what the next call runs.
    shell->set_router([this](const std::shared_ptr<launcher::CommandCall>& call) {
      return launcher::dispatch_command(*router, call);
    });
    shell->set_quit_handler([this](int code) { quit_code = code; });
    shell->set_page_failure_handler([this](const std::string& text) { page_failures.push_back(text); });
    // The shell's own first load of its page comes first; a test page is
    // loaded over a page that stands.
    ASSERT_TRUE(wait_until([&] { return shell->page_loaded() || shell->page_failure(); }))
        << "the embedded page never finished loading";
    ASSERT_FALSE(shell->page_failure()) << *shell->page_failure();
  }
  void TearDown() override {
    // A job on the pool may still use the router, the shell and the fixture's own fields, so
    // nothing is torn down until the pool is idle.
    ASSERT_TRUE(wait_until([&] { return jobs.busy() == 0; }));
    // The router was built on *shell, so it goes first.
    router.reset();
    shell.reset();
  }

  void load(const std::string& page) {
    const std::string uri = "tarnwick://app/" + page;
    // Remembered before the load starts. A later difference means the web process ended and the
    // shell reloaded its own page in place of the requested one.
    const int reloads = shell->page_reloads();
    webkit_web_view_load_uri(shell->web_view(), uri.c_str());
    bool lost = false;
    // Done when the address equals the requested one, fragment included, nothing is loading and
    // the document reports itself complete. A lost process is tested first, which ends the wait
    // early and avoids running a script in a page that is being replaced.
    ASSERT_TRUE(wait_until([&] {
      lost = shell->page_reloads() != reloads || shell->page_failure().has_value();
      const char* now = webkit_web_view_get_uri(shell->web_view());
      return lost || (now != nullptr && now == uri && !webkit_web_view_is_loading(shell->web_view()) &&
                      eval("return document.readyState;") == "complete");
    })) << "loading "
        << uri << " never finished; the view shows "
        << (webkit_web_view_get_uri(shell->web_view()) ? webkit_web_view_get_uri(shell->web_view())
                                                       : "nothing");
    ASSERT_FALSE(lost) << "the web process ended while " << uri << " was loading";
  }

  // The page-side value of an async function body.
  nlohmann::json eval(const std::string& body) {
    // Filled by the callback while wait_until below keeps things moving; evaluate_script itself
    // does not return the value.
    std::optional<nlohmann::json> answer;
    evaluate_script(*shell, body, [&](nlohmann::json a) { answer = std::move(a); });
    // EXPECT and not ASSERT, because the fatal macros need a function that returns void. The null
    // returned below on a timeout makes most callers' comparisons fail in turn.
    EXPECT_TRUE(wait_until([&] { return answer.has_value(); }));
    if (!answer) return nullptr;
    EXPECT_TRUE(answer->value("ok", false)) << answer->dump();
    return (*answer)["value"];
  }
  // Calls through the page's script API: {"ok":..., "value"|"error": ...}.
  nlohmann::json page_call(const std::string& expression) {
    return eval("try { return { ok: true, value: await (" + expression +
                ") ?? null }; } catch (e) { return { ok: false, error: String(e) }; }");
  }

  // Members are destroyed in reverse order, so the router would go before the shell, and both
  // before the desktop and the pool, even without the resets in TearDown.
  JobPool jobs;
  launcher::Desktop desktop;
  std::unique_ptr<Shell> shell;
  std::unique_ptr<launcher::CommandRouter> router;
  // Read on the worker thread. The test changes it between calls that have already been answered,
  // not while a perform is running.
  bool perform_throws = false;
  std::vector<bool> confirmed_while_visible;
  std::optional<int> quit_code;
  std::vector<std::string> page_failures;
};

// The web processes this test program started that still run.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Under /proc the entries whose names are all digits are processes; the rest is skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The process name stands in parentheses and may itself contain spaces or parentheses, so its
    // end is the last closing one, not the first.
    const auto open = line.find('('), close = line.rfind(')');
    // A process can end between the listing and the read; its line is then empty and it is passed
    // over.
    if (open == std::string::npos || close == std::string::npos) continue;
    // Skips the closing parenthesis and the space after it. From "812 (name) S 640 1" this leaves
    // "S 640 1", which gives the state S and the parent 640.
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // The kernel keeps 15 characters of a process name, so WebKitWebProcess loses its final s
    // here. Zombies are left out because a killed process stays listed until its parent has reaped
    // it.
    if (parent == getpid() && state != 'Z' && line.substr(open + 1, close - open - 1) == "WebKitWebProces")
      found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

TEST_F(ShellTest, PolicyRefusesInlineScriptOtherOriginsFramesAndNetworkButLoadsOwnFiles) {
  load("policy.html#manual");
  auto record = eval("return window.record;");
  EXPECT_EQ(record["selfScript"], true);
  EXPECT_EQ(record["inline"], false);
  EXPECT_EQ(eval("return getComputedStyle(document.getElementById('styled')).color;"), "rgb(1, 2, 3)");
  // A fetch to loopback and to the asset origin itself.
  for (std::string target : {"http://127.0.0.1:9/x", "tarnwick://app/app.js"}) {
    auto fetched = page_call("fetch('" + target + "').then(() => 'loaded')");
    EXPECT_EQ(fetched["ok"], false) << target << fetched.dump();
  }
  // Violation reports reach the page asynchronously, so the list is polled until all four kinds
  // are there.
  ASSERT_TRUE(wait_until([&] {
    auto blocked = eval("return window.record.blocked;");
    auto has = [&](const std::string& d) {
      // Compares the start of the text, because a browser may report a narrower directive, for
      // example script-src-elem for script-src.
      return std::any_of(blocked.begin(), blocked.end(),
                         [&](const nlohmann::json& b) { return b.get<std::string>().rfind(d, 0) == 0; });
    };
    return has("script-src") && has("frame-src") && has("object-src") && has("connect-src");
  })) << eval("return window.record.blocked;").dump();
  // The form may not be submitted anywhere.
  eval("document.getElementById('form').submit(); return null;");
  ASSERT_TRUE(wait_until([&] {
    auto blocked = eval("return window.record.blocked;");
    return std::find(blocked.begin(), blocked.end(), "form-action") != blocked.end();
  }));
  // The submit would have navigated, so the unchanged address shows that it was stopped and not
  // merely reported.
  EXPECT_EQ(std::string(webkit_web_view_get_uri(shell->web_view())), "tarnwick://app/policy.html#manual");
}

TEST_F(ShellTest, NavigationAwayFromTheEmbeddedPageIsRefused) {
  load("index.html#manual");
  eval("location.href = 'http://127.0.0.1:9/'; return null;");
  // Loading the page under another fragment shows that the view still works after the refused
  // navigation, and gives a distinct address to wait for.
  load("index.html#again");
  EXPECT_EQ(std::string(webkit_web_view_get_uri(shell->web_view())), "tarnwick://app/index.html#again");
  webkit_web_view_load_uri(shell->web_view(), "tarnwick://app/missing.html");
  ASSERT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(shell->web_view()); }));
  // The 404 answer's body is shown as a document, so a missing page is told apart from a
  // navigation that was refused.
  EXPECT_EQ(eval("return document.body ? document.body.textContent : '';"), "not found");
}

TEST_F(ShellTest, OnlyTheExactApplicationOriginIsShown) {
  struct Case {
    std::string target;
    std::string shown; // the page's address once the navigation has settled
  };
  const std::string start = "tarnwick://app/index.html#manual";
  // The first six rows vary the origin by port, longer host name, other host and letter case. The
  // last changes just the fragment and must go through, which proves that the navigations are
  // really attempted and that the others are stopped by the check.
  const Case cases[] = {
      {"tarnwick://app:80/index.html#manual", start},
      {"tarnwick://app:443/index.html#manual", start},
      {"tarnwick://apple/index.html#manual", start},
      {"tarnwick://app.evil/index.html#manual", start},
      {"tarnwick://ipc/index.html#manual", start},
      {"tarnwick://APP/index.html#manual", start},
      {"tarnwick://app/index.html#moved", "tarnwick://app/index.html#moved"},
  };
  for (const auto& c : cases) {
    // Starts each case from the same address, since the expected result of a refusal is that this
    // address stays.
    load("index.html#manual");
    eval("location.href = '" + c.target + "'; return null;");
    // The navigation has been decided once a later call has come back from
    // the shell; an allowed one is then under way.
    EXPECT_EQ(page_call("window.tarnwick.currentWindow().isMaximized()")["ok"], true) << c.target;
    ASSERT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(shell->web_view()); })) << c.target;
    EXPECT_EQ(std::string(webkit_web_view_get_uri(shell->web_view())), c.shown) << c.target;
  }
}

TEST_F(ShellTest, ShellOperationsOutsideTheCapabilityAndUnknownCallsAreRefused) {
  load("index.html#manual");
  struct Case {
    std::string expression;
    bool ok;
    std::string error;
  };
  // The rows cover an operation that exists but lacks its permission, one that is unknown, an
  // unknown command, a wrong and a missing argument, and text that is not JSON. Command names are
  // case-sensitive. The quoting limit counts characters, not bytes: 40 times "ö" is 80 bytes. The
  // row with '{' posts to the message handler directly, since the script API would send
  // well-formed JSON.
  const Case cases[] = {
      {"window.tarnwick.shell('window.set_title', {title: 'x'})", false,
       "Die Operation „window.set_title“ ist nicht erlaubt (core:window:allow-set-title fehlt in "
       "„local-ui“)."},
      {"window.tarnwick.shell('window.show')", false,
       "Die Operation „window.show“ ist nicht erlaubt (core:window:allow-show fehlt in „local-ui“)."},
      {"window.tarnwick.shell('fs.read_file', {path: '/etc/passwd'})", false,
       "Unbekannte Operation „fs.read_file“."},
      {"window.tarnwick.invoke('Perform', {})", false, "Unbekannter Befehl „Perform“."},
      // Outside names are quoted only by their first characters.
      {"window.tarnwick.invoke('p'.repeat(100000), {})", false,
       "Unbekannter Befehl „" + std::string(40, 'p') + "…“."},
      {"window.tarnwick.shell('ö'.repeat(50000))", false,
       "Unbekannte Operation „" + repeated("ö", 40) + "…“."},
      {"window.tarnwick.invoke('stop', {cancel: 'true'})", false,
       "Befehl „stop“: das Argument „cancel“ ist ungültig: erwartet wird true oder false"},
      {"window.tarnwick.invoke('stop')", false, "Befehl „stop“: das Argument „cancel“ fehlt."},
      {"window.webkit.messageHandlers.tarnwick.postMessage('{').then(JSON.parse).then((a) => { throw "
       "a.error; })",
       false, "Der Aufruf ist unlesbar."},
      {"window.tarnwick.currentWindow().isMaximized()", true, ""},
  };
  for (const auto& c : cases) {
    auto answer = page_call(c.expression);
    EXPECT_EQ(answer["ok"], c.ok) << c.expression << " " << answer.dump();
    if (!c.ok) {
      EXPECT_EQ(answer["error"], c.error) << c.expression;
    }
  }
  // The two refused stop calls above must have left the request untouched. Only then does the
  // valid call below show that it was the one that set it.
  EXPECT_EQ(desktop.stop_request().load(), install::stop_none);
  EXPECT_EQ(page_call("window.tarnwick.invoke('stop', {cancel: true})")["ok"], true);
  EXPECT_EQ(desktop.stop_request().load(), install::stop_cancel);
}

TEST_F(ShellTest, ACallTooLargeOrTooDeepIsRefusedBeforeItIsParsedAndTheNextPerformIsAnswered) {
  load("index.html#manual");
  // Page-side expressions that make the call's text; each is posted as it is.
  const std::string perform = R"('{"kind":"command","name":"perform","args":{"action":')";
  const std::string news = R"('{"kind":"command","name":"news","args":{"language":"de"}}')";
  // Kept in parentheses because it is pasted into larger page-side expressions such as 2 * and 64
  // *.
  const std::string mib = "(1024 * 1024)";
  struct Case {
    std::string text;
    nlohmann::json envelope;
  };
  // Builds the envelope the bridge itself answers with; page_call wraps it in a second one.
  auto refused = [](std::string text) { return nlohmann::json{{"ok", false}, {"error", std::move(text)}}; };
  // A refusal names the command or operation when the start of the text reveals it, and otherwise
  // speaks just of the call. For the size limit the news call is padded with trailing spaces,
  // which JSON permits, so the text is valid at 1048576 characters and is refused at 1048577 for
  // its length alone.
  const Case cases[] = {
      {perform + " + '['.repeat(100000) + ']'.repeat(100000) + '}}'",
       refused("Befehl „perform“: der Aufruf ist zu tief verschachtelt (höchstens 64 Ebenen).")},
      {"'['.repeat(100000) + ']'.repeat(100000)",
       refused("Der Aufruf ist zu tief verschachtelt (höchstens 64 Ebenen).")},
      // With the call's object and args, 62 arrays make 64 levels and 63 one too many.
      {perform + " + '['.repeat(62) + ']'.repeat(62) + '}}'",
       refused("Befehl „perform“: das Argument „action“ ist ungültig: unbekannter type")},
      {perform + " + '['.repeat(63) + ']'.repeat(63) + '}}'",
       refused("Befehl „perform“: der Aufruf ist zu tief verschachtelt (höchstens 64 Ebenen).")},
      {R"('{"kind":"shell","name":"event.listen","args":{"event":' + '{"a":'.repeat(70) + '1' + '}'.repeat(70) + '}}')",
       refused("Operation „event.listen“: der Aufruf ist zu tief verschachtelt (höchstens 64 Ebenen).")},
      // A 2 MiB e-mail address in a sign-in.
      {perform + R"( + '{"type":"login","email":"' + 'a'.repeat(2 * )" + mib + R"() + '","password":"p"}}}')",
       refused("Befehl „perform“: der Aufruf ist zu groß (höchstens 1 MiB).")},
      // Exactly 1 MiB is read; one byte more is not.
      {news + " + ' '.repeat(" + mib + " - " + news + ".length)",
       {{"ok", true}, {"value", nlohmann::json::array()}}},
      {news + " + ' '.repeat(" + mib + " - " + news + ".length + 1)",
       refused("Befehl „news“: der Aufruf ist zu groß (höchstens 1 MiB).")},
      {"'x'.repeat(64 * " + mib + ")", refused("Der Aufruf ist zu groß (höchstens 1 MiB).")},
  };
  for (const auto& c : cases) {
    auto answer =
        page_call("window.webkit.messageHandlers.tarnwick.postMessage(" + c.text + ").then(JSON.parse)");
    // The outer ok says that the post was answered, the inner envelope what the answer was. A
    // refusal therefore arrives as a normal reply and not as a rejected promise.
    EXPECT_EQ(answer, (nlohmann::json{{"ok", true}, {"value", c.envelope}})) << c.text;
  }
  // None of the refused calls reached the perform body, so the desktop is free and this one is
  // answered normally.
  EXPECT_EQ(page_call("window.tarnwick.invoke('perform', {action: {type: 'status'}, language: 'de'})"),
            (nlohmann::json{{"ok", true}, {"value", {{"view", true}}}}));
}

TEST_F(ShellTest, NeitherPreconnectsNorLinksReachAnyAddress) {
  // One listener for each way out of the page, so a failure tells which of them got through.
  LoopbackListener preconnect, link, new_window, ping, script;
  const nlohmann::json ports{{"preconnect", preconnect.port()},
                             {"link", link.port()},
                             {"newWindow", new_window.port()},
                             {"ping", ping.port()},
                             {"script", script.port()}};
  load("index.html#manual");
  // The port table is pasted in as a JavaScript object, so url('link') gives the loopback address
  // with that listener's port. The click listener sits on window, where it sees whether the
  // injected script has already cancelled the click.
  eval("window.url = (name) => 'http://127.0.0.1:' + " + ports.dump() + "[name] + '/';" + R"(
    const hint = document.createElement('link');
    hint.rel = 'preconnect';
    hint.href = url('preconnect');
    document.head.append(hint);
    window.prevented = [];
    window.addEventListener('click', (e) => window.prevented.push(e.defaultPrevented));
    const follow = (attributes) => {
      const a = document.createElement('a');
      for (const [name, value] of Object.entries(attributes)) a.setAttribute(name, value);
      document.body.append(a);
      a.click();
    };
    follow({href: url('link')});
    follow({href: url('newWindow'), target: '_blank'});
    follow({href: '#inside', ping: url('ping')});
    return null;)");
  // Links leaving the page are refused in the page itself; a jump within it
  // is not.
  EXPECT_EQ(eval("return window.prevented;"), (nlohmann::json{true, true, false}));
  // The in-page jump took place and neither of the other links moved the page. That same link also
  // carries the ping, whose listener is checked at the end.
  EXPECT_EQ(std::string(webkit_web_view_get_uri(shell->web_view())), "tarnwick://app/index.html#inside");
  // Navigation by script involves no click, so this covers the shell's own decision and not the
  // one made in the page.
  eval("location.href = url('script'); return null;");
  // The page is done once a later call has come back.
  EXPECT_EQ(page_call("window.tarnwick.invoke('perform', {action: {type: 'status'}, language: 'de'})")["ok"],
            true);
  // A load in a second view of the same web context makes the one
  // connection the test expects; by the time it arrives, the network
  // process has long handled what the page asked of it.
  LoopbackListener later;
  GtkWidget* second = webkit_web_view_new_with_context(webkit_web_view_get_context(shell->web_view()));
  // A new widget has a floating reference. Sinking it gives the test a reference of its own, which
  // keeps the pointer valid through gtk_widget_destroy until the unref.
  g_object_ref_sink(second);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(second),
                           ("http://127.0.0.1:" + std::to_string(later.port()) + "/").c_str());
  // Not fatal, so that the second view is still destroyed when the wait times out.
  EXPECT_TRUE(wait_until([&] { return later.connections() > 0; })) << "the second view never connected";
  webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(second));
  gtk_widget_destroy(second);
  g_object_unref(second);
  // The counts are read only now, after the later connection has arrived; read earlier, a zero
  // could just mean that nothing had happened yet.
  EXPECT_EQ(preconnect.connections(), 0u);
  EXPECT_EQ(link.connections(), 0u);
  EXPECT_EQ(new_window.connections(), 0u);
  EXPECT_EQ(ping.connections(), 0u);
  EXPECT_EQ(script.connections(), 0u);
}

TEST_F(ShellTest, ProgressFromTheWorkerReachesTheListenerAndAThrowingJobPoisonsPerform) {
  load("index.html#manual");
  // Awaits listen, so the listener is registered before perform can send its first event.
  eval("window.got = []; window.stopListening = await window.tarnwick.listen('progress', (p) => "
       "window.got.push(p));"
       "return null;");
  auto answer = page_call("window.tarnwick.invoke('perform', {action: {type: 'status'}, language: 'de'})");
  EXPECT_EQ(answer, (nlohmann::json{{"ok", true}, {"value", {{"view", true}}}}));
  // The event and the reply to perform travel separately, so the event may still be on its way
  // when the reply is here.
  ASSERT_TRUE(wait_until([&] { return eval("return window.got.length;") == 1; }));
  EXPECT_EQ(eval("return window.got[0];"), (nlohmann::json{{"phase", "download"}, {"done", 1}}));

  // After unlisten nothing more arrives.
  eval("await window.stopListening(); return null;");
  EXPECT_TRUE(shell->emit("progress", "{}"));
  // A full round trip made after the emit. An event still being delivered would have had time to
  // arrive before the length is read again.
  EXPECT_EQ(page_call("window.tarnwick.invoke('news', {language: 'en'})")["value"], nlohmann::json::array());
  EXPECT_EQ(eval("return window.got.length;"), 1);

  perform_throws = true;
  answer = page_call("window.tarnwick.invoke('perform', {action: {type: 'status'}, language: 'de'})");
  EXPECT_EQ(answer["error"], "Der Vorgang wurde unterbrochen. Bitte erneut versuchen.");
  perform_throws = false;
  // The body no longer throws, yet perform stays refused: the earlier throw left the desktop
  // taken. The news call below does not need the desktop and still works.
  answer = page_call("window.tarnwick.invoke('perform', {action: {type: 'status'}, language: 'de'})");
  EXPECT_EQ(answer["error"], "Bitte den aktuellen Vorgang abwarten.");
  EXPECT_EQ(page_call("window.tarnwick.invoke('news', {language: 'de'})")["ok"], true);
}

TEST_F(ShellTest, TheWindowIsShownOnlyByReadyAndPaintsTheBackgroundColour) {
  GtkWindow* window = shell->main_window();
  load("index.html#manual");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  // Nothing of the launcher is on the screen before ready.
  EXPECT_EQ(testing::screen_pixel(800, 500), "#000000");
  auto ready = page_call("window.tarnwick.invoke('ready')");
  EXPECT_EQ(ready, (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  // Exactly one confirmation, made when the window was already visible: ready shows first and
  // confirms second.
  EXPECT_EQ(confirmed_while_visible, std::vector<bool>{true});
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_size(window, &w, &h);
  gtk_window_get_position(window, &x, &y);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(1110, 700));
  // Centred on the 1600 by 1000 test screen, which puts the top left corner at 245, 150.
  EXPECT_EQ(std::make_pair(x, y), std::make_pair((1600 - 1110) / 2, (1000 - 700) / 2));
  EXPECT_FALSE(gtk_window_get_decorated(window));
  // The point 800, 500 is the middle of the screen and so lies inside the centred window. Painting
  // follows mapping with a delay, hence the wait.
  ASSERT_TRUE(wait_until([&] { return testing::screen_pixel(800, 500) == "#0D1B23"; }))
      << testing::screen_pixel(800, 500);

  // Ready again shows and confirms again.
  EXPECT_EQ(page_call("window.tarnwick.invoke('ready')")["ok"], true);
  EXPECT_EQ(confirmed_while_visible, (std::vector<bool>{true, true}));

  // Never smaller than the minimum.
  gtk_window_resize(window, 400, 300);
  // A resize request takes effect later, so this waits for any change in size and leaves the exact
  // size to the check below. Asking for 400 by 300 must end at the minimum of 850 by 580.
  ASSERT_TRUE(wait_until([&] {
    gtk_window_get_size(window, &w, &h);
    return w != 1110 || h != 700;
  }));
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(850, 580));
}

TEST_F(ShellTest, APageWhoseWebProcessEndsIsLoadedAgainAFewTimesThenTheStartFails) {
  // The window is hidden, as before `ready`: WebKit itself reloads only a
  // visible view.
  ASSERT_FALSE(gtk_widget_get_visible(GTK_WIDGET(shell->main_window())));
  // Ends the process in two ways: round 2 uses WebKit's own call, the others a SIGKILL from
  // outside, so recovery is tested for both kinds of ending.
  auto end_web_process = [&](int round) {
    if (round == 2) {
      webkit_web_view_terminate_web_process(shell->web_view());
      return;
    }
    const auto pids = web_processes();
    // A fatal failure here leaves just the lambda; the caller carries on and fails in its own
    // wait.
    ASSERT_FALSE(pids.empty());
    for (pid_t pid : pids) kill(pid, SIGKILL);
  };
  for (int round = 1; round <= max_page_reloads; ++round) {
    end_web_process(round);
    // Waits for the count and the finished load together, because the count alone may rise before
    // the new page can answer.
    ASSERT_TRUE(wait_until([&] { return shell->page_reloads() == round && shell->page_loaded(); }))
        << "round " << round << ": reloads " << shell->page_reloads();
    EXPECT_EQ(eval("return location.href;"), "tarnwick://app/index.html#manual");
    // The page answers through the bridge again.
    EXPECT_EQ(page_call("window.tarnwick.invoke('stop', {cancel: false})")["ok"], true);
  }
  EXPECT_TRUE(page_failures.empty());
  // One ending more than the reloads allowed. The expected text counts endings, not reloads: 4
  // endings for 3 reloads.
  end_web_process(max_page_reloads + 1);
  ASSERT_TRUE(wait_until([&] { return !page_failures.empty(); }));
  EXPECT_EQ(page_failures, std::vector<std::string>{"Die Seite des Launchers ließ sich nicht laden: ihr "
                                                    "Web-Prozess endete 4-mal (zuletzt abgestürzt)."});
  // The last ending is reported instead of being answered with another reload, so the count stays
  // at its limit.
  EXPECT_EQ(shell->page_reloads(), max_page_reloads);
}

TEST_F(ShellTest, ExitWaitsForThePendingPerformReply) {
  load("index.html#manual");
  router->bodies.perform = [](launcher::AppHandle& app, launcher::Desktop&, const launcher::Action&,
                              Language) -> tl::expected<std::string, std::string> {
    // Asks for the exit before the body has returned its result. The page must still receive
    // "bye", so the quit has to wait until the reply is delivered.
    app.exit(0);
    // The body returns JSON text, so a plain string needs its own quotation marks.
    return std::string("\"bye\"");
  };
  auto answer = page_call("window.tarnwick.invoke('perform', {action: {type: 'status'}, language: 'de'})");
  EXPECT_EQ(answer["value"], "bye");
  ASSERT_TRUE(wait_until([&] { return quit_code.has_value(); }));
  EXPECT_EQ(*quit_code, 0);
}

TEST_F(ShellTest, TrayIconWithItsMenuAndTheFolderChooserHopToTheMainLoop) {
  EXPECT_TRUE(shell->has_default_window_icon());
  std::vector<std::string> chosen;
  launcher::TrayIcon icon{"launcher",
                          "Tarnwick Launcher",
                          {{"open", "Launcher öffnen"}, {"quit", "Launcher beenden"}},
                          {},
                          [&](std::string_view id) { chosen.emplace_back(id); }};
  // Called from a worker on purpose. The main thread stays in wait_until until the icon exists and
  // joins afterwards; joining first would block the main loop that the request has to reach.
  std::thread worker([&] { EXPECT_TRUE(shell->show_tray_icon(icon)); });
  ASSERT_TRUE(wait_until([&] { return shell->tray_state("launcher").has_value(); }));
  worker.join();
  auto state = shell->tray_state("launcher");
  EXPECT_TRUE(state->visible);
  EXPECT_EQ(state->menu, (std::vector<std::string>{"Launcher öffnen", "Launcher beenden"}));
  // Activating an item hands its id, not its label, to the callback given with the icon.
  EXPECT_TRUE(shell->activate_tray_item("launcher", "quit"));
  EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
  EXPECT_TRUE(shell->hide_tray_icon("launcher"));
  // Hiding keeps the icon registered: its state can still be read and just reports it as not
  // visible, unlike an id that was never shown.
  EXPECT_FALSE(shell->tray_state("launcher")->visible);
  // Shown again: the same icon, visible.
  EXPECT_TRUE(shell->show_tray_icon(icon));
  EXPECT_TRUE(shell->tray_state("launcher")->visible);
  EXPECT_FALSE(shell->tray_icon_exists("other"));
}

} // namespace
} // namespace tarnwick::shell
