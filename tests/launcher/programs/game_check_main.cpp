// The launcher's check of the recorded game process, on the settings in the
// data folder (XDG_DATA_HOME), as a start of the launcher runs it; for
// running the check as a user other than the recorded process's.
// Exit status: 0 not running, 2 running, 1 the check failed (its sentence on
// standard error).

#include <iostream>

#include "launcher/game_process.hpp"
#include "launcher/load_launcher.hpp"
#include "platform/seams.hpp"

int main() {
  using namespace tarnwick;
  launcher::LauncherOptions options;
  options.seams = platform::system_seams();
  auto state = launcher::initialize_launcher(Language::de, options);
  if (!state) {
    std::cerr << state.error().full_text() << "\n";
    return 1;
  }
  auto running = launcher::game_process_running(*state);
  if (!running) {
    std::cerr << running.error().full_text() << "\n";
    return 1;
  }
  return *running ? 2 : 0;
}
