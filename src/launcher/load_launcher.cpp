/*
 * Builds the launcher state in steps that depend on each other: the configuration selects the
 * store, the store yields the preferences, and configuration and options make the client. The
 * first failure ends the chain and is returned.
 */
#include "launcher/load_launcher.hpp"

#include <optional>
#include <utility>

#include "store/preferences.hpp"

namespace tarnwick::launcher {

Result<LauncherState> initialize_launcher(Language language, const LauncherOptions& options) {
  config::BuildConfig config = TRY(options.load_config ? options.load_config() : config::load_build_config());
  store::LauncherStore store = TRY(store::launcher_store(config::build_scope(config)));
  store::Preferences preferences = TRY(store::load_preferences(store));
  api::ApiClient api = TRY(api::build_api_client(config, language, options.client, options.seams));
  // The values are positional and must follow the field order of LauncherState. The configuration
  // and store are moved only here, after the last step that reads them.
  return LauncherState{std::move(preferences),
                       std::move(config),
                       std::move(store),
                       std::move(api),
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       false,
                       false,
                       options};
}

} // namespace tarnwick::launcher
