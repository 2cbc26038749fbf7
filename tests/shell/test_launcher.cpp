// The launcher application with the test pages, the command layer's own
// readers and small command bodies, and the automation hook: what the
// process tests drive. TARNWICK_TEST_APP_ID keeps parallel tests apart on
// the session bus; TARNWICK_TEST_CONFIRM_LOG records every confirmation.
//
// Actions: `install` goes to the tray as in tray mode, `support` asks for
// the exit with code 0, `play` starts a stand-in game that runs until its
// input closes, minimises the window and shows the tray icon, whose "quit"
// ends the game as it ends the launcher; every action answers
// {"action": <index>}.

#include <cstdlib>
#include <fstream>

#include "launcher/action.hpp"
#include "launcher/game_window.hpp"
#include "platform/process.hpp"
#include "shell/application.hpp"
#include "shell/automation.hpp"

namespace tarnwick::shell::generated {
AssetTable test_page_assets();
}

namespace {

using namespace tarnwick;

// The running stand-in game's input: closing it ends the game.
platform::InputPipe game_input;

Status play(launcher::AppHandle& handle, launcher::Desktop& desktop, Language language) {
  platform::ProcessStart start;
  start.program = "/bin/cat";
  start.input = platform::StandardStream::pipe;
  start.output = platform::StandardStream::null;
  auto game = platform::start_process(start);
  if (!game) return fail(std::move(game).error());
  game_input = std::move(game->input);
  launcher::apply_game_window_mode(handle, language, store::GameWindowMode::minimize,
                                   std::move(game->process), desktop.game_watchers());
  // The game ends just as the launcher does: its watcher wakes while the
  // shell is ending.
  launcher::TrayIcon icon = launcher::launcher_tray_icon(handle, language);
  icon.on_menu = [quit = icon.on_menu](std::string_view item) {
    if (item == launcher::tray_quit_item) game_input.close();
    quit(item);
  };
  return handle.show_tray_icon(std::move(icon));
}

} // namespace

int main(int, char** argv) {
  shell::LauncherApp app;
  if (const char* id = std::getenv("TARNWICK_TEST_APP_ID")) app.application_id = id;
  app.build_context = [] { return shell::build_app_context(shell::generated::test_page_assets()); };
  app.bodies = [](launcher::Desktop&) {
    launcher::CommandBodies bodies;
    bodies.read_action = launcher::deserialize_action;
    bodies.read_language = launcher::language_command_arg;
    bodies.perform = [](launcher::AppHandle& handle, launcher::Desktop& desktop,
                        const launcher::Action& action,
                        Language language) -> tl::expected<std::string, std::string> {
      if (std::holds_alternative<launcher::action::Play>(action))
        if (auto played = play(handle, desktop, language); !played)
          return tl::unexpected<std::string>(played.error().outermost());
      if (std::holds_alternative<launcher::action::Install>(action)) {
        if (auto shown = handle.show_tray_icon(launcher::launcher_tray_icon(handle, language)); !shown)
          return tl::unexpected<std::string>(shown.error().outermost());
        (void)handle.hide_main_window();
      }
      if (std::holds_alternative<launcher::action::Support>(action)) handle.exit(0);
      return "{\"action\":" + std::to_string(action.index()) + "}";
    };
    bodies.news = [](Language language) -> tl::expected<std::string, std::string> {
      return "[{\"title\":\"" + std::string(language_code(language)) + "\"}]";
    };
    bodies.confirm_update_start = []() -> Status {
      if (const char* log = std::getenv("TARNWICK_TEST_CONFIRM_LOG"))
        std::ofstream(log, std::ios::app) << "confirm\n";
      return {};
    };
    return bodies;
  };
  app.on_started = [](shell::Shell& s) { shell::start_automation(s); };
  return shell::run_launcher_app(std::move(app), argv[0]);
}
