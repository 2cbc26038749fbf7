#include <optional>
#include <string>
#include <vector>

#include "core/language.hpp"
#include "platform/own_process.hpp"
#include "platform/process.hpp"
#include "platform/seams.hpp"
#include "update/report.hpp"
#include "update/run.hpp"

int main() {
  using namespace tarnwick;
  // The command line as the system keeps it (UTF-16 on Windows, where the C
  // runtime's argv is the ANSI code page), converted to UTF-8 once.
  auto arguments = platform::own_arguments();
  update::UpdateOptions options;
  options.seams = platform::system_seams();
  const Status result =
      arguments ? update::run_update(*arguments, options) : Status(fail(std::move(arguments).error()));
  if (result) return 0;
  const std::optional<std::string> language = platform::environment_variable(language_environment_name);
  update::show_error_dialog(
      update::error_report_text(result.error(), language ? language->c_str() : nullptr));
  return 1;
}
