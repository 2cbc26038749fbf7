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

namespace tarnwick::install {

// The block's `size` bytes read at `offset` in `file`, verified.
Result<std::string> check_stored_block(const std::filesystem::path& file, std::uint64_t offset,
                                       const release::Block& block);

// Writes the plan's release into a fresh version folder, proves it and
// stores release.json. On any failure after the folder exists the folder is
// removed again; the installed version is never touched. A release that
// has expired at now_ms (Unix milliseconds) is refused before anything is
// written. publisher checks every program file of the new version.
Result<Active> assemble_version(const UpdatePlan& plan, const Installation& installation,
                                const config::PublisherCheck& publisher, const StopRequest& stop,
                                const ProgressCallback& progress, std::uint64_t now_ms);

// Bytes of the version's release.json (at most 8 MiB).
Result<std::string> read_version_release(const Installation& installation, const Active& active);

} // namespace tarnwick::install
