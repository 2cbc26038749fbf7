#pragma once

// The page's request: one `Action`, tagged by its `type`, and the page
// language. The variant index is the order of the tags below.

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/language.hpp"
#include "store/game_window_mode.hpp"

namespace tarnwick::launcher {

namespace action {
struct Initialize {};
struct Refresh {};
struct Register {
  std::string email, password, display_name;
  bool marketing_opt_in = false;
};
struct Login {
  std::string email, password;
};
struct Forgot {
  std::string email;
};
struct Resend {
  std::string email;
};
struct Steam {};
struct SteamCode {
  std::string code;
};
struct Logout {
  bool all = false;
};
struct ChooseFolder {};
struct SetGameWindow {
  store::GameWindowMode mode = store::GameWindowMode::tray;
};
struct Install {};
struct Repair {};
struct Play {};
struct Status {};
struct Uninstall {};
struct ResetSettings {};
struct Account {};
struct Privacy {};
struct Setup {};
struct Support {};
} // namespace action

using Action = std::variant<action::Initialize, action::Refresh, action::Register, action::Login,
                            action::Forgot, action::Resend, action::Steam, action::SteamCode, action::Logout,
                            action::ChooseFolder, action::SetGameWindow, action::Install, action::Repair,
                            action::Play, action::Status, action::Uninstall, action::ResetSettings,
                            action::Account, action::Privacy, action::Setup, action::Support>;

// The reader's failures are plain texts; the router puts its argument-error
// prefix in front of them.
using ReadResult = tl::expected<Action, std::string>;

ReadResult deserialize_action(const nlohmann::json& value);
tl::expected<store::GameWindowMode, std::string> deserialize_game_window_mode(const nlohmann::json& value);
tl::expected<Language, std::string> language_command_arg(const nlohmann::json& value);

} // namespace tarnwick::launcher
