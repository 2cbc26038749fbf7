#pragma once

// The launcher's outside world for the command layer's tests: the HTTPS test
// service with signed start data, a release key and a code-signing
// authority made at test time, a development build configuration with
// those keys, a private data folder, a folder of signed stand-in launcher
// program files playing the folder of the running launcher, a clock the
// test sets, and the options of a launcher state wired to all of it.
//
//   testing::LauncherWorld world;
//   world.publish(world.launcher_recipe());
//   world.publish(world.game_recipe());
//   world.store_login("ada@example.com");
//   LauncherState state = world.load_state();
//   ASSERT_TRUE(refresh_account(state, world.progress(), true));

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_config.hpp"
#include "core/error.hpp"
#include "core/language.hpp"
#include "install/active.hpp"
#include "install/layout.hpp"
#include "install/progress.hpp"
#include "launcher/desktop.hpp"
#include "launcher/recording_app.hpp"
#include "store/launcher_store.hpp"
#include "support/release_builder.hpp"
#include "support/signing_authority.hpp"
#include "support/temp_folder.hpp"
#include "support/test_service.hpp"

namespace tarnwick::launcher::testing {

inline constexpr std::string_view ada_email = "ada@example.com";
inline constexpr std::string_view ada_password = "pw-Ada-1!";

struct BootstrapRecipe {
  std::uint64_t expires_at = 0; // 0: an hour after the world's clock
  bool maintenance = false;
  bool steam_open_id = false;
  std::string min_launcher = "0.0.1";
  std::uint64_t min_build = 1;
  std::vector<std::string> revoked_release_keys;
};

class LauncherWorld {
public:
  // Serves start data (BootstrapRecipe defaults) and adds the verified and
  // entitled player Ada; publishes no release.
  LauncherWorld();
  ~LauncherWorld();
  LauncherWorld(const LauncherWorld&) = delete;
  LauncherWorld& operator=(const LauncherWorld&) = delete;

  test::TestService& service() { return *service_; }
  const test::SigningAuthority& authority() const;
  const test_support::KeyPair& release_key() const;
  const test_support::KeyPair& bootstrap_key() const;
  // A development environment of its own (so parallel tests never share a
  // stored sign-in), channel "internal", the test keys and the authority's
  // signer pinned.
  const config::BuildConfig& config() const { return config_; }
  const std::filesystem::path& root() const { return scratch_.path(); }
  // XDG_DATA_HOME and XDG_CONFIG_HOME of this process point below root().
  const store::LauncherStore& store() const { return store_; }

  // --- the launcher state's seams --------------------------------------------
  // Configuration, client, launcher folder, clock and confirm-update flag
  // wired to this world; the free-space query is the platform's.
  LauncherOptions options() const;
  Result<LauncherState> load_state(Language language = Language::de) const;
  // The application handle the flows emit through, and their callback.
  RecordingApp& app() { return app_; }
  install::ProgressCallback progress();

  // --- clock (Unix milliseconds; starts at the real time) ----------------------
  std::uint64_t now() const { return clock_->load(); }
  void set_now(std::uint64_t ms) { clock_->store(ms); }
  void advance(std::chrono::milliseconds by) { clock_->fetch_add(static_cast<std::uint64_t>(by.count())); }

  void set_confirm_update_start(bool on) { confirm_update_->store(on); }

  // --- the folder of the running launcher ------------------------------------
  const std::filesystem::path& launcher_folder() const { return launcher_folder_; }
  // Replaces a file of that folder with these bytes as they are.
  void write_launcher_file(const std::string& name, std::string_view bytes);
  // The bytes of the folder's files now (name -> bytes).
  std::map<std::string, std::string> launcher_files() const;

  // --- start data ----------------------------------------------------------------
  std::string bootstrap(const BootstrapRecipe& recipe = {}) const;
  void serve_bootstrap(const BootstrapRecipe& recipe = {});

  // --- releases --------------------------------------------------------------------
  // The running launcher's release: component "launcher", the program's own
  // version, sequence 1, the launcher folder's files.
  test_support::ReleaseRecipe launcher_recipe() const;
  // A game release 1.0.0, sequence 1: Driftmarch.exe (signed when
  // published) and two data files of 1.5 MiB and 300 KiB.
  test_support::ReleaseRecipe game_recipe() const;
  // Builds the release for this world's channel, serves it and its blocks.
  // Game program files are signed when the recipe has no transform of its own.
  test_support::BuiltRelease publish(test_support::ReleaseRecipe recipe);

  // --- accounts --------------------------------------------------------------------
  // A stored sign-in for the account, as an earlier start leaves it.
  void store_login(std::string_view email);
  bool has_stored_login() const;

  // --- the game installation -------------------------------------------------------
  // The installation for the state's preferences.
  install::Installation game_installation(const LauncherState& state) const;
  // Assembles the release into the installation and makes it active, as a
  // finished install run leaves it (the version floor is not touched).
  install::Active install_game(const install::Installation& installation,
                               const test_support::BuiltRelease& release) const;

private:
  test::TempFolder scratch_;
  std::unique_ptr<test::TestService> service_;
  config::BuildConfig config_;
  store::LauncherStore store_;
  std::filesystem::path launcher_folder_;
  std::filesystem::path trust_bundle_;
  std::shared_ptr<std::atomic<std::uint64_t>> clock_;
  std::shared_ptr<std::atomic<bool>> confirm_update_;
  RecordingApp app_;
};

// The outermost sentence of a failed result, or "ok".
template <class T> std::string outcome(const Result<T>& r) {
  return r ? std::string("ok") : r.error().outermost();
}

// Deterministic pseudo-random bytes.
std::string random_bytes(std::size_t size, std::uint64_t seed);

} // namespace tarnwick::launcher::testing
