#pragma once

// Loading the launcher state: the configuration, the data folder's store and
// settings, and the service client over the options' seams.

#include "core/error.hpp"
#include "core/language.hpp"
#include "launcher/desktop.hpp"

namespace tarnwick::launcher {

Result<LauncherState> initialize_launcher(Language language, const LauncherOptions& options);

} // namespace tarnwick::launcher
