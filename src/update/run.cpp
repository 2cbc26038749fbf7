#include "update/run.hpp"

#include <compare>
#include <optional>

#include "config/publisher.hpp"
#include "config/trust.hpp"
#include "core/semver.hpp"
#include "core/uuid.hpp"
#include "files/file_rules.hpp"
#include "install/layout.hpp"
#include "install/verification.hpp"
#include "platform/file_system.hpp"
#include "platform/open_folder.hpp"
#include "platform/process.hpp"
#include "platform/system_error.hpp"
#include "store/floor.hpp"
#include "store/launcher_store.hpp"
#include "store/preferences.hpp"
#include "update/handshake.hpp"
#include "update/swap.hpp"

namespace tarnwick::update {
namespace {

constexpr std::uint64_t bootstrap_limit = 65536;
constexpr std::string_view process_check_failed = "Windows konnte den laufenden Prozess nicht prüfen.";

// Everything the run has proven before it touches the installation.
struct ProvenUpdate {
  std::filesystem::path launcher;
  std::filesystem::path install;
  store::LauncherStore store;
  std::filesystem::path stage;
  std::filesystem::path package;
  config::BuildConfig config;
  config::Bootstrap bootstrap;
  release::Manifest manifest;
  bool rollback_allowed = false;
};

Status check_still_released(const release::Manifest& manifest, const release::Floor& floor,
                            const config::Bootstrap& bootstrap) {
  constexpr std::string_view withdrawn = "Der neue Launcher ist nicht mehr freigegeben.";
  if (manifest.sequence != floor.sequence) return fail(std::string(withdrawn));
  const SemVer offered = TRY(parse_semver(manifest.version));
  const SemVer minimum = TRY(parse_semver(bootstrap.min_launcher));
  if (semver_order(offered, minimum) == std::strong_ordering::less) return fail(std::string(withdrawn));
  return {};
}

Status check_package(const ProvenUpdate& update) {
  return install::verify_installation(update.package, update.manifest,
                                      config::publisher_check(update.config));
}

// The start data, the release against the launcher's floor, the package and
// the rollback permission, from the files of the stage folder.
Status prove_release(ProvenUpdate& update, std::uint64_t now_ms) {
  const std::string bootstrap_bytes =
      TRY(files::read_file_limited(update.stage / install::stage_bootstrap, bootstrap_limit));
  update.bootstrap = TRY(config::verify_bootstrap(update.config, bootstrap_bytes, now_ms));
  const config::BuildConfig release_config =
      config::without_revoked_release_keys(update.bootstrap, update.config);

  const std::string release_bytes =
      TRY(files::read_file_limited(update.stage / install::stage_release, release::max_envelope_bytes));
  const release::Floor floor = TRY(store::read_floor(update.store, release::Component::launcher));
  update.manifest = TRY(config::verify_release(release_config, release_bytes, true, floor, now_ms));
  TRY(check_still_released(update.manifest, floor, update.bootstrap));

  TRY(check_package(update));
  update.rollback_allowed =
      TRY(config::launcher_version_allowed(update.bootstrap, update.manifest.min_launcher));
  return {};
}

// Records the failed release so that the launcher does not offer it again by
// itself, and starts the launcher that is in place again.
Error handle_swap_failure(const ProvenUpdate& update, Error error) {
  auto preferences = store::load_preferences(update.store);
  if (!preferences) {
    error = std::move(preferences).error();
  } else {
    preferences->failed_update = update.manifest.sequence;
    preferences->pending.reset();
    if (auto saved = store::save_preferences(update.store, *preferences); !saved)
      error = std::move(saved).error();
  }
  if (update.rollback_allowed && config::verify_authenticode_publisher(update.launcher, update.config)) {
    platform::ProcessStart start;
    start.program = update.launcher;
    start.working_folder = update.install;
    start.input = platform::StandardStream::inherit;
    // Started and left to run; the helper does not wait for it.
    (void)platform::start_process(start);
  }
  return error;
}

} // namespace

Result<std::uint32_t> parse_process_id(std::string_view text) {
  if (text.empty()) return fail("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fail("invalid digit found in string");
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return fail("number too large to fit in target type");
  }
  return static_cast<std::uint32_t>(value);
}

namespace {

Status run_steps(std::span<const std::string> arguments, const UpdateOptions& options) {
  if (arguments.empty()) return fail("Der Update-Helfer wird vom Launcher gestartet.");
  const std::uint32_t launcher_pid = TRY(parse_process_id(arguments[0]));
  if (arguments.size() < 2) return fail("Versionskennung fehlt.");
  const Uuid update_id = TRY(Uuid::parse(arguments[1]));

  auto opened = platform::open_process(launcher_pid);
  if (!opened) {
    Error error = std::move(opened).error();
    if (error.outermost() != process_check_failed)
      error = std::move(error).context(std::string(process_check_failed));
    return fail(std::move(error));
  }
  if (!*opened) return fail("Der Launcher ist bereits geschlossen.");
  // The handle closes itself on every way out of the run.
  const platform::ProcessHandle launcher_process = std::move(**opened);

  ProvenUpdate update;
  update.launcher = TRY(platform::process_image_path(launcher_process));
  if (update.launcher.filename() != install::launcher_program) return fail("Unbekannter Launcher.");
  update.install = update.launcher.parent_path();
  if (update.install.empty()) return fail("Zielordner fehlt.");

  update.config = TRY(options.load_config());
  update.store = TRY(store::launcher_store(config::build_scope(update.config)));
  const install::Installation updates = install::launcher_updates_installation(update.store);
  TRY(install::ensure_install_marker(updates));
  update.stage = install::stage_folder(updates, update_id);
  update.package = update.stage / install::stage_package;

  const std::filesystem::path own = TRY(platform::own_executable_path());
  if (TRY(platform::canonical_path(own)) !=
      TRY(platform::canonical_path(update.stage / install::stage_runner)))
    return fail("Ungültiger Update-Helfer.");

  TRY(config::verify_authenticode_publisher(own, update.config));
  TRY(config::verify_authenticode_publisher(update.launcher, update.config));
  TRY(config::verify_authenticode_publisher(update.install / install::helper_program, update.config));
  // A helper killed during an earlier swap left its temporary program files
  // here; no other program writes such names into the install folder.
  (void)files::remove_temporary_files(update.install, ".exe");

  const auto& now = options.seams.now;
  TRY(prove_release(update, now()));

  // The marker goes into the stage folder just proven, held open, so a
  // folder on its path swapped for a link meanwhile cannot take it elsewhere.
  const platform::OpenFolder stage_folder = TRY(platform::OpenFolder::open(update.stage));
  if (options.before_prepared) options.before_prepared(update.stage);
  TRY(files::write_file_atomically(stage_folder, install::stage_prepared, install::marker_ok));

  auto ended = platform::wait_for_exit(launcher_process, options.launcher_exit_limit);
  if (!ended || !*ended) return fail("Der laufende Launcher wurde nicht geschlossen.");

  const std::uint64_t closed_at = now();
  if (closed_at >= update.manifest.expires_at || closed_at >= update.bootstrap.expires_at)
    return fail("Die Updatefreigabe ist abgelaufen.");

  // The stage folder and the floor may have changed while the launcher was
  // closing: everything that reaches the install folder is proven again.
  TRY(prove_release(update, closed_at));

  const Handshake handshake = [&] {
    return start_and_confirm_new_launcher(update.install, update.manifest, update.config, update.launcher,
                                          update_id, update.stage, options.confirmation_limit);
  };
  // The bytes put in place must be the release's, as measured while they
  // are copied; the package may still change after its last proof.
  ExpectedContents expected;
  for (const auto& file : update.manifest.files)
    expected[file.path] = ExpectedContent{file.size, file.sha256};
  auto swapped =
      swap_with_rollback(update.install, update.package, update.stage / install::stage_previous,
                         update.rollback_allowed, held_publisher_check(update.config), handshake, &expected);
  if (!swapped) return fail(handle_swap_failure(update, std::move(swapped).error()));
  return {};
}

} // namespace

Status run_update(std::span<const std::string> arguments, const UpdateOptions& options) {
  // The helper has no dispatcher: a bare system error (a full or read-only
  // folder, a folder left by an earlier run) gets the sentence of its kind,
  // with the system error kept beneath it.
  auto result = run_steps(arguments, options);
  if (!result) return fail(platform::with_system_sentence(std::move(result).error()));
  return result;
}

} // namespace tarnwick::update
