/*
 * Maps the component and window mode names used in the store's files to their enum values. Both
 * parsers search a name table through one shared template, which also builds the error text from
 * that table.
 */
#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/json_record.hpp"
#include "store/component.hpp"
#include "store/game_window_mode.hpp"

namespace tarnwick::store {

namespace {

// Matches exactly, including case. The list of expected names grows during the search and is used
// only if nothing matches: "Tray" fails with "tray", "minimize", "open" listed.
template <class E, std::size_t N>
Result<E> parse_variant(std::string_view text, const std::array<std::pair<std::string_view, E>, N>& names) {
  std::string expected;
  for (const auto& [name, value] : names) {
    if (name == text) return value;
    if (!expected.empty()) expected += ", ";
    expected += fmt::format("\"{}\"", name);
  }
  return fail(fmt::format("unbekannte Variante {}, erwartet eine von {}", json::quote(text), expected));
}

constexpr std::array<std::pair<std::string_view, Component>, 2> component_names{{
    {"game", Component::game},
    {"launcher", Component::launcher},
}};

// These names must agree with game_window_mode_name, which writes the value that is later parsed
// here; a mismatch would make saved settings unreadable.
constexpr std::array<std::pair<std::string_view, GameWindowMode>, 3> mode_names{{
    {"tray", GameWindowMode::tray},
    {"minimize", GameWindowMode::minimize},
    {"open", GameWindowMode::open},
}};

} // namespace

Result<Component> parse_component(std::string_view text) { return parse_variant(text, component_names); }

std::string_view game_window_mode_name(GameWindowMode mode) {
  switch (mode) {
  case GameWindowMode::tray: return "tray";
  case GameWindowMode::minimize: return "minimize";
  case GameWindowMode::open: return "open";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "tray";
}

Result<GameWindowMode> parse_game_window_mode(std::string_view text) {
  return parse_variant(text, mode_names);
}

} // namespace tarnwick::store
