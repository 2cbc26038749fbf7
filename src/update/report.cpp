/*
 * Builds the helper's error text in the chosen language and shows it in a message box.
 */
#include "update/report.hpp"

#include "config/build_config.hpp"
#include "language/catalog.hpp"
#include "platform/message_box.hpp"

namespace tarnwick::update {

std::string error_report_text(const Error& error, const char* language) {
  // Null becomes an empty string first, and a code that is not recognised falls back to German.
  const Language chosen = parse_language_code(language != nullptr ? language : "").value_or(Language::de);
  const std::string message = language::translate_message(chosen, error.outermost());
  std::string text = "Tarnwick ";
  text += config::build_version();
  text += "\n\n";
  text += message;
  return text;
}

void show_error_dialog(std::string_view text) { platform::show_error_message_box("Tarnwick", text); }

} // namespace tarnwick::update
