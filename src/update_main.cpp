#include <cstdlib>
#include <string>
#include <vector>

#include "core/language.hpp"
#include "platform/seams.hpp"
#include "update/report.hpp"
#include "update/run.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  tarnwick::update::UpdateOptions options;
  options.seams = tarnwick::platform::system_seams();
  auto result = tarnwick::update::run_update(arguments, options);
  if (result) return 0;
  tarnwick::update::show_error_dialog(tarnwick::update::error_report_text(
      result.error(), std::getenv(tarnwick::language_environment_name.data())));
  return 1;
}
