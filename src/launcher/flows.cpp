/*
 * Builds the launcher's state and works out what comes next: a launcher update, an install or
 * update of the game, or a game ready to play. refresh_account fetches fresh start data, restores
 * the session and ends in check_status, which calls check_for_update and then decides whether a
 * found plan may start by itself. Results travel through state.plan and state.ready_version; a
 * finished check sets at most one of them. check_for_update needs start data that has not expired,
 * so refresh_bootstrap has to come first.
 */
#include "launcher/flows.hpp"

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
#include "launcher/game_process.hpp"
#include "platform/own_process.hpp"
#include "platform/process.hpp"
#include "store/preferences.hpp"

namespace tarnwick::launcher {

namespace fs = std::filesystem;

namespace {

// Announces the start of a check with all counters at zero. The callback may be empty; then
// nothing is reported.
void emit_check(const install::ProgressCallback& progress, store::Component component) {
  if (progress) progress(install::ProgressPayload{component, install::phase_check, 0, 0, 0});
}

bool confirm_update_start(const LauncherOptions& options) {
  return options.confirm_update_start ? options.confirm_update_start() : install::is_confirm_update_start();
}

// A stored release that cannot be read only costs the reuse of its blocks.
std::string read_release_or_empty(const fs::path& file) {
  auto bytes = files::read_file_limited(file, release::max_envelope_bytes);
  return bytes ? std::move(*bytes) : std::string();
}

// Offers the running launcher's own folder and its kept release as the base to reuse blocks from.
// If building the plan fails, TRY returns before state.plan is assigned.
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
  // plan_launcher_update reads this very file as the running version's release, so it is written
  // only once the launcher has been found current.
  TRY(files::write_file_atomically(updates.root / install::stage_release, release.envelope));
  return {};
}

// Ends in one of three ways: a ready version, a plan, or a failure that the caller clears up
// after.
Status check_game(LauncherState& state, const config::BuildConfig& trust, const config::Bootstrap& bootstrap,
                  const install::ProgressCallback& progress) {
  emit_check(progress, store::Component::game);
  std::string envelope = TRY(api::fetch_release_envelope(state.api, store::Component::game));
  // This and the version floor come before anything touches the game folder, so a refused release
  // leaves the installation as it was. The envelope text is moved in and used from the verified
  // release afterwards.
  config::VerifiedRelease release = TRY(config::verify_against_floor(
      trust, state.store, store::Component::game, std::move(envelope), state_now(state)));
  TRY(config::check_version_floor(bootstrap, release.manifest));

  const install::Installation game = install::game_installation(state.store, state.preferences);
  TRY(install::ensure_install_marker(game));
  auto read = install::read_active(game);
  // A failed read counts as no active version: the plan is then built as if nothing were
  // installed.
  const std::optional<install::Active> active = read ? std::move(*read) : std::nullopt;

  // Only the very same sequence can be ready. With version 12 active and 13 released the files are
  // not verified at all; 12 merely becomes the base for the plan.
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

  std::optional<install::InstalledVersion> installed;
  if (active) {
    auto stored = install::read_version_release(game, *active);
    // If the stored release cannot be read, the folder is still passed on, with an empty text in
    // its place.
    installed = install::InstalledVersion{install::package_dir(game, active->id),
                                          stored ? std::move(*stored) : std::string()};
  }
  state.plan = TRY(install::build_update_plan(release.manifest, release.envelope, store::Component::game,
                                              trust, game, installed));
  return {};
}

} // namespace

Result<LauncherState> initialize_launcher(Language language, const LauncherOptions& options) {
  // The steps build on each other: the configuration gives the scope of the store, and the store
  // gives the preferences. The first failure ends the start, and no partly filled state is
  // returned.
  config::BuildConfig config = TRY(options.load_config ? options.load_config() : config::load_build_config());
  store::LauncherStore store = TRY(store::launcher_store(config::build_scope(config)));
  store::Preferences preferences = TRY(store::load_preferences(store));
  api::ClientOptions client = options.client;
  if (!client.now && options.now) client.now = options.now;
  api::ApiClient api = TRY(api::build_api_client(config, language, std::move(client)));
  // Filled by position, so the order must follow the fields of LauncherState. The three empty
  // values are bootstrap, plan and ready_version; the two false ones are automatic and
  // exit_for_update.
  return LauncherState{std::move(preferences),
                       std::move(config),
                       std::move(store),
                       std::move(api),
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       false,
                       false,
                       options};
}

// Clears first and fetches second: after a failed fetch no old start data remains, and
// valid_bootstrap then refuses further checks. The plan and the ready version go too, because they
// were worked out under the old data.
Status refresh_bootstrap(LauncherState& state) {
  state.bootstrap.reset();
  state.plan.reset();
  state.ready_version.reset();
  state.bootstrap = TRY(api::fetch_bootstrap(state.api));
  return {};
}

Status refresh_account(LauncherState& state, const install::ProgressCallback& progress,
                       bool automatic_allowed) {
  TRY(refresh_bootstrap(state));
  // Finding no player is not a failure; it only skips the account fetch below. An error while
  // restoring ends the refresh.
  const std::optional<api::Player> player = TRY(api::restore_session(state.api));
  if (player) TRY(api::fetch_me(state.api));
  return check_status(state, progress, automatic_allowed);
}

Status check_status(LauncherState& state, const install::ProgressCallback& progress, bool automatic_allowed) {
  // While the game runs nothing is checked: plan, ready version and preferences stay as they are.
  if (TRY(game_process_running(state))) return {};
  TRY(check_for_update(state, progress));

  store::Preferences& preferences = state.preferences;
  if (!state.plan) {
    // With neither a plan nor a ready version, as for a player who is not signed in, verified and
    // entitled, the preferences are left alone.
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
  // A launcher update that failed before is not wanted again: with failed_update 7 a plan for
  // sequence 7 gives false, one for 8 gives true.
  if (state.plan->component == store::Component::launcher)
    wanted = !preferences.failed_update || *preferences.failed_update != state.plan->manifest.sequence;
  else
    wanted = preferences.pending == store::Component::game || state.plan->update_of_installed_game;
  // All three must hold. A paused player still gets the plan, but it does not start by itself. The
  // returns above do not touch this flag.
  state.automatic = automatic_allowed && !preferences.paused && wanted;
  return {};
}

// Drops the old results before the first step that can fail, so even expired start data leaves
// neither a plan nor a ready version behind.
Status check_for_update(LauncherState& state, const install::ProgressCallback& progress) {
  state.plan.reset();
  state.ready_version.reset();

  const api::SignedBootstrap* signed_bootstrap = TRY(valid_bootstrap(state));
  const config::Bootstrap bootstrap = signed_bootstrap->bootstrap;
  // Release checks and plans use this filtered copy, while the publisher checks below use
  // state.config.
  const config::BuildConfig trust = config::without_revoked_release_keys(bootstrap, state.config);

  const std::optional<api::Player> player = api::current_player(state.api);
  // Counts as success with nothing to do, so no release is fetched for such a player.
  if (!player || !player->verified || !player->entitled) return {};

  // Any failure below must leave neither a plan nor a ready version.
  auto outcome = [&]() -> Status {
    emit_check(progress, store::Component::launcher);
    std::string envelope = TRY(api::fetch_release_envelope(state.api, store::Component::launcher));
    config::VerifiedRelease launcher = TRY(config::verify_against_floor(
        trust, state.store, store::Component::launcher, std::move(envelope), state_now(state)));

    const SemVer released = TRY(parse_semver(launcher.manifest.version));
    const SemVer minimum = TRY(parse_semver(bootstrap.min_launcher));
    // Fails when the released launcher is itself older than the required minimum, since installing
    // it would not meet that minimum: 1.4.0 against 1.5.0 fails, equal versions pass.
    if (semver_order(released, minimum) < 0) return fail(std::string(launcher_update_pending_sentence));

    const fs::path folder = TRY(running_launcher_folder(state.options));
    // The version alone is not enough: a launcher with the right version but files that fail the
    // check also gets a plan. When the versions differ, the files are not checked at all.
    const bool current =
        launcher.manifest.version == config::build_version() &&
        install::verify_release_files(folder, launcher.manifest, config::publisher_check(state.config));
    // The launcher goes first. If it needs an update the game is not looked at in this run, so the
    // one plan slot never has to hold both.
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

Result<fs::path> running_launcher_folder(const LauncherOptions& options) {
  Result<fs::path> folder = [&]() -> Result<fs::path> {
    if (options.launcher_folder) return options.launcher_folder();
    const fs::path program = TRY(platform::own_executable_path());
    return program.parent_path();
  }();
  if (!folder)
    return tl::unexpected(std::move(folder).error().context(std::string(launcher_folder_missing_sentence)));
  if (folder->empty()) return fail(std::string(launcher_folder_missing_sentence));
  return folder;
}

} // namespace tarnwick::launcher
