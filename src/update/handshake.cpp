/*
 * Checks the installed release files, starts the new launcher and waits for its confirmation;
 * without one, it makes sure the process has ended before reporting the failure.
 */
#include "update/handshake.hpp"

#include "config/publisher.hpp"
#include "install/verification.hpp"
#include "platform/process.hpp"

namespace tarnwick::update {

Status start_and_confirm_new_launcher(const std::filesystem::path& install, const release::Manifest& manifest,
                                      const config::BuildConfig& config,
                                      const std::filesystem::path& launcher, const Uuid& update_id,
                                      const std::filesystem::path& stage,
                                      std::chrono::milliseconds time_limit) {
  // Comes before the start, so no program runs from an install folder that fails the check.
  TRY(install::verify_release_files(install, manifest, config::publisher_check(config)));

  platform::ProcessStart start;
  start.program = launcher;
  start.arguments = {std::string(install::confirm_update_argument), update_id.to_string()};
  start.working_folder = install;
  start.input = platform::StandardStream::inherit;
  const platform::ProcessHandle started = TRY(platform::start_process(start)).process;

  auto confirmed = install::wait_for_confirmation(started, stage / install::stage_confirmed, time_limit);
  if (confirmed) return {};
  // The launcher may have ended by itself, in which case there is nothing to terminate.
  if (!TRY(platform::process_has_exited(started))) {
    TRY(platform::terminate_process(started));
    // Termination only begins the end of a process, and Windows keeps its program file locked
    // until it is gone.
    TRY(platform::wait_for_exit(started));
  }
  // Still holds the original reason, unless one of the steps above failed and returned its own
  // error.
  return confirmed;
}

} // namespace tarnwick::update
