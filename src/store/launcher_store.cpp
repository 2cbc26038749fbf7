#include "store/launcher_store.hpp"

#include "files/file_rules.hpp"
#include "platform/clock.hpp"
#include "platform/file_system.hpp"
#include "platform/known_folders.hpp"

namespace tarnwick::store {

Result<LauncherStore> launcher_store(std::string_view scope) {
  auto local = TRY_CONTEXT("Der Windows-Benutzerordner fehlt.", platform::local_app_data_folder());
  LauncherStore store{local / "Tarnwick" / std::string(scope), std::string(scope)};
  TRY(files::validate_install_folder(store.data_dir));
  TRY_CONTEXT("Der Launcher kann seinen Speicherordner nicht anlegen.",
              platform::create_folders(store.data_dir));
  return store;
}

Status reset_game_settings() {
  auto roaming =
      TRY_CONTEXT("Der Einstellungsordner ist nicht verfügbar.", platform::roaming_app_data_folder());
  const auto folder = roaming / "Driftmarch";
  TRY(files::validate_install_folder(folder));
  const auto file = folder / "driftmarch.cfg";
  if (TRY(platform::entry_kind(file)) == platform::EntryKind::missing) return {};
  TRY(files::check_install_file(file));
  TRY_CONTEXT("Die Spieleinstellungen konnten nicht entfernt werden.", platform::remove_file(file));
  return {};
}

std::uint64_t now_unix_millis() { return platform::system_now_unix_millis(); }

} // namespace tarnwick::store
