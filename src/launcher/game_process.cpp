#include "launcher/game_process.hpp"

#include "platform/process.hpp"
#include "store/preferences.hpp"

namespace tarnwick::launcher {

namespace {
Result<bool> forget_game(LauncherState& state) {
  state.preferences.game_pid.reset();
  TRY(store::save_preferences(state.store, state.preferences));
  return false;
}
} // namespace

Result<bool> game_process_running(LauncherState& state) {
  if (!state.preferences.game_pid) return false;
  std::optional<platform::ProcessHandle> process = TRY(platform::open_process(*state.preferences.game_pid));
  if (!process) return forget_game(state);
  if (TRY(platform::process_has_exited(*process))) {
    process->close();
    return forget_game(state);
  }
  const std::filesystem::path image = TRY(platform::process_image_path(*process));
  if (image.filename().string() != game_program_name) return forget_game(state);
  return true;
}

Status ensure_game_not_running(LauncherState& state) {
  if (TRY(game_process_running(state))) return fail("Bitte das Spiel zuerst beenden.");
  return {};
}

} // namespace tarnwick::launcher
