// The update helper as the tests run it: the real run and report, with the
// trust and the time limits taken from the test environment.

#include <chrono>
#include <cstdio>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/language.hpp"
#include "platform/own_process.hpp"
#include "platform/process.hpp"
#include "platform/seams.hpp"
#include "update/programs/test_config.hpp"
#include "update/report.hpp"
#include "update/run.hpp"

// Two editions are built, the installed helper and the one in a new
// package; the text keeps their files apart.
[[gnu::used]] static const char edition[] = "helper edition " TARNWICK_HELPER_EDITION;

int main() {
  using namespace tarnwick;
  update::UpdateOptions options;
  options.seams = platform::system_seams();
  options.load_config = [] { return test::load_test_build_config(); };
  options.launcher_exit_limit =
      std::chrono::milliseconds(test::test_time_limit_ms("TARNWICK_TEST_EXIT_MS", 60000));
  options.confirmation_limit =
      std::chrono::milliseconds(test::test_time_limit_ms("TARNWICK_TEST_CONFIRM_MS", 45000));
  // Swaps the stage folder for a link to this folder once the release is
  // proven, as a hostile process could.
  if (auto outside = platform::environment_variable("TARNWICK_TEST_STAGE_LINK_TO")) {
    options.before_prepared = [target = std::filesystem::path(*outside)](const std::filesystem::path& stage) {
      std::filesystem::rename(stage, std::filesystem::path(stage.string() + ".moved"));
      std::filesystem::create_directory_symlink(target, stage);
    };
  }
  auto arguments = platform::own_arguments();
#if defined(_WIN32)
  // Listed for the tests, which cannot read its command line under wine.
  if (const auto file = platform::environment_variable("TARNWICK_TEST_PROCESSES"); file && arguments) {
    std::string line = std::to_string(platform::current_process_id());
    for (const std::string& argument : *arguments) line += " " + argument;
    std::ofstream(*file, std::ios::app | std::ios::binary) << line << '\n';
  }
#endif
  const Status result = arguments ? update::run_update(*arguments, options) : Status(fail(arguments.error()));
  if (result) return 0;
  const auto language = platform::environment_variable(language_environment_name);
  const std::string text = update::error_report_text(result.error(), language ? language->c_str() : nullptr);
#if defined(_WIN32)
  // The box would wait for a click; the tests read the report from standard
  // error instead, byte for byte. The product program's box is tested on
  // its own.
  ::_setmode(::_fileno(stderr), _O_BINARY);
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
#else
  update::show_error_dialog(text);
#endif
  return 1;
}
