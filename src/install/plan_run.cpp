/*
 * Carries a plan from download through assembly to activation, each stage starting only once the
 * one before it has succeeded. run_plan passes the assembled version to prove_and_activate, while
 * the caller's steps supply the block stream, the publisher check and the activation itself.
 */
#include "install/plan_run.hpp"

namespace tarnwick::install {

namespace {

Status prove_and_activate(const UpdatePlan& plan, const PlanRunSteps& steps, const StopRequest& stop,
                          const ProgressCallback& progress, const Active& fresh) {
  // A stop that came during assembly must not end in an activated version.
  if (stop_requested(stop)) return fail(std::string(interrupted_download_sentence));
  if (progress) progress(ProgressPayload{plan.component, phase_activate, 0, 0, 0});
  const config::VerifiedRelease current = TRY(steps.refetch_release());
  // The envelopes are compared whole, so a release signed again with the same files also ends the
  // run.
  if (current.envelope != plan.envelope) return fail(std::string(newer_release_sentence));
  return steps.activate(fresh);
}

} // namespace

Result<Active> run_plan(const UpdatePlan& plan, const Installation& installation, const PlanRunSteps& steps,
                        const platform::Seams& seams, const StopRequest& stop,
                        const ProgressCallback& progress) {
  TRY(download_blocks(plan, installation, steps.stream_block, stop, progress, seams.free_space));
  const Active fresh =
      TRY(assemble_version(plan, installation, steps.publisher, stop, progress, seams.now()));
  // The result of the folder removal is dropped, so the caller learns what stopped the activation.
  if (auto activated = prove_and_activate(plan, steps, stop, progress, fresh); !activated) {
    (void)remove_version_dir(installation, fresh.id);
    return tl::unexpected(std::move(activated).error());
  }
  return fresh;
}

Status activate_game_version(const Installation& installation, const Active& fresh) {
  // Must come first: if this write fails, nothing is pruned and the earlier version folders
  // remain.
  TRY(write_active(installation, fresh));
  (void)prune_versions(installation, fresh.id);
  return {};
}

} // namespace tarnwick::install
