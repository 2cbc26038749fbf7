/*
 * Declares a small value type for each request the page can make, the variant that joins them and
 * the functions that read them from JSON. A request without members is an empty struct, so its
 * place in the variant is all it says. Those with members are plain aggregates that the reader
 * fills by position, which makes the field order part of the contract.
 */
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
// Two empty requests of the same kind are always equal, so comparing whole Action values then
// comes down to which alternative they hold.
struct Initialize {
  friend bool operator==(const Initialize&, const Initialize&) = default;
};
struct Refresh {
  friend bool operator==(const Refresh&, const Refresh&) = default;
};
// Filled by position as email, password, display_name, marketing_opt_in. The first three share a
// type, so reordering them would still compile and mix up the values.
struct Register {
  std::string email, password, display_name;
  // The default only matters for values built in code; the reader refuses a request that lacks
  // this member.
  bool marketing_opt_in = false;
  friend bool operator==(const Register&, const Register&) = default;
};
// Also filled by position: the email first, then the password.
struct Login {
  std::string email, password;
  friend bool operator==(const Login&, const Login&) = default;
};
struct Forgot {
  std::string email;
  friend bool operator==(const Forgot&, const Forgot&) = default;
};
struct Resend {
  std::string email;
  friend bool operator==(const Resend&, const Resend&) = default;
};
struct Steam {
  friend bool operator==(const Steam&, const Steam&) = default;
};
struct SteamCode {
  std::string code;
  friend bool operator==(const SteamCode&, const SteamCode&) = default;
};
struct Logout {
  bool all = false;
  friend bool operator==(const Logout&, const Logout&) = default;
};
struct ChooseFolder {
  friend bool operator==(const ChooseFolder&, const ChooseFolder&) = default;
};
struct SetGameWindow {
  // Applies to values built in code; from the page the mode is required.
  store::GameWindowMode mode = store::GameWindowMode::tray;
  friend bool operator==(const SetGameWindow&, const SetGameWindow&) = default;
};
struct Install {
  friend bool operator==(const Install&, const Install&) = default;
};
struct Repair {
  friend bool operator==(const Repair&, const Repair&) = default;
};
struct Play {
  friend bool operator==(const Play&, const Play&) = default;
};
struct Status {
  friend bool operator==(const Status&, const Status&) = default;
};
struct Uninstall {
  friend bool operator==(const Uninstall&, const Uninstall&) = default;
};
struct ResetSettings {
  friend bool operator==(const ResetSettings&, const ResetSettings&) = default;
};
struct Account {
  friend bool operator==(const Account&, const Account&) = default;
};
struct Privacy {
  friend bool operator==(const Privacy&, const Privacy&) = default;
};
struct Setup {
  friend bool operator==(const Setup&, const Setup&) = default;
};
struct Support {
  friend bool operator==(const Support&, const Support&) = default;
};
} // namespace action

using Action = std::variant<action::Initialize, action::Refresh, action::Register, action::Login,
                            action::Forgot, action::Resend, action::Steam, action::SteamCode, action::Logout,
                            action::ChooseFolder, action::SetGameWindow, action::Install, action::Repair,
                            action::Play, action::Status, action::Uninstall, action::ResetSettings,
                            action::Account, action::Privacy, action::Setup, action::Support>;

// The reader's failures are plain texts; the router puts its argument-error
// prefix in front of them.
using ReadResult = tl::expected<Action, std::string>;

// Accepts the object form and the array form.
ReadResult deserialize_action(const nlohmann::json& value);
// Accepts the name as a string or as the single key of a map whose value is null.
tl::expected<store::GameWindowMode, std::string> deserialize_game_window_mode(const nlohmann::json& value);
// Reads the same two forms as the mode, with "de" and "en" as names.
tl::expected<Language, std::string> language_command_arg(const nlohmann::json& value);

} // namespace tarnwick::launcher
