#include "update/handshake.hpp"

#include "install/verification.hpp"
#include "platform/code_signature.hpp"
#include "platform/process.hpp"

namespace tarnwick::update {

PublisherCheck check_helper_signature(const config::BuildConfig& config) {
  return [config](const std::filesystem::path& file) {
    return platform::verify_authenticode_publisher(file, config);
  };
}

Status start_and_confirm_new_launcher(const std::filesystem::path& install, const release::Manifest& manifest,
                                      const config::BuildConfig& config,
                                      const std::filesystem::path& launcher, const Uuid& update_id,
                                      const std::filesystem::path& stage,
                                      std::chrono::milliseconds time_limit) {
  TRY(install::verify_file(install, manifest, check_helper_signature(config)));

  platform::ProcessStart start;
  start.program = launcher;
  start.arguments = {std::string(install::confirm_update_argument), update_id.to_string()};
  start.working_folder = install;
  start.input = platform::StandardStream::inherit;
  const platform::ProcessHandle started = TRY(platform::start_process(start)).process;

  auto confirmed = install::wait_for_confirmation(started, stage / install::stage_confirmed, time_limit);
  if (confirmed) return {};
  if (!TRY(platform::process_has_exited(started))) {
    TRY(platform::terminate_process(started));
    TRY(platform::wait_for_exit(started));
  }
  return confirmed;
}

} // namespace tarnwick::update
