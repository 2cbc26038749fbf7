/*
 * Builds what the game process needs and starts it. start_game checks the state, requests a
 * ticket, launches the program from the ready version's folder, records its process id and then
 * writes the ticket and service address to its standard input. The other functions supply the
 * parts: the window choice from the player's settings, the environment, and the line for the pipe.
 * The ticket travels over that pipe alone, not in the arguments or the environment set here.
 */
#include "launcher/game_start.hpp"

#include <nlohmann/json.hpp>

#include "api/requests.hpp"
#include "core/utf8.hpp"
#include "install/layout.hpp"
#include "platform/file_system.hpp"
#include "platform/game_variables.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "store/launcher_store.hpp"

namespace tarnwick::launcher {

// A borderless_fullscreen line is only provisional, while window_mode settles the answer at once.
// Under [options], "borderless_fullscreen=false" alone gives true, but followed by "window_mode=1"
// it gives false. Empty text gives false.
bool windowed_from_settings(std::string_view text) {
  bool windowed = false;
  bool in_options = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a line break. Without the npos case, end + 1 would wrap to 0 and the
    // loop would read the same text forever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    if (line.starts_with('[')) {
      // The header must match exactly after trimming; any other section switches the reading off
      // again.
      in_options = line == "[options]";
      continue;
    }
    if (!in_options) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim_white_space(line.substr(0, equals));
    const std::string_view value = trim_white_space(line.substr(equals + 1));
    if (key == "borderless_fullscreen") {
      // A repeated key overrides the earlier one, and any value other than "false" sets full
      // screen again.
      windowed = value == "false";
    } else if (key == "window_mode") {
      // The explicit mode decides; later lines do not count.
      return value == "0";
    }
  }
  return windowed;
}

bool game_settings_want_window() {
  const auto file = store::game_settings_path();
  if (!file) return false;
  const auto text = platform::read_file_head(*file, game_settings_limit);
  if (!text || !is_valid_utf8(*text)) return false;
  return windowed_from_settings(*text);
}

std::vector<std::string> game_environment(Language language) {
  std::vector<std::string> environment;
  // Variables that are not set are left out rather than passed on empty.
  for (std::string_view name : platform::game_variable_names()) {
    const std::string key(name);
    // Read as UTF-8 from the system's own text (UTF-16 on Windows), never
    // through the C library's code-page view of it.
    if (auto value = platform::environment_variable(key)) environment.push_back(key + "=" + *value);
  }
  environment.push_back(std::string(language_environment_name) + "=" + std::string(language_code(language)));
  return environment;
}

std::string launch_data_line(std::string_view ticket, std::string_view api_url) {
  nlohmann::ordered_json data;
  data["ticket"] = ticket;
  data["apiUrl"] = api_url;
  std::string line;
  line.reserve(128);
  // Line breaks inside the values are escaped by the dump, so the one added below is the only raw
  // one and marks the end of the data. Invalid UTF-8 is replaced instead of making the dump throw.
  line = data.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  line += '\n';
  return line;
}

Result<platform::ProcessHandle> start_game(LauncherState& state, const install::ProgressCallback& progress) {
  const api::SignedBootstrap* bootstrap = TRY(valid_bootstrap(state));
  if (bootstrap->bootstrap.maintenance)
    return fail("Derzeit läuft eine Wartung. Bitte später erneut versuchen.");
  if (!state.ready_version) return fail("Bitte zuerst aktualisieren oder die Installation reparieren.");
  const std::filesystem::path folder = install::package_dir(
      install::game_installation(state.store, state.preferences), state.ready_version->id);

  if (progress) progress(install::ProgressPayload{store::Component::game, std::string(phase_start), 0, 0, 0});
  // Requested only after the maintenance and version checks, so a refused start uses up no ticket.
  const api::Ticket ticket = TRY(api::request_launch_ticket(state.api));

  platform::ProcessStart start;
  start.program = folder / game_program_name;
  if (game_settings_want_window()) start.arguments.push_back("--windowed");
  start.arguments.push_back("--");
  start.arguments.push_back("--launcher");
  start.environment = game_environment(state.api.language());
  start.working_folder = folder;
  start.input = platform::StandardStream::pipe;
  start.output = platform::StandardStream::null;
  start.error = platform::StandardStream::null;
  platform::StartedProcess game =
      TRY_CONTEXT("Tarnwick konnte nicht gestartet werden. Bitte die Installation reparieren.",
                  platform::start_process(start));

  // From here on the game runs; a failure leaves it running with its input
  // closed, and the page's next status check finds it.
  state.preferences.game_pid = game.process.pid();
  // Saved before the launch data is written, so game_process_running can find the game even if a
  // later step fails.
  TRY(store::save_preferences(state.store, state.preferences));

  platform::InputPipe input = std::move(game.input);
  const api::SignedBootstrap* current = TRY(valid_bootstrap(state));
  const std::string line = launch_data_line(ticket.ticket, current->bootstrap.api_url);
  if (!input.is_open()) return fail("Die private Verbindung zum Spiel fehlt.");
  auto written = input.write_all(line);
  // Closed before the result is looked at, so the game sees the end of its input whether or not
  // the write succeeded.
  input.close();
  if (!written)
    return fail(
        std::move(written).error().context("Das Spiel konnte die Startfreigabe nicht entgegennehmen."));
  return std::move(game.process);
}

} // namespace tarnwick::launcher
