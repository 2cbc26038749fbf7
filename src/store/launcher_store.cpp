/*
 * Locates the launcher's data folder and the game's settings file, and passes each path through
 * the folder rules before anything is created or removed there.
 */
#include "store/launcher_store.hpp"

#include "files/file_rules.hpp"
#include "platform/file_system.hpp"
#include "platform/known_folders.hpp"

namespace tarnwick::store {

Result<LauncherStore> launcher_store(std::string_view scope) {
  auto local = TRY_CONTEXT("Der Windows-Benutzerordner fehlt.", platform::local_app_data_folder());
  LauncherStore store{local / "Tarnwick" / std::string(scope), std::string(scope)};
  // Checked before the folder is created, so a refused path leaves nothing behind on disk.
  TRY(files::validate_install_folder(store.data_dir));
  TRY_CONTEXT("Der Launcher kann seinen Speicherordner nicht anlegen.",
              platform::create_folders(store.data_dir));
  return store;
}

Result<std::filesystem::path> game_settings_path() {
  const std::filesystem::path roaming = TRY(platform::roaming_app_data_folder());
  return roaming / game_settings_folder / game_settings_file;
}

Status reset_game_settings() {
  const auto file = TRY_CONTEXT("Der Einstellungsordner ist nicht verfügbar.", game_settings_path());
  TRY(files::validate_install_folder(file.parent_path()));
  // A missing file already means defaults, so it counts as success and a repeated reset does not
  // fail.
  if (TRY(platform::entry_kind(file)) == platform::EntryKind::missing) return {};
  // The file itself is checked as well as its folder, and removal happens only once both checks
  // pass.
  TRY(files::check_install_file(file));
  TRY_CONTEXT("Die Spieleinstellungen konnten nicht entfernt werden.", platform::remove_file(file));
  return {};
}

} // namespace tarnwick::store
