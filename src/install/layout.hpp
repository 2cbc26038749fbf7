#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/uuid.hpp"
#include "store/launcher_store.hpp"
#include "store/preferences.hpp"

namespace tarnwick::install {

// One folder the launcher owns: the game installation or the folder of
// downloaded launcher updates. It holds the marker `.tarnwick-install`,
// `blocks`, `versions` (one folder per version id with `release.json` and
// `package`) and, for the game, `active.json`.
struct Installation {
  std::filesystem::path root;
  std::string marker; // the marker file's whole content: scope + ":game" or ":launcher"

  friend bool operator==(const Installation&, const Installation&) = default;
};

// The chosen parent folder, else the launcher's data folder.
std::filesystem::path install_base_folder(const store::LauncherStore& store,
                                          const store::Preferences& preferences);
// Where the game lies; touches no file.
Installation game_installation(const store::LauncherStore& store, const store::Preferences& preferences);
// `LauncherUpdates` in the data folder; touches no file.
Installation launcher_updates_installation(const store::LauncherStore& store);

// The entries of an installation, named here only.
std::filesystem::path blocks_dir(const Installation& installation);
std::filesystem::path versions_dir(const Installation& installation);
std::filesystem::path active_file(const Installation& installation);
std::filesystem::path version_dir(const Installation& installation, const Uuid& version_id);
std::filesystem::path package_dir(const Installation& installation, const Uuid& version_id);
std::filesystem::path version_release_file(const Installation& installation, const Uuid& version_id);

// Proves that the folder is this installation's, or not used yet (missing
// or empty). Runs before every write or delete in an installation.
Status ensure_install_marker(const Installation& installation);

// Creates the folder, the marker (once), `blocks` and `versions`.
Status create_install_folders(const Installation& installation);

// Deletes the stored blocks and the temporary files of killed block writes;
// other entries of `blocks` stay.
Status clear_downloads(const Installation& installation);

// Deletes only the temporary files of killed block writes, which nothing
// else would ever remove; a download run does this first.
Status remove_leftover_temporaries(const Installation& installation);

// Deletes every version folder except the kept one; names that are no
// version id stay.
Status prune_versions(const Installation& installation, const std::optional<Uuid>& keep);

// Deletes one version folder with its content; links inside are removed,
// never followed.
Status remove_version_dir(const Installation& installation, const Uuid& version_id);

// Removes what the launcher put into the game installation; foreign files
// stay, and so does the folder that holds them.
Status uninstall_game(const Installation& installation);

} // namespace tarnwick::install
