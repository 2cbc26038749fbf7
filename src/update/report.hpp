#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tarnwick::update {

// The text of the helper's error message: product name and version, an empty
// line, then the error's outermost message, in English only when language
// (the value of the language environment variable, null when unset) is
// exactly "en".
std::string error_report_text(const Error& error, const char* language);

// The helper's message box: caption "Tarnwick", the error icon, no owner.
void show_error_dialog(std::string_view text);

} // namespace tarnwick::update
