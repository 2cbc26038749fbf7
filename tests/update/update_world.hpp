#pragma once

// One self-update as the tests set it up: a launcher data folder in a
// scratch folder, an install folder with the old launcher and helper, and a
// stage folder with the package of a new launcher release, its signed
// release description and the signed start data, all signed at test time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_config.hpp"
#include "core/uuid.hpp"
#include "store/launcher_store.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::test {

// A built test program: launcher roles "old", "confirm", "exit", "hang";
// helper editions "helper-old", "helper-new".
std::filesystem::path test_program(std::string_view name);

struct ReleaseOptions {
  std::uint64_t sequence = 7;
  std::string version = "0.0.6";
  std::string min_launcher = "0.0.5";
  std::uint64_t expires_at = 0; // 0: an hour from now
};

struct BootstrapOptions {
  std::string min_launcher = "0.0.1";
  std::uint64_t expires_at = 0; // 0: an hour from now
};

class UpdateWorld {
public:
  // new_role: the role of the launcher in the package.
  explicit UpdateWorld(std::string_view new_role = "confirm");

  const config::BuildConfig& config() const { return config_; }
  const store::LauncherStore& store() const { return store_; }
  const Uuid& update_id() const { return update_id_; }
  std::string id_text() const { return update_id_.to_string(); }
  const std::filesystem::path& root() const { return scratch_.path(); }
  const std::filesystem::path& install() const { return install_; }
  const std::filesystem::path& stage() const { return stage_; }
  std::filesystem::path package() const { return stage_ / "package"; }
  const std::filesystem::path& record_file() const { return record_; }
  std::filesystem::path launcher() const { return install_ / "TarnwickLauncher.exe"; }
  std::filesystem::path installed_helper() const { return install_ / "TarnwickUpdate.exe"; }

  // The signed bytes of the four program files.
  const std::string& old_launcher() const { return old_launcher_; }
  const std::string& old_helper() const { return old_helper_; }
  const std::string& new_launcher() const { return new_launcher_; }
  const std::string& new_helper() const { return new_helper_; }

  // Replaces the launcher in the package (before write_release).
  void set_new_launcher(std::string bytes);

  // Writes release.json and the launcher floor that accepting it set.
  void write_release(const ReleaseOptions& options = {});
  void write_floor(std::uint64_t sequence, const std::string& payload_hash) const;
  std::string release_payload_hash() const { return release_payload_hash_; }
  // A signed start-data envelope for this build.
  std::string bootstrap(const BootstrapOptions& options = {}) const;
  // What start_update_helper would add: runner.exe and bootstrap.json.
  void stage_for_helper(const BootstrapOptions& options = {});

  // The environment of the test programs: data folder, trust, record file,
  // time limits.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;

#if !defined(_WIN32)
  // Signs content with the pinned test publisher.
  std::string sign(std::string_view content) const;
#endif
  // A test program (named as for test_program) signed by the pinned test
  // publisher / by an unpinned one.
  std::string signed_program(std::string_view name) const;
  std::string unpinned_program(std::string_view name) const;

  std::string read_record() const;

private:
  test::TempFolder scratch_;
  config::BuildConfig config_;
  store::LauncherStore store_;
  Uuid update_id_;
  std::filesystem::path install_, stage_, record_;
  std::string old_launcher_, old_helper_, new_launcher_, new_helper_;
  std::string release_payload_hash_;
};

} // namespace tarnwick::test
