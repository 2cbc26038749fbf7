// The update helper as the tests run it: the real run and report, with the
// trust and the time limits taken from the test environment.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/language.hpp"
#include "platform/seams.hpp"
#include "update/programs/test_config.hpp"
#include "update/report.hpp"
#include "update/run.hpp"

// Two editions are built, the installed helper and the one in a new
// package; the text keeps their files apart.
[[gnu::used]] static const char edition[] = "helper edition " TARNWICK_HELPER_EDITION;

int main(int argc, char** argv) {
  using namespace tarnwick;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  update::UpdateOptions options;
  options.seams = platform::system_seams();
  options.load_config = [] { return test::load_test_build_config(); };
  options.launcher_exit_limit =
      std::chrono::milliseconds(test::test_time_limit_ms("TARNWICK_TEST_EXIT_MS", 60000));
  options.confirmation_limit =
      std::chrono::milliseconds(test::test_time_limit_ms("TARNWICK_TEST_CONFIRM_MS", 45000));
  // Swaps the stage folder for a link to this folder once the release is
  // proven, as a hostile process could.
  if (const char* outside = std::getenv("TARNWICK_TEST_STAGE_LINK_TO")) {
    options.before_prepared = [target = std::filesystem::path(outside)](const std::filesystem::path& stage) {
      std::filesystem::rename(stage, std::filesystem::path(stage.string() + ".moved"));
      std::filesystem::create_directory_symlink(target, stage);
    };
  }
  auto result = update::run_update(arguments, options);
  if (result) return 0;
  update::show_error_dialog(
      update::error_report_text(result.error(), std::getenv(tarnwick::language_environment_name.data())));
  return 1;
}
