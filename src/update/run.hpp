#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "config/build_config.hpp"
#include "core/error.hpp"
#include "install/handoff.hpp"
#include "platform/seams.hpp"

namespace tarnwick::update {

struct UpdateOptions {
  // Where the trust comes from; the program takes the compiled-in one.
  std::function<Result<config::BuildConfig>()> load_config = [] { return config::load_build_config(); };
  // How long the old launcher may take to exit after "prepared".
  std::chrono::milliseconds launcher_exit_limit{60000};
  // How long the new launcher may take to confirm its start.
  std::chrono::milliseconds confirmation_limit = install::confirmation_time_limit;
  // The clock of every expiry test comes from here.
  platform::Seams seams;
  // Runs with the stage folder's path once the release is proven and the
  // folder is held open, just before it is marked prepared; tests change
  // the folder there.
  std::function<void(const std::filesystem::path& stage)> before_prepared;
};

// The launcher's process id as written on the helper's command line: decimal
// digits with an optional leading "+", within 32 bits.
Result<std::uint32_t> parse_process_id(std::string_view text);

// The helper's whole run. arguments are the command line after the program
// name: the launcher's process id and the update id.
Status run_update(std::span<const std::string> arguments, const UpdateOptions& options);

} // namespace tarnwick::update
