#pragma once

// The names the launcher and its update helper agree on: the program files,
// the stage folder's entries, the marker text and the confirming start's
// argument.

#include <array>
#include <string_view>

#include "install/layout_names.hpp"

namespace tarnwick::install {

inline constexpr std::string_view launcher_program = "TarnwickLauncher.exe";
inline constexpr std::string_view helper_program = "TarnwickUpdate.exe";

// The launcher's program files, in the order they are always handled: the
// helper first, so that a launcher file is never newer than its helper.
inline constexpr std::array<std::string_view, 2> launcher_program_files = {helper_program, launcher_program};

// Names inside the stage folder of one update, a version folder of the
// launcher's updates.
inline constexpr std::string_view stage_package = version_package_name;
inline constexpr std::string_view stage_release = version_release_name;
inline constexpr std::string_view stage_bootstrap = "bootstrap.json";
inline constexpr std::string_view stage_runner = "runner.exe";
inline constexpr std::string_view stage_prepared = "prepared";
inline constexpr std::string_view stage_confirmed = "confirmed";
inline constexpr std::string_view stage_previous = "previous";

// What the helper writes into "prepared" and the new launcher into
// "confirmed".
inline constexpr std::string_view marker_ok = "ok";

inline constexpr std::string_view confirm_update_argument = "--confirm-update";

} // namespace tarnwick::install
