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
  // The game runs as this user: an id of a process that has ended, or that
  // this user may not look at, is not the game any more.
  const std::optional<std::filesystem::path> image =
      TRY(platform::user_program_path(*state.preferences.game_pid));
  if (!image || image->filename().string() != game_program_name) return forget_game(state);
  return true;
}

Status ensure_game_not_running(LauncherState& state) {
  if (TRY(game_process_running(state))) return fail("Bitte das Spiel zuerst beenden.");
  return {};
}

} // namespace tarnwick::launcher
