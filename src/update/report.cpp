#include "update/report.hpp"

#include "config/build_config.hpp"
#include "language/catalog.hpp"
#include "platform/message_box.hpp"

namespace tarnwick::update {

std::string error_report_text(const Error& error, const char* language) {
  const bool english = language != nullptr && std::string_view(language) == "en";
  const std::string message = language::translate_message(english, error.outermost());
  std::string text = "Tarnwick ";
  text += config::build_version();
  text += "\n\n";
  text += message;
  return text;
}

void show_error_dialog(std::string_view text) { platform::show_error_message_box("Tarnwick", text); }

} // namespace tarnwick::update
