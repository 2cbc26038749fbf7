/*
 * Builds the on-disk state of a launcher update for tests: an installed old launcher and helper, a
 * staged new pair, a signed release and bootstrap, and the floor in the store. The constructor
 * derives the store from the test config, installs the old programs and fills the stage, which the
 * later calls add to. One process-wide set of keys and signed programs backs each world, and the
 * config pins that signer and those public keys. Change the new launcher before writing the
 * release, because the release describes the bytes held at that moment.
 */
#include "update/update_world.hpp"

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>
#if defined(_WIN32)
#endif

#include "install/layout.hpp"
#include "release/component.hpp"
#include "release/digest.hpp"
#include "store/floor.hpp"
#include "support/release_builder.hpp"
#include "support/set_env.hpp"
#include "support/signing_authority.hpp"
#include "update/programs/test_config.hpp"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

#if defined(_WIN32)
// The programs were signed at build time (Authenticode, RSA), by a pinned
// signer and by an unpinned one, named after their folders.
const fs::path signed_dir = TARNWICK_TEST_SIGNED;

// Maps a short role to its folder: "old" becomes "launcher-old", while "helper-old" already
// carries its kind and stays as it is.
std::string folder_of(std::string_view name) {
  return name.starts_with("helper-") ? std::string(name) : "launcher-" + std::string(name);
}

// Only the programs come ready signed from disk here; the bootstrap and release key pairs are
// still made at run time.
struct Trust {
  std::string pin = certificate_pin(signed_dir / "signer.pem");
  test_support::KeyPair bootstrap_key = test_support::make_key_pair("test-bootstrap-1");
  test_support::KeyPair release_key = test_support::make_key_pair("test-release-1");

  std::string signed_program(std::string_view name) const {
    return read_file(signed_dir / (folder_of(name) + ".exe"));
  }
  // For "old" this reads "unpinned-launcher-old.exe", the counterpart of "launcher-old.exe" with a
  // signer whose pin is not in the config.
  std::string unpinned_program(std::string_view name) const {
    return read_file(signed_dir / ("unpinned-" + folder_of(name) + ".exe"));
  }
};
#else
// Made once per test program: keys, certificates and the signed programs.
struct Trust {
  // Must stay the first member: the initializers of unpinned and pin below use it, and members are
  // initialized in declaration order.
  SigningAuthority authority;
  // Comes from the same authority as the pinned signer, so the pin is what tells the two apart.
  Signer unpinned = authority.make_signer([] {
    SignerOptions o;
    o.common_name = "Someone Else";
    return o;
  }());
  test_support::KeyPair bootstrap_key = test_support::make_key_pair("test-bootstrap-1");
  test_support::KeyPair release_key = test_support::make_key_pair("test-release-1");
  // The transparent comparator lets find take a string_view without building a string first.
  std::map<std::string, std::string, std::less<>> signed_programs;

  std::string pin = authority.code_signer().pin();

  // Signs a program on first request and returns the cached copy afterwards, so repeated calls
  // give identical bytes. The reference stays valid as more programs are added, since map nodes do
  // not move.
  const std::string& signed_program(std::string_view name) {
    auto it = signed_programs.find(name);
    if (it == signed_programs.end())
      it = signed_programs.emplace(std::string(name), authority.signed_copy(read_file(test_program(name))))
               .first;
    return it->second;
  }
  std::string unpinned_program(std::string_view name) const {
    return authority.signed_copy(read_file(test_program(name)), unpinned);
  }
};
#endif

// Created on the first call and shared by all worlds in the process, so the keys and certificates
// are made once.
Trust& trust() {
  static Trust instance;
  return instance;
}

// Unix time in milliseconds, the unit used for both the release and the bootstrap expiry.
std::uint64_t an_hour_from_now() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch() + hours(1)).count());
}

} // namespace

// Finds the program as built, before signing; the folder rule matches the one used for signed
// programs, so "old" leads to launcher-old/TarnwickLauncher.exe.
fs::path test_program(std::string_view name) {
  const fs::path programs = TARNWICK_TEST_PROGRAMS;
  if (name.starts_with("helper-")) return programs / name / "TarnwickUpdate.exe";
  return programs / ("launcher-" + std::string(name)) / "TarnwickLauncher.exe";
}

// new_role picks which launcher program is staged as the update; the old pair and the new helper
// are the same for each world. Any setup step that reports an error throws, so a test does not run
// on a half-built world.
UpdateWorld::UpdateWorld(std::string_view new_role) {
  Trust& t = trust();
  config_.environment = "dev";
  config_.channel = "internal";
  config_.signer_pins = {t.pin};
  config_.bootstrap_keys = test_support::key_table(t.bootstrap_key);
  config_.release_keys = test_support::key_table(t.release_key);

#if defined(_WIN32)
  // The data folder is the scope's in LocalAppData, which wine keeps in
  // its prefix whatever the environment says; the tests that use it run
  // one at a time, each from an empty one.
  auto existing = store::launcher_store(config::build_scope(config_));
  if (!existing) throw std::runtime_error(existing.error().full_text());
  fs::remove_all(existing->data_dir);
#else
  // Set before the store is looked up below, and for the whole process, so the test's own store
  // calls use this world's folder.
  const fs::path data_home = root() / "data";
  fs::create_directories(data_home);
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
#endif
  auto store = store::launcher_store(config::build_scope(config_));
  if (!store) throw std::runtime_error(store.error().full_text());
  store_ = *store;

  old_launcher_ = t.signed_program("old");
  old_helper_ = t.signed_program("helper-old");
  new_launcher_ = t.signed_program(new_role);
  new_helper_ = t.signed_program("helper-new");

  install_ = root() / "install";
  fs::create_directories(install_);
  write_file(launcher(), old_launcher_);
  write_file(installed_helper(), old_helper_);
  // Replaces the mode outright with 0750, which gives the owner the execute bit needed to start
  // the programs.
  for (const fs::path& program : {launcher(), installed_helper()})
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  // A fixed id makes the stage folder's name the same in each run.
  update_id_ = Uuid::parse("3b241101-e2bb-4255-8caf-4136c566a962").value();
  const install::Installation updates = install::launcher_updates_installation(store_);
  if (auto created = install::create_install_folders(updates); !created)
    throw std::runtime_error(created.error().full_text());
  stage_ = install::version_dir(updates, update_id_);
  fs::create_directories(package());
  write_file(package() / "TarnwickLauncher.exe", new_launcher_);
  write_file(package() / "TarnwickUpdate.exe", new_helper_);
  record_ = root() / "record.txt";
}

// Updates both the staged file and the bytes kept in memory. A release written earlier keeps
// describing the previous launcher until write_release runs again.
void UpdateWorld::set_new_launcher(std::string bytes) {
  new_launcher_ = std::move(bytes);
  write_file(package() / "TarnwickLauncher.exe", new_launcher_);
}

// Signs a release for the staged pair and records it as the floor. An expires_at of 0 means one
// hour from now; a past expiry needs a nonzero value, such as 1.
void UpdateWorld::write_release(const ReleaseOptions& options) {
  test_support::ReleaseRecipe wanted;
  wanted.component = "launcher";
  wanted.channel = config_.channel;
  wanted.version = options.version;
  wanted.sequence = options.sequence;
  wanted.min_launcher = options.min_launcher;
  wanted.expires_at = options.expires_at != 0 ? options.expires_at : an_hour_from_now();
  // Taken from memory, not from the stage, so a test that alters a staged file directly gets a
  // release that no longer matches it.
  wanted.files = {{"TarnwickLauncher.exe", new_launcher_}, {"TarnwickUpdate.exe", new_helper_}};
  const test_support::BuiltRelease built = test_support::build_release(wanted, trust().release_key);
  write_file(stage_ / "release.json", built.envelope);
  // The hash covers the manifest itself, not the signed envelope around it.
  release_payload_hash_ = release::sha256_hex(built.manifest_json);
  // The floor gets the same sequence and hash as the release: with sequence 7, the floor is 7 with
  // this manifest's hash.
  write_floor(options.sequence, release_payload_hash_);
}

void UpdateWorld::write_floor(std::uint64_t sequence, const std::string& payload_hash) const {
  release::Floor floor;
  floor.sequence = sequence;
  floor.payload_hash = payload_hash;
  if (auto written = store::write_floor(store_, store::Component::launcher, floor); !written)
    throw std::runtime_error(written.error().full_text());
}

// Returns the signed envelope without writing it. It uses the bootstrap key, not the release key,
// and the URLs follow from the same config the programs are given.
std::string UpdateWorld::bootstrap(const BootstrapOptions& options) const {
  nlohmann::json payload = {{"apiUrl", config::api_base_url(config_)},
                            {"webUrl", config::web_base_url(config_)},
                            {"gameUrl", config::game_base_url(config_)},
                            {"downloadUrl", config::download_base_url(config_)},
                            {"environment", config_.environment},
                            {"maintenance", false},
                            {"expiresAt", options.expires_at != 0 ? options.expires_at : an_hour_from_now()},
                            {"minLauncher", options.min_launcher},
                            {"minBuild", 1},
                            {"protocol", 1},
                            {"rules", 1}};
  return test_support::sign_envelope(payload.dump(), trust().bootstrap_key);
}

// Adds what the helper's run needs to the stage: the runner is a copy of the old helper, not the
// new one, beside a freshly signed bootstrap.
void UpdateWorld::stage_for_helper(const BootstrapOptions& options) {
  write_file(stage_ / "runner.exe", old_helper_);
  fs::permissions(stage_ / "runner.exe", fs::perms::owner_all);
  write_file(stage_ / "bootstrap.json", bootstrap(options));
}

// Builds the variables for a child program as an explicit list, so anything else it needs from the
// test's own environment must be added here or through extra.
std::vector<std::string> UpdateWorld::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env = test_build_config_environment(config_);
#if defined(_WIN32)
  env.push_back("TARNWICK_TEST_PROCESSES=" + (root() / "processes.txt").string());
#else
  // Has to name the same folder as the constructor's setenv, or the child would look for its store
  // elsewhere.
  env.push_back("XDG_DATA_HOME=" + (root() / "data").string());
  env.push_back("HOME=" + root().string());
#endif
  env.push_back("TARNWICK_TEST_RECORD=" + record_.string());
  if (const auto path = get_env("PATH")) env.push_back("PATH=" + *path);
  // Passed on only when set, so sanitizer settings also reach the child programs.
  for (const char* sanitizer : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(sanitizer)) env.push_back(std::string(sanitizer) + "=" + value);
  // Appended last without removing duplicates, so a name already listed above appears twice.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

#if !defined(_WIN32)
std::string UpdateWorld::sign(std::string_view content) const {
  return trust().authority.signed_copy(content);
}
#endif
std::string UpdateWorld::signed_program(std::string_view name) const { return trust().signed_program(name); }
std::string UpdateWorld::unpinned_program(std::string_view name) const {
  return trust().unpinned_program(name);
}

// Gives an empty string when no record was written, so a test can check that a program never ran
// without handling a missing file.
std::string UpdateWorld::read_record() const {
  return fs::exists(record_) ? read_file(record_) : std::string();
}

} // namespace tarnwick::test
