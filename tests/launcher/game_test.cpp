// The game start's own rules (windowed setting, recorded process, the
// environment) and the window while the game runs, with real processes.

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#endif

#include "config/build_config.hpp"
#include "launcher/game_process.hpp"
#include "launcher/game_start.hpp"
#include "launcher/game_window.hpp"
#include "launcher/launcher_world.hpp"
#include "launcher/recording_app.hpp"
#if defined(_WIN32)
#include "platform/environment_block.hpp"
#endif
#include "platform/game_variables.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "store/preferences.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::launcher {
namespace {

namespace fs = std::filesystem;
using testing::RecordingApp;
// Bounds the wait for an exit event, so a missing one fails the test instead of holding it up
// without end.
constexpr auto limit = std::chrono::seconds(30);

// Only lines after an [options] heading count, until another heading follows. There the last
// borderless_fullscreen line wins and false asks for a window, whereas the first window_mode line
// ends the search. Without a usable line the answer is no window.
TEST(GameSettings, WindowedRule) {
  // Values are compared as text after trimming, so 00, 0=1 and False ask for no window. The last
  // case trims em spaces (U+2003); its 0 stands in a literal of its own because the compiler would
  // otherwise read it as part of the hex escape before it.
  const struct {
    const char* text;
    bool windowed;
  } cases[] = {
      {"", false},
      {"[options]\nborderless_fullscreen=false\n", true},
      {"[options]\nborderless_fullscreen = false\nborderless_fullscreen=true\n", false},
      {"[options]\nborderless_fullscreen=true\nborderless_fullscreen=false", true},
      // window_mode decides at once; nothing after it counts.
      {"[options]\nwindow_mode=0\nborderless_fullscreen=true\nborderless_fullscreen=false\n", true},
      {"[options]\nborderless_fullscreen=false\nwindow_mode=1\nborderless_fullscreen=false\n", false},
      {"[Options]\nborderless_fullscreen=false\n", false},
      {"[options] x\nborderless_fullscreen=false\n", false},
      {"[video]\nwindow_mode=0\n", false},
      {"window_mode=0\n[options]\n", false},
      {"[options]\n[video]\nwindow_mode=0\n", false},
      {"[video]\n[options]\nwindow_mode=0\n", true},
      {"  [options]  \r\n  window_mode =  0 \r\n", true},
      {"[options]\r\nborderless_fullscreen=false\r\r\n", true},
      {"[options]\nwindow_mode\n", false},
      {"[options]\nwindow_mode=0=1\n", false},
      {"[options]\nwindow_mode=00\n", false},
      {"[options]\nborderless_fullscreen=False\n", false},
      {"[options]\nunknown=1\nborderless_fullscreen=false\n", true},
      {"[options]\n\xe2\x80\x83window_mode\xe2\x80\x83=\xe2\x80\x83"
       "0\n",
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(windowed_from_settings(c.text), c.windowed) << c.text;
}

TEST(GameSettings, FileUnderTheRoamingFolderIsReadUpToItsLimit) {
#if defined(_WIN32)
  // The known folder of the system (the test's own wine prefix).
  const fs::path file = platform::roaming_app_data_folder().value() / "Driftmarch" / "driftmarch.cfg";
  // The folder outlives the test here, so a settings file from an earlier run has to go before the
  // check for a missing one.
  fs::remove(file);
#else
  test::TempFolder roaming;
  // Declared after the temporary folder and therefore destroyed before it, so the variable does
  // not outlive the folder it names.
  test::ScopedEnv config_home("XDG_CONFIG_HOME", roaming.path().string());
  const fs::path file = roaming / "Driftmarch" / "driftmarch.cfg";
#endif
  // A missing file is no error and means no window.
  EXPECT_FALSE(game_settings_want_window());

  const std::string windowed = "[options]\nwindow_mode=0\n";
  test::write_file(file, windowed);
  EXPECT_TRUE(game_settings_want_window());
  // The deciding line comes first and is readable, yet invalid bytes in a later comment line make
  // the whole file count for nothing.
  test::write_file(file, windowed + "# \xff\xfe\n");
  EXPECT_FALSE(game_settings_want_window()) << "not UTF-8";

  // The filler is one comment line: 1 for the sign, limit - w - 2 for the letters and 1 for the
  // line end, which is limit - w for a setting of w bytes. Both together fill the limit exactly.
  const std::string filler = "#" + std::string(game_settings_limit - windowed.size() - 2, 'x') + "\n";
  test::write_file(file, filler + windowed);
  EXPECT_EQ(filler.size() + windowed.size(), game_settings_limit);
  EXPECT_TRUE(game_settings_want_window());
  // Putting w more signs in front makes the comment line exactly as long as the limit. The setting
  // then starts on the first byte that is no longer read.
  test::write_file(file, std::string(windowed.size(), '#') + filler + windowed);
  EXPECT_FALSE(game_settings_want_window()) << "the deciding line lies beyond the limit";
#if defined(_WIN32)
  fs::remove(file);
#endif
}

// The launcher's variables a game may see on this system, in their order.
#if defined(_WIN32)
constexpr std::string_view passed_names =
    "SystemRoot WINDIR HOMEDRIVE HOMEPATH USERPROFILE LOCALAPPDATA APPDATA COMPUTERNAME ProgramData "
    "ProgramFiles ProgramFiles(x86) CommonProgramFiles TEMP TMP OS PROCESSOR_ARCHITECTURE PUBLIC "
    "USERNAME USERDOMAIN";
#else
constexpr std::string_view passed_names =
    "HOME USER LOGNAME LANG DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME";
#endif

TEST(GameEnvironment, TheSystemsNamesInTheirOrder) {
  // Joins the names with single spaces, so one comparison covers the names, their number and their
  // order. A variable added to the list must be added to the expected text too.
  std::string names;
  for (std::string_view name : platform::game_variable_names()) {
    if (!names.empty()) names += ' ';
    names += name;
  }
  EXPECT_EQ(names, passed_names);
}

// Every listed variable set to a value of its own but one, which is unset,
// and variables the game must not see.
class LauncherEnvironment {
public:
  LauncherEnvironment() {
    const auto names = platform::game_variable_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
      names_.emplace_back(names[i]);
      // Values reach the game as the system holds them (UTF-16 on
      // Windows), not in a code page: an umlaut arrives whole.
      const std::string value = i == unset ? std::string() : "Wert " + std::to_string(i) + " J\xc3\xb6rg";
      values_.push_back(value);
    }
    // Runs after both vectors are complete, so no later growth can move the strings whose pointers
    // are handed over. A null pointer leaves the variable unset.
    for (std::size_t i = 0; i < names_.size(); ++i)
      scoped_.push_back(
          std::make_unique<test::ScopedEnv>(names_[i].c_str(), i == unset ? nullptr : values_[i].c_str()));
    for (const char* name : {"TARNWICK_REFRESH_TOKEN", "LD_PRELOAD", "PATH", "HTTPS_PROXY"})
      scoped_.push_back(std::make_unique<test::ScopedEnv>(name, "C:\\evil"));
    // The launcher's own environment already holds a language. The game must get the one chosen
    // for it, not this inherited value, and must get it once.
    scoped_.push_back(std::make_unique<test::ScopedEnv>("TARNWICK_LANGUAGE", "xx"));
  }

  // What the game must receive, in this order.
  std::vector<std::string> expected(Language language) const {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (i != unset) entries.push_back(names_[i] + "=" + values_[i]);
    // The language comes after the listed variables, and anything but English is passed as de.
    entries.push_back(std::string("TARNWICK_LANGUAGE=") + (language == Language::en ? "en" : "de"));
    return entries;
  }

private:
  // Index of the variable left out: WINDIR on Windows, USER elsewhere. Index 0 must stay set,
  // because the test of the Windows block looks for its value.
  static constexpr std::size_t unset = 1;
  // Both run in step with the system's list, so one index names a variable and its value. The
  // unset one keeps an empty value as a placeholder.
  std::vector<std::string> names_, values_;
  // Holds the changes to the environment for as long as this object lives, so a test must keep it
  // until the game's environment has been built.
  std::vector<std::unique_ptr<test::ScopedEnv>> scoped_;
};

TEST(GameEnvironment, EachListedVariableOnlyWhenSetThenTheLanguage) {
  LauncherEnvironment launcher;
  for (Language l : {Language::de, Language::en}) EXPECT_EQ(game_environment(l), launcher.expected(l));
}

#if defined(_WIN32)
// The block the system gets: the same entries as UTF-16, each ended by NUL,
// sorted by name ignoring case as Windows asks, and one NUL more.
TEST(GameEnvironment, TheBlockHoldsExactlyTheseEntries) {
  LauncherEnvironment launcher;
  const std::wstring block = platform::environment_block(game_environment(Language::en)).value();
  // The length is given explicitly, because a view made from the bare literal would end at the
  // first NUL and be empty, and every text ends with an empty one.
  ASSERT_TRUE(block.ends_with(std::wstring_view(L"\0\0", 2)));
  std::vector<std::wstring> entries;
  // Each step skips an entry and its NUL, and an empty entry ends the walk. For A=1, NUL, B=2,
  // NUL, NUL the entries start at 0 and 4, and the NUL at 8 stops the loop.
  for (std::size_t at = 0; block[at] != L'\0'; at += entries.back().size() + 1)
    entries.emplace_back(block.c_str() + at);
  // Every entry counts with its NUL, plus the final one: 4 + 4 + 1 = 9 in that example. A larger
  // block would hide something behind its end, which the walk does not see.
  EXPECT_EQ(std::accumulate(entries.begin(), entries.end(), std::size_t{0},
                            [](std::size_t n, const std::wstring& e) { return n + e.size() + 1; }) +
                1,
            block.size());

  std::vector<std::string> expected = launcher.expected(Language::en);
  // The conversion goes through u8string so that the path class reads the bytes as UTF-8. From a
  // plain string it would use the code page and spoil the umlaut.
  std::vector<std::wstring> wide;
  for (const std::string& entry : expected)
    wide.push_back(std::filesystem::path(std::u8string(entry.begin(), entry.end())).native());
  // Cuts off the value, so that entries are ordered by their names alone.
  auto upper_name = [](const std::wstring& entry) {
    std::wstring name = entry.substr(0, entry.find(L'='));
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
    return name;
  };
  std::sort(wide.begin(), wide.end(),
            [&](const auto& a, const auto& b) { return upper_name(a) < upper_name(b); });
  EXPECT_EQ(entries, wide);
  // These two entries are written out by hand, so a mistake shared by the code and the conversion
  // above would still show.
  EXPECT_NE(std::find(entries.begin(), entries.end(), L"TARNWICK_LANGUAGE=en"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), L"SystemRoot=Wert 0 J\u00f6rg"), entries.end());
}
#endif

TEST(LaunchData, OneCompactLineTicketFirst) {
  // The quotation mark in the ticket arrives escaped, and the line break at the end belongs to the
  // line.
  EXPECT_EQ(launch_data_line("t-1\"x", "https://api.example"),
            "{\"ticket\":\"t-1\\\"x\",\"apiUrl\":\"https://api.example\"}\n");
}

// The process tests' small program: it sleeps, or reads its input to the
// end and then writes a report and ends.
const fs::path child_program = TARNWICK_TEST_CHILD;

// A program that is not the game, and one named like it.
platform::StartedProcess start_sleeper(const fs::path& program) {
  platform::ProcessStart start;
  start.program = program;
  start.arguments = {"sleep"};
  return std::move(platform::start_process(start).value());
}

TEST(GameProcess, RecordedIdIsTheGameOnlyWhileItRunsUnderItsName) {
  testing::LauncherWorld world;
  LauncherState state = world.load_state().value();
  // With no id recorded, the answer is a plain no and not an error.
  EXPECT_EQ(game_process_running(state).value(), false);

  // An id that now belongs to another program is cleared and saved.
  auto other = start_sleeper(child_program);
  state.preferences.game_pid = other.process.pid();
  // Saved first, so the empty id read back below must come from the check itself.
  ASSERT_TRUE(store::save_preferences(state.store, state.preferences));
  EXPECT_EQ(game_process_running(state).value(), false);
  EXPECT_FALSE(state.preferences.game_pid);
  EXPECT_FALSE(store::load_preferences(state.store).value().game_pid);
  ASSERT_TRUE(platform::terminate_process(other.process));
  ASSERT_TRUE(platform::child_exit_code(other.process));

  // The same program under the game's name counts until it has ended.
  const fs::path game = world.root() / "bin" / "Driftmarch.exe";
  fs::create_directories(game.parent_path());
  fs::copy_file(child_program, game);
  auto running = start_sleeper(game);
  state.preferences.game_pid = running.process.pid();
  EXPECT_EQ(game_process_running(state).value(), true);
  EXPECT_EQ(ensure_game_not_running(state).error().outermost(), "Bitte das Spiel zuerst beenden.");
  // Being refused must not clear the id, or the next attempt would take the running game for
  // ended.
  EXPECT_EQ(state.preferences.game_pid, running.process.pid());
  ASSERT_TRUE(platform::terminate_process(running.process));
  // Waits for the end without asking for the exit code. On Unix an ended child keeps its id until
  // the code is collected, and in that state too it must not count as running.
  ASSERT_TRUE(platform::wait_for_exit(running.process));
  EXPECT_EQ(game_process_running(state).value(), false);
  EXPECT_FALSE(state.preferences.game_pid);
  ASSERT_TRUE(platform::child_exit_code(running.process));
  // Gone entirely: no such process.
  state.preferences.game_pid = running.process.pid();
  EXPECT_TRUE(ensure_game_not_running(state));
  EXPECT_FALSE(state.preferences.game_pid);
}

#if !defined(_WIN32)
// The check as a start of the launcher runs it, by an unprivileged user whose
// recorded id names a process of root's, whose program path that user may
// not read.
TEST(GameProcess, AnIdOfAProcessThisUserMayNotLookAtIsNotTheGame) {
  const passwd* nobody = ::getpwnam("nobody");
  const group* nogroup = ::getgrnam("nogroup");
  // Changing the owner of files and starting a program as another user both need root, so the test
  // is skipped elsewhere.
  if (::geteuid() != 0 || nobody == nullptr || nogroup == nullptr || !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root, setpriv and the user nobody to run the check unprivileged";
  test::TempFolder scratch;
  const fs::path home = scratch / "home";
  const fs::path check = home / "game_check";
  fs::create_directories(home);
  fs::copy_file(TARNWICK_TEST_GAME_CHECK, check);
  // The other user may pass through the scratch folder to reach its home inside, but may not list
  // it.
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::others_exec);

  const config::BuildConfig config = config::load_build_config().value();
  const std::string scope = config::build_scope(config);
  // This path must match the one the child derives from XDG_DATA_HOME below. If it did not, the
  // child would never see the recorded id, and it would still be there at the end.
  const store::LauncherStore data{home / "data" / "Tarnwick" / scope, scope};
  fs::create_directories(data.data_dir);
  store::Preferences recorded;
  recorded.game_pid = static_cast<std::uint32_t>(::getpid()); // root's, and running
  ASSERT_TRUE(store::save_preferences(data, recorded));
  for (const auto& entry : fs::recursive_directory_iterator(home))
    ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nogroup->gr_gid), 0) << entry.path();
  // The recursive walk visits what lies inside the folder but not the folder itself. The user must
  // own both, because the check saves the settings after clearing the id.
  ASSERT_EQ(::lchown(home.c_str(), nobody->pw_uid, nogroup->gr_gid), 0);

  platform::ProcessStart start;
  start.program = "/usr/bin/setpriv";
  start.arguments = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", check.string()};
  // Old entries of the three names are removed before the new ones are added. Two entries with one
  // name would leave it open which of them the child reads.
  std::vector<std::string> environment = platform::current_environment();
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
    std::erase_if(environment, [&](const std::string& e) { return e.starts_with(std::string(name) + "="); });
  environment.push_back("HOME=" + home.string());
  environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
  environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  start.environment = environment;
  auto checked = platform::start_process(start);
  ASSERT_TRUE(checked) << checked.error().full_text();
  EXPECT_EQ(platform::child_exit_code(checked->process).value_or(-1), 0) << "0: not running, 1: failed";
  // Shows that the check dropped the id and could save that as the unprivileged user, instead of
  // merely answering no.
  EXPECT_FALSE(store::load_preferences(data).value().game_pid);
}
#endif

// A game stand-in that ends when its input is closed.
platform::StartedProcess start_reader(const test::TempFolder& scratch) {
  platform::ProcessStart start;
  start.program = child_program;
  start.arguments = {"report", (scratch / "report.txt").string()};
  // The test holds the other end of the pipe and so decides when the game ends: closing it lets
  // the child finish.
  start.input = platform::StandardStream::pipe;
  start.output = platform::StandardStream::null;
  return std::move(platform::start_process(start).value());
}

std::vector<std::string> calls_after(const RecordingApp& app, std::size_t from) {
  // The list is copied once, because both iterators must belong to the same vector. The start
  // position must not exceed the number of calls.
  const auto calls = app.calls();
  return {calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end()};
}

RecordingApp::Setup with(bool RecordingApp::Setup::*field, bool value) {
  RecordingApp::Setup setup;
  // The pointer to member picks the one switch to change, and the others keep their defaults.
  setup.*field = value;
  return setup;
}

TEST(GameWindow, EachModeAndTheWayBack) {
  using store::GameWindowMode;
  const struct {
    const char* name;
    GameWindowMode mode;
    RecordingApp::Setup setup;
    std::vector<std::string> while_running;
    std::vector<std::string> after_exit;
  } cases[] = {
      {"tray", GameWindowMode::tray, {}, {"tray-show", "hide"}, {"show", "focus", "tray-hide"}},
      {"tray without icon",
       GameWindowMode::tray,
       with(&RecordingApp::Setup::default_icon, false),
       {"minimize"},
       {"show", "unminimize", "focus"}},
      {"tray refused",
       GameWindowMode::tray,
       with(&RecordingApp::Setup::fail_tray, true),
       {"minimize"},
       {"show", "unminimize", "focus"}},
      {"minimize", GameWindowMode::minimize, {}, {"minimize"}, {"show", "unminimize", "focus"}},
      {"open", GameWindowMode::open, {}, {}, {}},
      {"no window", GameWindowMode::tray, with(&RecordingApp::Setup::window_exists, false), {}, {}},
  };
  test::TempFolder scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingApp app;
    // Declared after the app and therefore destroyed before it.
    GameWatchers watchers;
    app.configure(c.setup);
    auto game = start_reader(scratch);
    apply_game_window_mode(app, Language::de, c.mode, std::move(game.process), watchers);
    // The function returns while the game is still running, so the calls made for its start can be
    // compared before anything about its end happens.
    EXPECT_EQ(app.calls(), c.while_running);
    EXPECT_TRUE(app.events_named("game-exited").empty());
    const std::size_t before = app.calls().size();
    game.input.close();
    ASSERT_TRUE(app.wait_for_event("game-exited", 1, limit));
    // Compared as soon as the event arrives, so the window must already be restored when the event
    // is sent. With the window left open, or with none at all, the event comes without any window
    // call.
    EXPECT_EQ(calls_after(app, before), c.after_exit);
    EXPECT_EQ(app.events_named("game-exited").size(), 1u);
    EXPECT_EQ(app.events_named("game-exited")[0].payload, "null");
  }
}

TEST(GameWindow, TrayIconTextsAndHandlers) {
  test::TempFolder scratch;
  for (Language language : {Language::de, Language::en}) {
    RecordingApp app;
    GameWatchers watchers;
    auto game = start_reader(scratch);
    apply_game_window_mode(app, language, store::GameWindowMode::tray, std::move(game.process), watchers);
    const auto tray = app.tray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->id, "launcher");
    EXPECT_EQ(tray->tooltip, "Tarnwick Launcher");
    // An assertion that stops the test, because the next lines index both entries.
    ASSERT_EQ(tray->menu.size(), 2u);
    EXPECT_EQ(tray->menu[0].id, "open");
    EXPECT_EQ(tray->menu[1].id, "quit");
    EXPECT_EQ(tray->menu[0].text, language == Language::en ? "Open launcher" : "Launcher öffnen");
    EXPECT_EQ(tray->menu[1].text, language == Language::en ? "Quit launcher" : "Launcher beenden");

    // The handlers are called directly, as a click would do, while the game is still running. The
    // window comes back and the icon goes without waiting for the exit.
    tray->on_icon_click();
    EXPECT_TRUE(app.window_visible());
    EXPECT_FALSE(app.tray_visible());
    tray->on_menu("open");
    EXPECT_FALSE(app.exit_code());
    tray->on_menu("quit");
    // Quitting asks the app to end with code 0. The recording app merely notes that, so the test
    // can go on.
    EXPECT_EQ(app.exit_code(), 0);
    game.input.close();
    // The game's exit is still reported after quitting was chosen. Waiting for it also keeps the
    // app and the watchers alive until the child is done.
    ASSERT_TRUE(app.wait_for_event("game-exited", 1, limit));
  }
}

} // namespace
} // namespace tarnwick::launcher
