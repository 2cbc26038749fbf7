#pragma once

// Planning an update: which blocks the installed version already holds,
// which are stored, and which must be downloaded.

#include <filesystem>
#include <optional>
#include <string>

#include "config/build_config.hpp"
#include "core/error.hpp"
#include "install/layout.hpp"
#include "install/update_plan.hpp"
#include "release/component.hpp"
#include "release/manifest.hpp"

namespace tarnwick::install {

// The version an update builds on: the folder with its files and the bytes
// of its release.json.
struct InstalledVersion {
  std::filesystem::path folder;
  std::string release;
};

// Plans the update to `manifest`: blocks found verified in the installed
// files go into the reuse map, stored blocks are skipped, the rest is listed
// for download in ascending hash order.
Result<UpdatePlan> build_update_plan(const release::Manifest& manifest, std::string envelope,
                                     release::Component component, const config::BuildConfig& config,
                                     const Installation& installation,
                                     const std::optional<InstalledVersion>& installed);

} // namespace tarnwick::install
