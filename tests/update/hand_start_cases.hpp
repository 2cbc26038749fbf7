#pragma once
// The helper started by hand, not by the launcher: the report it gives in
// each language setting, for the Linux and the Windows form of its test.

#include <string>
#include <vector>

#include "config/build_config.hpp"
#include "language/catalog.hpp"

namespace tarnwick::test {

inline const std::string hand_start_german = "Der Update-Helfer wird vom Launcher gestartet.";

inline std::string hand_start_heading() {
  return "Tarnwick " + std::string(config::build_version()) + "\n\n";
}

struct HandStartCase {
  std::vector<std::string> environment;
  std::string message;
};

// Only the exact "en" chooses English; the last case is the English one.
inline std::vector<HandStartCase> hand_start_cases() {
  return {
      {{}, hand_start_german},
      {{"TARNWICK_LANGUAGE=de"}, hand_start_german},
      {{"TARNWICK_LANGUAGE=EN"}, hand_start_german},
      {{"TARNWICK_LANGUAGE=en"}, language::translate_message(Language::en, hand_start_german)},
  };
}

} // namespace tarnwick::test
