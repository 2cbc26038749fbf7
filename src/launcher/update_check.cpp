/*
 * Works out what the launcher can offer and leaves it in the state as a plan or a ready version.
 * check_for_update looks at the launcher first: it fetches and verifies the release, then compares
 * it with the running files. Only when the launcher is current does check_game do the same for the
 * game. Each envelope is verified before its manifest is used.
 */
#include "launcher/update_check.hpp"

#include <optional>
#include <string>
#include <utility>

#include "api/account.hpp"
#include "api/requests.hpp"
#include "config/publisher.hpp"
#include "config/trust.hpp"
#include "core/semver.hpp"
#include "files/file_rules.hpp"
#include "install/active.hpp"
#include "install/assembly.hpp"
#include "install/handoff.hpp"
#include "install/layout.hpp"
#include "install/planning.hpp"
#include "install/verification.hpp"

namespace tarnwick::launcher {

namespace fs = std::filesystem;

namespace {

// The callback may be empty. The amounts are zero because a check has no byte counts to show.
void emit_check(const install::ProgressCallback& progress, store::Component component) {
  if (progress) progress(install::ProgressPayload{component, install::phase_check, 0, 0, 0});
}

// A function set in the options replaces the install layer's own answer.
bool confirm_update_start(const LauncherOptions& options) {
  return options.confirm_update_start ? options.confirm_update_start() : install::is_confirm_update_start();
}

// A stored release that cannot be read only costs the reuse of its blocks.
std::string read_release_or_empty(const fs::path& file) {
  auto bytes = files::read_file_limited(file, release::max_envelope_bytes);
  return bytes ? std::move(*bytes) : std::string();
}

// The running launcher's folder serves as the installed version, together with the release that
// record_current_launcher stored. Without a stored release the plan is still built, with an empty
// text in its place.
Status plan_launcher_update(LauncherState& state, const config::BuildConfig& trust,
                            const config::VerifiedRelease& release, const fs::path& launcher_folder) {
  const install::Installation updates = install::launcher_updates_installation(state.store);
  install::InstalledVersion running{launcher_folder,
                                    read_release_or_empty(updates.root / install::stage_release)};
  state.plan = TRY(install::build_update_plan(release.manifest, release.envelope, store::Component::launcher,
                                              trust, updates, running));
  return {};
}

// The running launcher is current: its release is kept for the next
// launcher update to reuse blocks from, and old update stages go.
Status record_current_launcher(LauncherState& state, const config::VerifiedRelease& release) {
  const install::Installation updates = install::launcher_updates_installation(state.store);
  TRY(install::create_install_folders(updates));
  // A launcher confirming its own update still needs its stage folder.
  if (!confirm_update_start(state.options)) (void)install::prune_versions(updates, std::nullopt);
  // Reached only after the running files matched this release, since plan_launcher_update later
  // takes the stored file as the release of the running launcher.
  TRY(files::write_file_atomically(updates.root / install::stage_release, release.envelope));
  return {};
}

Status check_game(LauncherState& state, const config::BuildConfig& trust, const config::Bootstrap& bootstrap,
                  const install::ProgressCallback& progress) {
  emit_check(progress, store::Component::game);
  std::string envelope = TRY(api::fetch_release_envelope(state.api, store::Component::game));
  config::VerifiedRelease release = TRY(config::verify_against_floor(
      trust, state.store, store::Component::game, std::move(envelope), state_now(state)));
  // A second lower bound: the release has already passed the one kept in the store, and here it
  // must also meet the one in the bootstrap.
  TRY(config::check_version_floor(bootstrap, release.manifest));

  const install::Installation game = install::game_installation(state.store, state.preferences);
  TRY(install::ensure_install_marker(game));
  // An unreadable active record is treated like no installation, so the plan below starts from
  // nothing instead of failing.
  auto read = install::read_active(game);
  const std::optional<install::Active> active = read ? std::move(*read) : std::nullopt;

  // Files are verified only when the sequences match. With 41 active and 42 released the check is
  // skipped and an update is planned; with 42 active the files decide between ready and repair.
  if (active && active->sequence == release.manifest.sequence) {
    // A damaged or changed file is no error: the plan below repairs it.
    if (install::verify_installation(install::package_dir(game, active->id), release.manifest,
                                     config::publisher_check(state.config))) {
      state.ready_version = *active;
      // A run ended between activation and its clean-up leaves the older
      // versions and the downloaded blocks; they go now, as after a
      // finished run, and a failure only leaves them for the next start.
      (void)install::prune_versions(game, active->id);
      (void)install::clear_downloads(game);
      return {};
    }
  }

  // Stays empty for a first install. For an active version the folder is passed on even when its
  // stored release cannot be read.
  std::optional<install::InstalledVersion> installed;
  if (active) {
    auto stored = install::read_version_release(game, *active);
    installed = install::InstalledVersion{install::package_dir(game, active->id),
                                          stored ? std::move(*stored) : std::string()};
  }
  state.plan = TRY(install::build_update_plan(release.manifest, release.envelope, store::Component::game,
                                              trust, game, installed));
  return {};
}

} // namespace

Status check_for_update(LauncherState& state, const install::ProgressCallback& progress) {
  // Cleared before the first step that can fail, so the early returns below also leave neither.
  state.plan.reset();
  state.ready_version.reset();

  const api::SignedBootstrap* signed_bootstrap = TRY(valid_bootstrap(state));
  const config::Bootstrap bootstrap = signed_bootstrap->bootstrap;
  // Release keys revoked by the bootstrap are left out of this copy, which is used for verifying
  // envelopes and for building plans.
  const config::BuildConfig trust = config::without_revoked_release_keys(bootstrap, state.config);

  const std::optional<api::Player> player = api::current_player(state.api);
  // Without a verified and entitled player the check succeeds with nothing to offer, not even a
  // launcher update.
  if (!player || !player->verified || !player->entitled) return {};

  // Any failure below must leave neither a plan nor a ready version.
  auto outcome = [&]() -> Status {
    emit_check(progress, store::Component::launcher);
    std::string envelope = TRY(api::fetch_release_envelope(state.api, store::Component::launcher));
    config::VerifiedRelease launcher = TRY(config::verify_against_floor(
        trust, state.store, store::Component::launcher, std::move(envelope), state_now(state)));

    const SemVer released = TRY(parse_semver(launcher.manifest.version));
    const SemVer minimum = TRY(parse_semver(bootstrap.min_launcher));
    // Compares the released launcher, not the running one: with 1.4.0 released and a minimum of
    // 1.5.0, even updating would not reach the minimum, so the check ends here.
    if (semver_order(released, minimum) < 0) return fail(std::string(launcher_update_pending_sentence));

    const fs::path folder = TRY(running_launcher_folder(state.options));
    // The version alone is not enough: a launcher with the right version but changed files is not
    // current and gets a plan as well.
    const bool current =
        launcher.manifest.version == config::build_version() &&
        install::verify_release_files(folder, launcher.manifest, config::publisher_check(state.config));
    if (!current) return plan_launcher_update(state, trust, launcher, folder);

    TRY(record_current_launcher(state, launcher));
    return check_game(state, trust, bootstrap, progress);
  }();
  if (!outcome) {
    state.plan.reset();
    state.ready_version.reset();
  }
  return outcome;
}

} // namespace tarnwick::launcher
