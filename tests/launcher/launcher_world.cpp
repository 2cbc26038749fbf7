/*
 * Builds the surroundings a launcher test runs in and hands them over as LauncherOptions. The
 * constructor starts the HTTPS service, points environment variables at a scratch folder, fills
 * the configuration, opens the store and serves start data; these steps build on each other. Tests
 * then publish releases, store a sign-in or install a game, and load a state that reads the same
 * service, clock and folders. Signing keys are shared by the worlds of a program, while each world
 * has its own environment name, which keeps its sign-in and data apart. Failed setup steps throw
 * instead of returning an error.
 */
#include "launcher/launcher_world.hpp"

#include <cstdlib>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "config/build_config.hpp"
#include "config/publisher.hpp"
#include "install/assembly.hpp"
#include "install/planning.hpp"
#include "launcher/load_launcher.hpp"
#include "launcher/view.hpp"
#include "platform/clock.hpp"
#include "platform/credential_store.hpp"
#include "platform/seams.hpp"
#include "support/set_env.hpp"
#include "support/test_seams.hpp"

namespace tarnwick::launcher::testing {

namespace fs = std::filesystem;

namespace {

// Keys and certificates are made once per test program.
struct Trust {
  test::SigningAuthority authority;
  test_support::KeyPair bootstrap_key = test_support::make_key_pair("test-bootstrap-1");
  test_support::KeyPair release_key = test_support::make_key_pair("test-release-1");
};

// The function-local static is built at the first call and lives until the program ends, so the
// references that authority(), release_key() and bootstrap_key() return stay valid after a world
// is destroyed.
Trust& trust() {
  static Trust instance;
  return instance;
}

// Unwraps a result by moving its value out, or throws with the step's name in front of the full
// error text, for example "plan: ...", so a broken setup step shows where it stopped.
template <class T> T take(Result<T> result, std::string_view what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error().full_text());
  return std::move(*result);
}

// The counterpart of take() for steps that return no value.
void require(const Status& status, std::string_view what) {
  if (!status) throw std::runtime_error(std::string(what) + ": " + status.error().full_text());
}

// The environment names the build scope, and so the stored sign-in and,
// on Windows, the data folder in the user's own profile: no two worlds may
// share one, in one run or across runs. A process id alone does not do
// (wine gives the first process of every run the same one).
std::string unique_environment() {
  // The random part is drawn once per program and the counter rises with each call, so the first
  // world gets "dev-<run>-0" and the second "dev-<run>-1". The counter is atomic, so worlds made
  // on several threads still get different names.
  static const std::string run = [] {
    std::random_device random;
    return std::to_string(random()) + std::to_string(random());
  }();
  static std::atomic<int> counter{0};
  return "dev-" + run + "-" + std::to_string(counter++);
}

// Asks a real API client for the name instead of composing it here, so that the sign-ins stored,
// read and deleted by a world use the name the client itself derives from the configuration. The
// environment must be filled in before the call.
std::string credential_target(const config::BuildConfig& config) {
  return take(api::build_api_client(config, Language::de, {}, platform::system_seams()), "client")
      .credential_target();
}

} // namespace

// A shift-and-xor generator: each round scrambles the 64-bit state and takes bits 24 to 31 as the
// next byte. With seed 0 the state starts at 1, becomes 0x2001, 0x2041 and then 0x40822041, so the
// first byte is 0x40. The same seed gives the same bytes on every run, and a longer string begins
// with the shorter one.
std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  // A state of zero would stay zero through every shift and yield only zero bytes; the added 1
  // keeps seed 0 away from that.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

LauncherWorld::LauncherWorld()
    : service_(std::make_unique<test::TestService>()),
      clock_(std::make_shared<std::atomic<std::uint64_t>>(test::test_now_ms())),
      confirm_update_(std::make_shared<std::atomic<bool>>(false)) {
  Trust& t = trust();
  fs::create_directories(root() / "data");
  fs::create_directories(root() / "config");
  // These variables belong to the whole process, so the values set by the newest world apply. They
  // come before launcher_store() below, which is to place its data under root().
  test::set_env("XDG_DATA_HOME", (root() / "data").string().c_str());
  test::set_env("XDG_CONFIG_HOME", (root() / "config").string().c_str());

  // One bundle trusts both the service's certificate and the code-signing
  // root, so the service is reached and signed programs count as trusted.
  trust_bundle_ = root() / "trust.pem";
  test::write_file(trust_bundle_, test::read_file(service_->ca_file()) + t.authority.root_pem());
  test::set_env("SSL_CERT_FILE", trust_bundle_.string().c_str());

  // The configuration must be complete before the store is opened, because the store's scope is
  // derived from it, and before serve_bootstrap(), which copies the environment and the service
  // addresses into the signed payload.
  config_.environment = unique_environment();
  config_.channel = "internal";
  config_.bootstrap_keys = test_support::key_table(t.bootstrap_key);
  config_.release_keys = test_support::key_table(t.release_key);
  config_.signer_pins = {t.authority.code_signer().pin()};
  store_ = take(store::launcher_store(config::build_scope(config_)), "data folder");

  launcher_folder_ = root() / "Tarnwick Launcher";
  fs::create_directories(launcher_folder_);
  // Different seeds and sizes give the two programs different contents. They are signed here, on
  // disk, which is why launcher_recipe() must not have them signed again.
  write_launcher_file("TarnwickLauncher.exe", t.authority.signed_copy(random_bytes(300000, 1)));
  write_launcher_file("TarnwickUpdate.exe", t.authority.signed_copy(random_bytes(120000, 2)));

  serve_bootstrap();
  test::Account ada;
  ada.email = std::string(ada_email);
  ada.password = std::string(ada_password);
  ada.display_name = "Ada";
  service_->add_account(ada);
}

LauncherWorld::~LauncherWorld() {
  (void)platform::delete_stored_login(credential_target(config_));
#if defined(_WIN32)
  // The data folder lies in the user's profile, not in the world's root.
  std::error_code ignored;
  // The overload with an error code reports a failed removal without throwing, as a destructor
  // needs.
  fs::remove_all(store_.data_dir, ignored);
#endif
}

const test::SigningAuthority& LauncherWorld::authority() const { return trust().authority; }
const test_support::KeyPair& LauncherWorld::release_key() const { return trust().release_key; }
const test_support::KeyPair& LauncherWorld::bootstrap_key() const { return trust().bootstrap_key; }

// Configuration and folder path are captured by value, so the options do not refer back to the
// world for them. The clock and the confirm flag are shared pointers: set_now(), advance() and
// set_confirm_update_start() also reach a state that was loaded earlier.
LauncherOptions LauncherWorld::options() const {
  LauncherOptions o;
  o.load_config = [config = config_]() -> Result<config::BuildConfig> { return config; };
  o.client.api_base = service_->base_url();
  o.client.download_base = service_->base_url();
  o.client.connect_timeout = std::chrono::milliseconds(2000);
  o.client.request_timeout = std::chrono::milliseconds(10000);
  // The client's waits return at once, so a test spends no real time on them.
  o.client.sleep = [](std::chrono::milliseconds) {};
  o.seams = test::seams_with_clock(clock_);
  o.seams.launcher_folder = [folder = launcher_folder_]() -> Result<fs::path> { return folder; };
  o.confirm_update_start = [flag = confirm_update_] { return flag->load(); };
  return o;
}

Result<LauncherState> LauncherWorld::load_state(Language language) const {
  return initialize_launcher(language, options());
}

install::ProgressCallback LauncherWorld::progress() { return progress_callback(app_); }

// The permissions replace those the file had: the owner may do everything, the group may read and
// execute, others get nothing.
void LauncherWorld::write_launcher_file(const std::string& name, std::string_view bytes) {
  test::write_file(launcher_folder_ / name, bytes);
  fs::permissions(launcher_folder_ / name,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Reads the folder at the time of the call and skips subfolders, so a file changed by
// write_launcher_file() shows up in the next recipe but not in a release already published.
std::map<std::string, std::string> LauncherWorld::launcher_files() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(launcher_folder_))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = test::read_file(entry.path());
  return files;
}

// The expiry is fixed when the payload is built. With the clock at 1000000 and expires_at 0 it
// becomes 4600000; advancing the clock by two hours afterwards leaves the served data expired
// until serve_bootstrap() is called again. The signature covers the dumped JSON text and is made
// with the key listed in the configuration's bootstrap_keys.
std::string LauncherWorld::bootstrap(const BootstrapRecipe& recipe) const {
  nlohmann::json payload = {{"apiUrl", config::api_base_url(config_)},
                            {"webUrl", config::web_base_url(config_)},
                            {"gameUrl", config::game_base_url(config_)},
                            {"downloadUrl", config::download_base_url(config_)},
                            {"environment", config_.environment},
                            {"maintenance", recipe.maintenance},
                            {"expiresAt", recipe.expires_at != 0 ? recipe.expires_at : now() + 3600000},
                            {"minLauncher", recipe.min_launcher},
                            {"minBuild", recipe.min_build},
                            {"protocol", 1},
                            {"rules", 1},
                            {"steamOpenId", recipe.steam_open_id},
                            {"revokedReleaseKeys", recipe.revoked_release_keys}};
  return test_support::sign_envelope(payload.dump(), trust().bootstrap_key);
}

void LauncherWorld::serve_bootstrap(const BootstrapRecipe& recipe) {
  service_->set_bootstrap(bootstrap(recipe));
}

// The transform that returns its input is needed because publish() fills an empty one with the
// signer, and the published bytes must equal those in the launcher folder.
test_support::ReleaseRecipe LauncherWorld::launcher_recipe() const {
  test_support::ReleaseRecipe recipe;
  recipe.component = "launcher";
  recipe.version = std::string(config::build_version());
  recipe.files = launcher_files();
  // The folder's programs carry their signatures already.
  recipe.transform = [](const std::string&, std::string bytes) { return bytes; };
  return recipe;
}

// Leaves the transform empty so that publish() puts the program signer in. Fixed seeds keep the
// unsigned contents equal from run to run.
test_support::ReleaseRecipe LauncherWorld::game_recipe() const {
  test_support::ReleaseRecipe recipe;
  recipe.component = "game";
  recipe.files = {{"Driftmarch.exe", random_bytes(200000, 3)},
                  {"data/maps.pak", random_bytes(1572864, 4)},
                  {"data/sound.pak", random_bytes(300000, 5)}};
  return recipe;
}

// Takes the recipe by value because it overwrites the channel, whatever the caller set, and may
// fill in the transform. Blocks are handed to the service before the release, so the release is
// not offered while its blocks are absent.
test_support::BuiltRelease LauncherWorld::publish(test_support::ReleaseRecipe recipe) {
  recipe.channel = config_.channel;
  if (!recipe.transform) recipe.transform = trust().authority.program_file_signer();
  test_support::BuiltRelease built = test_support::build_release(recipe, trust().release_key);
  service_->add_blocks(built.blocks);
  service_->set_release(config_.channel, recipe.component, built.envelope);
  return built;
}

// Only the refresh token is stored. The account must be known to the service, as Ada is from the
// constructor on.
void LauncherWorld::store_login(std::string_view email) {
  const auto issued = service_->issue_session(email);
  require(platform::store_login(credential_target(config_), issued.refresh_token), "stored login");
}

// False covers two cases: the read failed, or it succeeded and found no sign-in.
bool LauncherWorld::has_stored_login() const {
  auto stored = platform::read_stored_login(credential_target(config_));
  return stored && stored->has_value();
}

install::Installation LauncherWorld::game_installation(const LauncherState& state) const {
  return install::game_installation(state.store, state.preferences);
}

// Puts the blocks straight into the installation's folder instead of downloading them, then runs
// the planning and assembly code. The folders must exist before the blocks are written, and the
// blocks must stay until assembly is done. Any failing step throws, leaving what earlier steps
// wrote.
install::Active LauncherWorld::install_game(const install::Installation& installation,
                                            const test_support::BuiltRelease& release) const {
  require(install::create_install_folders(installation), "install folders");
  require(test_support::write_blocks(release, installation.root / "blocks"), "blocks");
  const install::UpdatePlan plan =
      take(install::build_update_plan(release.manifest, release.envelope, store::Component::game, config_,
                                      installation, std::nullopt),
           "plan");
  install::StopRequest stop{install::stop_none};
  // Runs without a stop request and drops progress reports. The time passed in is the system's, so
  // moving the world's clock does not change it.
  const install::Active active =
      take(install::assemble_version(
               plan, installation, config::publisher_check(config_), stop, [](install::ProgressPayload) {},
               platform::system_now_unix_millis()),
           "assembly");
  require(install::write_active(installation, active), "active.json");
  // A finished run keeps no downloaded blocks.
  require(install::clear_downloads(installation), "clearing blocks");
  return active;
}

} // namespace tarnwick::launcher::testing
