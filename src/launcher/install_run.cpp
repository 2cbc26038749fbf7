/*
 * Carries out an update plan for the game or the launcher itself. run_install_or_repair makes sure
 * there is a current plan, and run_install takes it out of the state, records the work as pending
 * and gives install::run_plan the steps that need the service or the state. Those steps share one
 * set of freshly fetched start data, which replaces the state's own only after success. When the
 * run stops or fails, stop_early saves the work as paused and puts a recomputed plan back.
 */
#include "launcher/install_run.hpp"

#include "api/requests.hpp"
#include "config/publisher.hpp"
#include "config/trust.hpp"
#include "install/download.hpp"
#include "install/handoff.hpp"
#include "install/layout.hpp"
#include "install/plan_run.hpp"
#include "launcher/game_start.hpp"
#include "launcher/refresh_account.hpp"
#include "platform/process.hpp"

namespace tarnwick::launcher {

namespace {

// Puts the work back as paused and the plan as what is still missing.
Result<std::string> stop_early(LauncherState& state, install::UpdatePlan plan,
                               const install::Installation& installation, const install::StopRequest& stop,
                               Error error) {
  // Read once, so that the clean-up and the message below follow the same request even if it
  // changes meanwhile.
  const std::uint8_t request = stop.load(std::memory_order_relaxed);
  state.preferences.paused = true;
  if (request == install::stop_cancel) {
    // Only a cancel forgets the pending component and drops the downloads. A pause or a failure
    // keeps both, so the new plan can count the stored blocks.
    state.preferences.pending.reset();
    TRY(install::clear_downloads(installation));
  }
  TRY(store::save_preferences(state.store, state.preferences));
  state.plan = install::plan_download(std::move(plan), installation);
  switch (request) {
  case install::stop_none: return tl::unexpected(std::move(error));
  case install::stop_pause: return std::string("Download pausiert.");
  default: return std::string("Download abgebrochen.");
  }
}

} // namespace

Result<std::string> run_install(LauncherState& state, install::StopRequest& stop,
                                const install::ProgressCallback& progress) {
  TRY(valid_bootstrap(state));
  if (!state.plan) return fail("Bitte die Spielberechtigung prüfen.");
  install::UpdatePlan plan = std::move(*state.plan);
  // Moving from an optional leaves it engaged, so it is reset explicitly; otherwise a hollow plan
  // would look usable to the next call.
  state.plan.reset();
  const bool launcher = plan.component == store::Component::launcher;
  const install::Installation installation = launcher
                                                 ? install::launcher_updates_installation(state.store)
                                                 : install::game_installation(state.store, state.preferences);

  // Saved before the work begins, so the settings name the unfinished component even if the
  // launcher ends midway.
  state.preferences.pending = plan.component;
  state.preferences.paused = false;
  TRY(store::save_preferences(state.store, state.preferences));

  std::optional<api::SignedBootstrap> fresh_start;
  install::PlanRunSteps steps;
  steps.stream_block = [&state](const release::Block& block, std::string& body,
                                const install::BlockArrived& arrived, const install::BlockWaiting& waiting) {
    return api::fetch_block_into(state.api, block, body, arrived, waiting);
  };
  steps.publisher = config::publisher_check(state.config);
  // Must run before activate, which reads fresh_start without checking that it is set. The release
  // is verified with the keys left after the revocations in this new start data, not with those
  // known when the plan was made.
  steps.refetch_release = [&]() -> Result<config::VerifiedRelease> {
    fresh_start = TRY(api::fetch_bootstrap(state.api));
    const config::BuildConfig trust =
        config::without_revoked_release_keys(fresh_start->bootstrap, state.config);
    std::string envelope = TRY(api::fetch_release_envelope(state.api, plan.component));
    return config::verify_against_floor(trust, state.store, plan.component, std::move(envelope),
                                        state_now(state));
  };
  steps.activate = [&](const install::Active& fresh) -> Status {
    if (launcher) {
      const std::filesystem::path folder = TRY(running_launcher_folder(state.options));
      TRY(install::start_update_helper(state.store, state.config, fresh.id, fresh_start->bytes,
                                       state.api.language(), folder));
      // Set only once the helper has started; a failure before that leaves the launcher running.
      state.exit_for_update = true;
      return {};
    }
    // The floor comes from the start data fetched during this run, so a version it no longer
    // allows is refused before it becomes active. ready_version follows only after the activation
    // succeeded.
    TRY(config::check_version_floor(fresh_start->bootstrap, plan.manifest));
    TRY(install::activate_game_version(installation, fresh));
    state.ready_version = fresh;
    return {};
  };

  auto ran = install::run_plan(plan, installation, steps, state.options.seams, stop, progress);
  // The steps refer to plan, so it may be moved only after run_plan has returned.
  if (!ran) return stop_early(state, std::move(plan), installation, stop, std::move(ran).error());
  state.bootstrap = std::move(fresh_start);

  state.preferences.pending.reset();
  state.preferences.failed_update.reset();
  // Saved before the downloads are cleared: if saving fails, the blocks are still there. A failed
  // clearing does not undo a finished install.
  TRY(store::save_preferences(state.store, state.preferences));
  (void)install::clear_downloads(installation);
  return std::string(launcher ? launcher_restarts_sentence : game_ready_sentence);
}

Result<std::string> run_install_or_repair(LauncherState& state, install::StopRequest& stop,
                                          const install::ProgressCallback& progress, bool repair) {
  TRY(ensure_game_not_running(state));
  // A plan that is still valid needs no round trip to the service.
  const bool plan_usable =
      !repair && valid_bootstrap(state) && state.plan && state.plan->manifest.expires_at > state_now(state);
  if (!plan_usable) TRY(refresh_account(state, progress, false));
  // The refresh can end with a ready version instead of a plan, and then there is nothing to run.
  if (state.ready_version) return std::string(all_files_fine_sentence);
  return run_install(state, stop, progress);
}

} // namespace tarnwick::launcher
