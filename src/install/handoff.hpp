#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "config/build_config.hpp"
#include "core/error.hpp"
#include "core/language.hpp"
#include "core/uuid.hpp"
#include "install/handoff_names.hpp"
#include "install/layout.hpp"
#include "platform/process.hpp"
#include "store/launcher_store.hpp"

namespace tarnwick::install {

// How long the helper's "prepared" and the new launcher's "confirmed" are
// awaited, and how often the marker is looked at meanwhile.
inline constexpr std::chrono::milliseconds confirmation_time_limit{45000};
inline constexpr std::chrono::milliseconds confirmation_poll_interval{100};

// The stage folder of one update: a version folder of the launcher-update
// installation.
std::filesystem::path stage_folder(const Installation& updates, const Uuid& update_id);

// Waits until marker holds exactly "ok" while child keeps running; fails as
// soon as child has ended and when time_limit passes.
Status wait_for_confirmation(const platform::ProcessHandle& child, const std::filesystem::path& marker,
                             std::chrono::milliseconds time_limit = confirmation_time_limit);

// Hands a prepared launcher release over to the update helper installed
// beside the running launcher in launcher_folder. On success the helper
// runs and has written "prepared"; the caller then closes its window and
// exits.
Status start_update_helper(const store::LauncherStore& store, const config::BuildConfig& config,
                           const Uuid& update_id, std::string_view bootstrap_envelope, Language language,
                           const std::filesystem::path& launcher_folder,
                           std::chrono::milliseconds time_limit = confirmation_time_limit);

// Confirms a launcher update when the program was started with
// "--confirm-update" and an update id; any other start is a normal start and
// succeeds. Without arguments it reads the process's own command line,
// otherwise arguments are the command line after the program name.
Status confirm_update_start();
Status confirm_update_start(std::span<const std::string> arguments);
Status confirm_update_start(std::span<const std::string> arguments,
                            const std::function<Result<config::BuildConfig>()>& load_config);

// Whether "--confirm-update" stands anywhere among the arguments after the
// program name; the update check asks this, while confirm_update_start only
// acts on it as the first argument. Without arguments it reads the
// process's own command line; one that cannot be read is a normal start.
bool is_confirm_update_start();
bool is_confirm_update_start(std::span<const std::string> arguments);

} // namespace tarnwick::install
