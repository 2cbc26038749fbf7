/*
 * Runs the update check unless the game is running, clears settled run settings once a game is
 * ready, and decides whether an offered run may start by itself.
 */
#include "launcher/status_check.hpp"

#include "launcher/game_process.hpp"
#include "launcher/update_check.hpp"
#include "store/preferences.hpp"

namespace tarnwick::launcher {

Status check_status(LauncherState& state, const install::ProgressCallback& progress, bool automatic_allowed) {
  if (TRY(game_process_running(state))) return {};
  TRY(check_for_update(state, progress));

  store::Preferences& preferences = state.preferences;
  if (!state.plan) {
    if (state.ready_version) {
      // A verified game is ready: nothing is pending any more.
      preferences.pending.reset();
      preferences.paused = false;
      preferences.failed_update.reset();
      TRY(store::save_preferences(state.store, preferences));
    }
    return {};
  }

  bool wanted = false;
  // A launcher update that failed before is still offered but waits for the player: with
  // failed_update 12, sequence 12 does not start by itself, while 13 does.
  if (state.plan->component == store::Component::launcher)
    wanted = !preferences.failed_update || *preferences.failed_update != state.plan->manifest.sequence;
  else
    wanted = preferences.pending == store::Component::game || state.plan->update_of_installed_game;
  state.automatic = automatic_allowed && !preferences.paused && wanted;
  return {};
}

} // namespace tarnwick::launcher
