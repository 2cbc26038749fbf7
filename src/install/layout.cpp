/*
 * Maps an installation to its paths on disk and creates, clears and removes what lies there. An
 * installation is a root folder plus a marker text, and a root that already has content must carry
 * a marker file with exactly that text before anything in it is changed. Creation therefore writes
 * the marker ahead of the subfolders, and uninstalling deletes it after the blocks, versions and
 * active file. Version folders are removed through one function that checks where the folder
 * really lies.
 */
#include "install/layout.hpp"

#include <string_view>

#include "files/file_rules.hpp"
#include "install/layout_names.hpp"
#include "platform/file_system.hpp"
#include "platform/new_file.hpp"

namespace tarnwick::install {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view marker_name = ".tarnwick-install";
constexpr std::uint64_t marker_limit = 256;
constexpr const char* other_installation =
    "Dieser Ordner gehört zu einer anderen Installation. Bitte einen anderen Ort wählen.";

// A failed lookup is passed on as an error and not taken for a missing entry, so callers don't
// skip work on a folder they could not inspect.
Result<bool> entry_exists(const fs::path& path) {
  return TRY(platform::entry_kind(path)) != platform::EntryKind::missing;
}

// Accepts exactly 64 hex digits in either case; clear_downloads uses this to leave other files in
// the blocks folder alone.
bool is_block_name(std::string_view name) {
  if (name.size() != 64) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Deletes one plain file of the installation.
Status delete_install_file(const fs::path& file) {
  TRY(files::check_install_file(file));
  return platform::remove_file(file);
}

} // namespace

fs::path install_base_folder(const store::LauncherStore& store, const store::Preferences& preferences) {
  return preferences.parent ? *preferences.parent : store.data_dir;
}

Installation game_installation(const store::LauncherStore& store, const store::Preferences& preferences) {
  std::string name;
  // Without a chosen parent the folder is "Spiel" in the data folder. Below a chosen parent, a
  // scope starting with "prod-stable-" gives "Tarnwick", while a scope "test-a" gives
  // "Tarnwick-test-a". The marker holds the full scope, so two scopes that map to the same folder
  // are still told apart.
  if (!preferences.parent)
    name = "Spiel";
  else if (store.scope.starts_with("prod-stable-"))
    name = "Tarnwick";
  else
    name = "Tarnwick-" + store.scope;
  return Installation{install_base_folder(store, preferences) / name, store.scope + ":game"};
}

Installation launcher_updates_installation(const store::LauncherStore& store) {
  return Installation{store.data_dir / "LauncherUpdates", store.scope + ":launcher"};
}

fs::path blocks_dir(const Installation& installation) { return installation.root / blocks_folder_name; }

fs::path versions_dir(const Installation& installation) { return installation.root / versions_folder_name; }

fs::path active_file(const Installation& installation) { return installation.root / active_file_name; }

fs::path version_dir(const Installation& installation, const Uuid& version_id) {
  return versions_dir(installation) / version_id.to_string();
}

fs::path package_dir(const Installation& installation, const Uuid& version_id) {
  return version_dir(installation, version_id) / version_package_name;
}

fs::path version_release_file(const Installation& installation, const Uuid& version_id) {
  return version_dir(installation, version_id) / version_release_name;
}

Status ensure_install_marker(const Installation& installation) {
  const fs::path& root = installation.root;
  TRY(files::validate_install_folder(root));
  // A missing or empty root belongs to nobody yet and is accepted, which lets a first installation
  // pass. With any content, a marker that is absent, unreadable or different is refused.
  if (!TRY(entry_exists(root))) return {};
  if (TRY(platform::list_folder(root)).empty()) return {};
  auto bytes = files::read_file_limited(root / marker_name, marker_limit);
  if (!bytes) return fail(std::move(bytes).error().context(other_installation));
  if (*bytes != installation.marker) return fail(other_installation);
  return {};
}

Status create_install_folders(const Installation& installation) {
  TRY(ensure_install_marker(installation));
  const fs::path& root = installation.root;
  TRY_CONTEXT("Der Zielordner kann nicht erstellt werden.", platform::create_folders(root));
  const fs::path marker = root / marker_name;
  // The marker has to exist before the subfolders. If a run stopped after creating those first,
  // the root would have content but no marker, and ensure_install_marker would refuse it from then
  // on.
  if (!TRY(entry_exists(marker))) {
    auto file = TRY(platform::NewFile::create(marker));
    TRY(file.write_all(installation.marker));
    TRY(file.sync());
    TRY(file.close());
  }
  for (const fs::path& folder : {blocks_dir(installation), versions_dir(installation)}) {
    TRY(files::validate_install_folder(folder));
    TRY(platform::create_folders(folder));
  }
  return {};
}

Status clear_downloads(const Installation& installation) {
  TRY(ensure_install_marker(installation));
  const fs::path blocks = blocks_dir(installation);
  if (!TRY(entry_exists(blocks))) return {};
  TRY(files::validate_install_folder(blocks));
  for (const auto& name : TRY(platform::list_folder(blocks))) {
    if (!is_block_name(name)) continue;
    TRY(delete_install_file(blocks / name));
  }
  // Blocks whose writing was killed leave their temporary files.
  return files::remove_temporary_files(blocks);
}

Status remove_leftover_temporaries(const Installation& installation) {
  TRY(ensure_install_marker(installation));
  return files::remove_temporary_files(blocks_dir(installation));
}

Status remove_version_dir(const Installation& installation, const Uuid& version_id) {
  TRY(ensure_install_marker(installation));
  const fs::path folder = version_dir(installation, version_id);
  if (!TRY(entry_exists(folder))) return {};
  TRY(files::validate_install_folder(folder));
  // Both paths are resolved before they are compared, so a version folder that leads elsewhere has
  // a different parent and is refused before the recursive delete.
  const fs::path versions = TRY(platform::canonical_path(versions_dir(installation)));
  const fs::path resolved = TRY(platform::canonical_path(folder));
  if (resolved.parent_path() != versions) return fail("Der Versionsordner liegt außerhalb der Installation.");
  return platform::remove_tree(folder);
}

Status prune_versions(const Installation& installation, const std::optional<Uuid>& keep) {
  TRY(ensure_install_marker(installation));
  const fs::path versions = versions_dir(installation);
  if (!TRY(entry_exists(versions))) return {};
  TRY(files::validate_install_folder(versions));
  for (const auto& name : TRY(platform::list_folder(versions))) {
    auto id = Uuid::parse(name);
    // Entries whose name is not a version id stay, as does the version to keep; an empty keep
    // removes every version.
    if (!id || (keep && *keep == *id)) continue;
    TRY(remove_version_dir(installation, *id));
  }
  return {};
}

Status uninstall_game(const Installation& installation) {
  // Launcher updates carry a marker ending in ":launcher", so passing that installation here fails
  // before anything is touched.
  if (!std::string_view(installation.marker).ends_with(":game")) return fail("Ungültiger Spielordner.");
  TRY(ensure_install_marker(installation));
  const fs::path& root = installation.root;
  if (!TRY(entry_exists(root))) return {};
  TRY(clear_downloads(installation));
  TRY(prune_versions(installation, std::nullopt));
  // A killed write of active.json leaves its temporary file here.
  TRY(files::remove_temporary_files(root));
  // The marker goes last: it guards everything above.
  for (const fs::path& file : {active_file(installation), root / marker_name})
    if (TRY(entry_exists(file))) TRY(delete_install_file(file));
  // Folders that still hold something foreign stay.
  (void)platform::remove_empty_folder(blocks_dir(installation));
  (void)platform::remove_empty_folder(versions_dir(installation));
  (void)platform::remove_empty_folder(root);
  // Results of the folder removals above are ignored, so a folder that could not be removed does
  // not turn the uninstall into a failure.
  return {};
}

} // namespace tarnwick::install
