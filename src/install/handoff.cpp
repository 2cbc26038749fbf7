/*
 * Hands a launcher update to a helper process and lets the new launcher confirm its start, with
 * small marker files in the update's stage folder as the signals. The running launcher checks the
 * installed helper, copies it into the stage folder, writes the bootstrap file beside it, starts
 * the copy and polls for the prepared marker. A start whose first argument asks for confirmation
 * writes the confirmed marker into the same stage folder, found again through the update id.
 */
#include "install/handoff.hpp"

#include <algorithm>
#include <thread>

#include "config/publisher.hpp"
#include "files/file_rules.hpp"
#include "platform/own_process.hpp"
#include "store/launcher_store.hpp"

namespace tarnwick::install {
namespace {

constexpr std::uint64_t marker_limit = 16;

constexpr std::string_view helper_not_started =
    "Der Update-Helfer konnte nicht gestartet werden. Bitte Setup zur Reparatur verwenden.";
constexpr std::string_view helper_not_prepared =
    "Der Update-Helfer konnte die Freigabe nicht prüfen. Bitte das Setup erneut laden.";

// The launcher's environment with the language the helper reports in.
std::vector<std::string> helper_environment(Language language) {
  const std::string prefix = std::string(language_environment_name) + "=";
  std::vector<std::string> environment;
  // An inherited entry for this variable is dropped, so the one appended below is the only one the
  // helper sees.
  for (std::string& entry : platform::current_environment())
    if (!entry.starts_with(prefix)) environment.push_back(std::move(entry));
  environment.push_back(prefix + std::string(language_code(language)));
  return environment;
}

// An earlier runner.exe is removed first rather than overwritten, so that a
// link left in its place is not followed to some other file.
Status copy_helper(const std::filesystem::path& from, const std::filesystem::path& to) {
  TRY(files::remove_file_if_present(to));
  return files::copy_to_new_file(from, to, platform::FileMode::executable);
}

} // namespace

std::filesystem::path stage_folder(const Installation& updates, const Uuid& update_id) {
  return version_dir(updates, update_id);
}

Status wait_for_confirmation(const platform::ProcessHandle& child, const std::filesystem::path& marker,
                             std::chrono::milliseconds time_limit) {
  // The steady clock keeps the limit independent of changes to the system time. With a limit of
  // zero the loop never runs, and the call fails without looking at the marker.
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // The exit test comes first: a marker written by a process that is gone
    // by now proves nothing about a running program.
    if (TRY(platform::process_has_exited(child))) return fail("Der neue Prozess wurde unerwartet beendet.");
    // A marker that is missing or cannot be read counts as not there yet, so polling goes on until
    // the deadline. The comparison is exact: "ok" followed by a line break does not match.
    if (auto content = files::read_file_limited(marker, marker_limit); content && *content == marker_ok)
      return {};
    std::this_thread::sleep_for(confirmation_poll_interval);
  }
  return fail("Die Startbestätigung des neuen Launchers fehlt.");
}

Status start_update_helper(const store::LauncherStore& store, const config::BuildConfig& config,
                           const Uuid& update_id, std::string_view bootstrap_envelope, Language language,
                           const std::filesystem::path& launcher_folder,
                           std::chrono::milliseconds time_limit) {
  const std::filesystem::path stage = stage_folder(launcher_updates_installation(store), update_id);

  const std::filesystem::path installed_helper = launcher_folder / helper_program;
  TRY(config::verify_authenticode_publisher(installed_helper, config));

  TRY(files::validate_install_folder(stage));
  const std::filesystem::path runner = stage / stage_runner;
  TRY(copy_helper(installed_helper, runner));
  // The copy is checked as well as its source, because the copy is the file that gets started.
  TRY(config::verify_authenticode_publisher(runner, config));

  // Written before the process starts, so the helper finds the envelope in place from its first
  // moment.
  TRY(files::write_file_atomically(stage / stage_bootstrap, bootstrap_envelope));

  platform::ProcessStart start;
  start.program = runner;
  // The helper receives this launcher's process id first and the update id second.
  start.arguments = {std::to_string(platform::current_process_id()), update_id.to_string()};
  start.environment = helper_environment(language);
  start.working_folder = stage;
  start.input = platform::StandardStream::null;
  start.output = platform::StandardStream::null;
  start.error = platform::StandardStream::null;
  const platform::ProcessHandle helper =
      TRY_CONTEXT(std::string(helper_not_started), platform::start_process(start)).process;

  auto prepared = wait_for_confirmation(helper, stage / stage_prepared, time_limit);
  if (prepared) return {};
  // The wait may have failed while the helper still runs, for example at the time limit. It is
  // then ended and waited for, so that no helper carries on with an update already reported as
  // failed.
  if (!TRY(platform::process_has_exited(helper))) {
    TRY(platform::terminate_process(helper));
    TRY(platform::wait_for_exit(helper));
  }
  return fail(std::move(prepared).error().context(std::string(helper_not_prepared)));
}

bool is_confirm_update_start() {
  const auto arguments = platform::own_arguments();
  return arguments && is_confirm_update_start(*arguments);
}

bool is_confirm_update_start(std::span<const std::string> arguments) {
  return std::ranges::find(arguments, confirm_update_argument) != arguments.end();
}

Status confirm_update_start() {
  const std::vector<std::string> arguments = TRY(platform::own_arguments());
  return confirm_update_start(arguments);
}

Status confirm_update_start(std::span<const std::string> arguments) {
  // The configuration is passed as a function, so a normal start returns before loading it.
  return confirm_update_start(arguments, [] { return config::load_build_config(); });
}

Status confirm_update_start(std::span<const std::string> arguments,
                            const std::function<Result<config::BuildConfig>()>& load_config) {
  if (arguments.empty() || arguments[0] != confirm_update_argument) return {};
  if (arguments.size() < 2) return fail("Versionskennung fehlt.");
  // A malformed id ends the start here, before the store is opened or a path is built from it.
  const Uuid update_id = TRY(Uuid::parse(arguments[1]));

  const config::BuildConfig config = TRY(load_config());
  const store::LauncherStore store = TRY(store::launcher_store(config::build_scope(config)));
  const Installation updates = launcher_updates_installation(store);
  TRY(ensure_install_marker(updates));
  return files::write_file_atomically(stage_folder(updates, update_id) / stage_confirmed, marker_ok);
}

} // namespace tarnwick::install
