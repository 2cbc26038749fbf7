#pragma once

// The names of an installation's entries, for the code that builds their
// paths (layout) and for the update helper, whose stage folder is a version
// folder of the launcher's updates.

#include <string_view>

namespace tarnwick::install {

inline constexpr std::string_view blocks_folder_name = "blocks";
inline constexpr std::string_view versions_folder_name = "versions";
inline constexpr std::string_view active_file_name = "active.json";
// Inside each version folder.
inline constexpr std::string_view version_package_name = "package";
inline constexpr std::string_view version_release_name = "release.json";

} // namespace tarnwick::install
