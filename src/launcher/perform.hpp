#pragma once

// The body of `perform`: one operation at a time under the state lock,
// answered with the whole view.

#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/language.hpp"
#include "launcher/action.hpp"
#include "launcher/app_handle.hpp"
#include "launcher/desktop.hpp"
#include "launcher/view.hpp"

namespace tarnwick::launcher {

inline constexpr std::string_view busy_sentence = "Bitte den aktuellen Vorgang abwarten.";
inline constexpr std::string_view interrupted_sentence =
    "Der Vorgang wurde unterbrochen. Bitte erneut versuchen.";

// The view, or a text for the two refusals before dispatch (busy, failed
// first load).
tl::expected<LauncherView, std::string> run_perform_action(AppHandle& app, Desktop& desktop,
                                                           const Action& action, Language language);

// The whole view of the state as it stands, with this call's outcome.
LauncherView build_launcher_view(const LauncherState& state, std::string message,
                                 std::optional<std::string> error);

// The text the view shows for a failure: an operating-system error by its
// kind, anything else by its outermost sentence.
std::string error_to_user_message(const Error& error);

} // namespace tarnwick::launcher
