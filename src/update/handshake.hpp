#pragma once

#include <chrono>
#include <filesystem>

#include "config/build_config.hpp"
#include "core/error.hpp"
#include "core/uuid.hpp"
#include "install/handoff.hpp"
#include "release/manifest.hpp"
#include "update/swap.hpp"

namespace tarnwick::update {

// Proves the files the manifest lists in the install folder, starts the new
// launcher with "--confirm-update" and the update id, and waits for its
// "confirmed" in the stage folder. A launcher that does not confirm in time
// is terminated, so that its program file can be restored.
Status
start_and_confirm_new_launcher(const std::filesystem::path& install, const release::Manifest& manifest,
                               const config::BuildConfig& config, const std::filesystem::path& launcher,
                               const Uuid& update_id, const std::filesystem::path& stage,
                               std::chrono::milliseconds time_limit = install::confirmation_time_limit);

} // namespace tarnwick::update
