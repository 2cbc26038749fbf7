#pragma once

// Carrying out an update plan: download what is missing, assemble and prove
// the new version, and activate it only when the release the service offers
// right now is still the planned one.

#include <functional>

#include "config/trust.hpp"
#include "core/error.hpp"
#include "install/active.hpp"
#include "install/assembly.hpp"
#include "install/download.hpp"
#include "install/layout.hpp"
#include "install/progress.hpp"
#include "install/stop_request.hpp"
#include "install/update_plan.hpp"
#include "install/verification.hpp"
#include "platform/seams.hpp"

namespace tarnwick::install {

inline constexpr std::string_view newer_release_sentence =
    "Ein neueres Update ist verfügbar. Bitte erneut prüfen.";
inline constexpr std::string_view interrupted_download_sentence = "Download unterbrochen.";

// What a plan run needs from outside the engine.
struct PlanRunSteps {
  // Each block is checked while its body streams in.
  BlockStreamFetch stream_block;
  config::PublisherCheck publisher;
  // Fetches the component's release again with fresh trust and accepts it
  // against the floor (raising it).
  std::function<Result<config::VerifiedRelease>()> refetch_release;
  // Makes the proven version the one in use.
  std::function<Status(const Active& fresh)> activate;
};

// Downloads the plan's missing blocks, assembles and checks the new version,
// then (phase "activate") refetches the release, which must be the planned
// one, and activates. A failure after assembly removes the new version
// folder again; the installed version is never touched before activation.
// The seams' free-space query and clock decide whether the download fits
// and whether the release has expired.
Result<Active> run_plan(const UpdatePlan& plan, const Installation& installation, const PlanRunSteps& steps,
                        const platform::Seams& seams, const StopRequest& stop,
                        const ProgressCallback& progress);

// The game's activation: active.json names the version, then every other
// version folder goes (a failure there only leaves it behind).
Status activate_game_version(const Installation& installation, const Active& fresh);

} // namespace tarnwick::install
