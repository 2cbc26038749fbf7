#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "config/build_config.hpp"
#include "core/error.hpp"
#include "install/active.hpp"
#include "install/layout.hpp"
#include "install/progress.hpp"
#include "install/stop_request.hpp"
#include "install/update_plan.hpp"
#include "install/verification.hpp"
#include "release/component.hpp"
#include "release/manifest.hpp"
#include "store/launcher_store.hpp"

namespace tarnwick::install {

// The version an update builds on: the folder with its files and the bytes
// of its release.json.
struct InstalledVersion {
  std::filesystem::path folder;
  std::string release;
};

// A release accepted against the version floor, with its envelope bytes.
struct VerifiedRelease {
  release::Manifest manifest;
  std::string envelope;
};

// Plans the update to `manifest`: blocks found verified in the installed
// files go into the reuse map, stored blocks are skipped, the rest is listed
// for download in ascending hash order.
Result<UpdatePlan> build_update_plan(const release::Manifest& manifest, std::string envelope,
                                     release::Component component, const config::BuildConfig& config,
                                     const Installation& installation,
                                     const std::optional<InstalledVersion>& installed);

// The block's `size` bytes read at `offset` in `file`, verified.
Result<std::string> check_stored_block(const std::filesystem::path& file, std::uint64_t offset,
                                       const release::Block& block);

// Writes the plan's release into a fresh version folder, proves it and
// stores release.json. On any failure after the folder exists the folder is
// removed again; the installed version is never touched. A release that
// has expired at now_ms (Unix milliseconds) is refused before anything is
// written.
Result<Active> assemble_version(const UpdatePlan& plan, const Installation& installation,
                                const config::BuildConfig& config, const StopRequest& stop,
                                const ProgressCallback& progress, std::uint64_t now_ms);
// The same with the publisher check given.
Result<Active> assemble_version(const UpdatePlan& plan, const Installation& installation,
                                const config::PublisherCheck& publisher, const StopRequest& stop,
                                const ProgressCallback& progress, std::uint64_t now_ms);

// Verifies a release against the stored floor of its component at now_ms
// and raises the floor when the release's sequence is higher.
Result<VerifiedRelease> verify_against_floor(const config::BuildConfig& config,
                                             const store::LauncherStore& store, release::Component component,
                                             std::string envelope, std::uint64_t now_ms);

// Bytes of the version's release.json (at most 8 MiB).
Result<std::string> read_version_release(const Installation& installation, const Active& active);

} // namespace tarnwick::install
