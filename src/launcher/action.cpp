/*
 * Turns the page's JSON into typed requests and answers bad input with a text that says what was
 * expected. An action comes as an object with named members or as an array with positional ones;
 * both forms resolve the tag to an index, look up the members declared for it, check their types
 * and end in build_action. That index ties the tag list, the member table, the switch and the
 * Action variant together. Game window mode and language share a smaller reader for plain names.
 * Nothing here keeps state between calls except the constant member table.
 */
#include "launcher/action.hpp"

#include <array>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/utf8.hpp"

namespace tarnwick::launcher {

namespace {

using nlohmann::json;
using Failure = tl::unexpected<std::string>;

// The position of a tag is the action's index in struct_variant, build_action and the Action
// variant, so a tag added or moved here means changing all of them together. For example "login"
// is 3: variants[3] lists email and password, and case 3 builds action::Login.
constexpr std::array<std::string_view, 21> action_tags = {
    "initialize", "refresh",   "register",      "login",         "forgot",  "resend", "steam",
    "steamCode",  "logout",    "chooseFolder",  "setGameWindow", "install", "repair", "play",
    "status",     "uninstall", "resetSettings", "account",       "privacy", "setup",  "support"};

// The position found here is cast straight to store::GameWindowMode, so the names must stand in
// the order of its values. The same holds for the language names below and Language.
constexpr std::array<std::string_view, 3> mode_names = {"tray", "minimize", "open"};
constexpr std::array<std::string_view, 2> language_names = {"de", "en"};

// Text and flag are checked by JSON type alone; mode goes through its own reader, because it also
// has a map form.
enum class MemberKind { text, flag, mode };
struct Member {
  std::string_view name;
  MemberKind kind;
};
struct StructVariant {
  std::string_view variant; // the name in messages about the array form
  // The order counts twice: it is the element order of the array form and the index that
  // build_action passes to text(i) and flag(i).
  std::vector<Member> members;
};

// The members of the struct variants, by tag index; unit variants have none.
const StructVariant* struct_variant(std::size_t index) {
  using enum MemberKind;
  // Built once, on the first call. Slots not filled below keep an empty member list, which is how
  // the return line recognises a unit variant and answers with nullptr.
  static const std::array<StructVariant, 21> variants = [] {
    std::array<StructVariant, 21> v{};
    // These four positions are read back as text(0), text(1), text(2) and flag(3). Swapping two
    // text members here alone would still pass the type checks and put the values into the wrong
    // fields.
    v[2] = {"Register",
            {{"email", text}, {"password", text}, {"displayName", text}, {"marketingOptIn", flag}}};
    v[3] = {"Login", {{"email", text}, {"password", text}}};
    v[4] = {"Forgot", {{"email", text}}};
    v[5] = {"Resend", {{"email", text}}};
    v[7] = {"SteamCode", {{"code", text}}};
    v[8] = {"Logout", {{"all", flag}}};
    v[10] = {"SetGameWindow", {{"mode", mode}}};
    return v;
  }();
  return variants[index].members.empty() ? nullptr : &variants[index];
}

// What a value is, for messages. Member values are never echoed: one of
// them may be a password in the wrong place.
std::string_view kind_of(const json& value) {
  switch (value.type()) {
  case json::value_t::null: return "null";
  case json::value_t::boolean: return "a boolean";
  case json::value_t::number_integer:
  case json::value_t::number_unsigned: return "an integer";
  case json::value_t::number_float: return "a floating-point number";
  case json::value_t::string: return "a string";
  case json::value_t::array: return "an array";
  case json::value_t::object: return "an object";
  // Reached for binary and discarded values, which JSON text itself cannot express.
  default: return "an unsupported value";
  }
}

// Two names give "`de` or `en`", three give "one of `tray`, `minimize`, `open`". Callers pass at
// least one name.
std::string name_list(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string member_names(const StructVariant& variant) {
  std::vector<std::string_view> names;
  for (const Member& m : variant.members) names.push_back(m.name);
  return name_list(names);
}

// A unit variant written as a string, or as a map whose single key is the
// name and whose value is null.
tl::expected<std::size_t, std::string> read_unit_name(const json& value,
                                                      std::span<const std::string_view> names,
                                                      std::string_view what,
                                                      std::string_view expected_types) {
  const json* name = nullptr;
  if (value.is_string()) {
    name = &value;
  } else if (value.is_object()) {
    // Checked before begin() is used, so an empty map ends here as well and the entry read below
    // is the only one.
    if (value.size() != 1)
      return Failure(
          fmt::format("invalid value: a map with {} members for {}, expected a map with a single key",
                      value.size(), what));
    const auto only = value.begin();
    // The value is checked before the name: {"tray": null} gives index 0, while {"tray": 1} fails
    // on its type, as would an unknown key with a value other than null.
    if (!only.value().is_null())
      return Failure(fmt::format("invalid type: {} as the value of `{}`, expected null (a unit variant)",
                                 kind_of(only.value()), short_echo(only.key())));
    const std::string& key = only.key();
    for (std::size_t i = 0; i < names.size(); ++i)
      if (key == names[i]) return i;
    return Failure(
        fmt::format("unknown variant `{}` for {}, expected {}", short_echo(key), what, name_list(names)));
  } else {
    return Failure(fmt::format("invalid type: {} for {}, expected {}", kind_of(value), what, expected_types));
  }
  // Only the string form gets here; the map form has returned in its own branch.
  const std::string& text = name->get_ref<const std::string&>();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (text == names[i]) return i;
  return Failure(
      fmt::format("unknown variant `{}` for {}, expected {}", short_echo(text), what, name_list(names)));
}

tl::expected<void, std::string> check_member_type(const json& value, const Member& member,
                                                  std::string_view tag) {
  switch (member.kind) {
  case MemberKind::text:
    if (value.is_string()) return {};
    return Failure(fmt::format("invalid type: {} for `{}` of `{}`, expected a string", kind_of(value),
                               member.name, tag));
  case MemberKind::flag:
    if (value.is_boolean()) return {};
    return Failure(fmt::format("invalid type: {} for `{}` of `{}`, expected a boolean", kind_of(value),
                               member.name, tag));
  case MemberKind::mode: {
    // Parsed here only to validate; the result is dropped and build_action parses the same value
    // again. The reader's message is passed on unchanged and does not name the action.
    auto mode = deserialize_game_window_mode(value);
    if (mode) return {};
    return Failure(mode.error());
  }
  }
  return {};
}

// Needs one non-null pointer for each declared member, in declared order and already passed by
// check_member_type, because the helpers below dereference without looking. Unit actions pass an
// empty list and never touch it.
ReadResult build_action(std::size_t index, const std::vector<const json*>& values) {
  auto text = [&](std::size_t i) { return values[i]->get<std::string>(); };
  auto flag = [&](std::size_t i) { return values[i]->get<bool>(); };
  switch (index) {
  case 0: return action::Initialize{};
  case 1: return action::Refresh{};
  case 2: return action::Register{text(0), text(1), text(2), flag(3)};
  case 3: return action::Login{text(0), text(1)};
  case 4: return action::Forgot{text(0)};
  case 5: return action::Resend{text(0)};
  case 6: return action::Steam{};
  case 7: return action::SteamCode{text(0)};
  case 8: return action::Logout{flag(0)};
  case 9: return action::ChooseFolder{};
  // Dereferenced without a test because check_member_type has already read this same value
  // successfully.
  case 10: return action::SetGameWindow{*deserialize_game_window_mode(*values[0])};
  case 11: return action::Install{};
  case 12: return action::Repair{};
  case 13: return action::Play{};
  case 14: return action::Status{};
  case 15: return action::Uninstall{};
  case 16: return action::ResetSettings{};
  case 17: return action::Account{};
  case 18: return action::Privacy{};
  case 19: return action::Setup{};
  case 20: return action::Support{};
  }
  // Reached only for an index outside 0 to 20, which read_tag does not produce.
  return Failure("unknown action index");
}

// Gives the tag's position in action_tags. The match is exact, including case: "steam" gives 6,
// "Steam" is unknown.
tl::expected<std::size_t, std::string> read_tag(const json& tag) {
  if (!tag.is_string())
    return Failure(
        fmt::format("invalid type: {} for `type`, expected a string naming the action", kind_of(tag)));
  const std::string& text = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < action_tags.size(); ++i)
    if (text == action_tags[i]) return i;
  return Failure(
      fmt::format("unknown variant `{}` for `type`, expected {}", short_echo(text), name_list(action_tags)));
}

ReadResult read_object(const json& value) {
  const auto tag_member = value.find("type");
  if (tag_member == value.end()) return Failure("missing field `type`");
  auto index = read_tag(*tag_member);
  if (!index) return Failure(std::move(index).error());
  const std::string_view tag = action_tags[*index];

  const StructVariant* variant = struct_variant(*index);
  if (variant == nullptr) return build_action(*index, {}); // further members are ignored

  // Borrowed pointers into the caller's JSON, which must outlive this call. A slot that is still
  // nullptr after the loop marks a member that was not given.
  std::vector<const json*> values(variant->members.size(), nullptr);
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "type") continue;
    // Finds the declared slot by name, so the order in the object does not matter: for "login" the
    // password goes to slot 1 and the email to slot 0, whichever comes first. A slot equal to the
    // member count means the name is unknown.
    std::size_t slot = 0;
    while (slot < variant->members.size() && variant->members[slot].name != it.key()) ++slot;
    if (slot == variant->members.size())
      return Failure(fmt::format("unknown field `{}` for `{}`, expected {}", short_echo(it.key()), tag,
                                 member_names(*variant)));
    if (auto typed = check_member_type(it.value(), variant->members[slot], tag); !typed)
      return Failure(std::move(typed).error());
    values[slot] = &it.value();
  }
  // Runs after the whole object has been read, so an unknown or mistyped member is reported before
  // a missing one. Of several missing members the first declared one is named.
  for (std::size_t slot = 0; slot < values.size(); ++slot)
    if (values[slot] == nullptr)
      return Failure(fmt::format("missing field `{}` for `{}`", variant->members[slot].name, tag));
  return build_action(*index, values);
}

// The array form: the tag, then the members in their declared order.
ReadResult read_array(const json& value) {
  if (value.empty()) return Failure("missing field `type` (the array is empty)");
  auto index = read_tag(value[0]);
  if (!index) return Failure(std::move(index).error());
  const StructVariant* variant = struct_variant(*index);
  // Further elements are ignored for unit variants, as in the object form: ["refresh", 5] still
  // gives Refresh.
  if (variant == nullptr) return build_action(*index, {});

  // The tag in element 0 does not count: ["login", "a", "b"] gives 2, which fits Login, while
  // ["login", "a"] gives 1 and is refused. No member is optional in this form.
  const std::size_t given = value.size() - 1;
  if (given != variant->members.size())
    return Failure(fmt::format("invalid length {}, expected struct variant Action::{} with {} elements",
                               given, variant->variant, variant->members.size()));
  std::vector<const json*> values;
  for (std::size_t slot = 0; slot < given; ++slot) {
    // Shifted by one to step over the tag.
    const json& member = value[slot + 1];
    if (auto typed = check_member_type(member, variant->members[slot], action_tags[*index]); !typed)
      return Failure(std::move(typed).error());
    values.push_back(&member);
  }
  return build_action(*index, values);
}

} // namespace

// Tells the two forms apart by JSON type alone. A bare string such as "play" is refused, although
// mode and language accept plain strings.
ReadResult deserialize_action(const nlohmann::json& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return Failure(
      fmt::format("invalid type: {}, expected an action object with a `type` member", kind_of(value)));
}

// Takes "tray" or {"tray": null}; both give position 0. It serves single values as well as the
// mode member of SetGameWindow.
tl::expected<store::GameWindowMode, std::string> deserialize_game_window_mode(const nlohmann::json& value) {
  auto index = read_unit_name(value, mode_names, "`mode`", "a string or a map with a single key");
  if (!index) return tl::unexpected(std::move(index).error());
  return static_cast<store::GameWindowMode>(*index);
}

// "de" gives position 0 and "en" position 1, each also as the single key of a map with a null
// value.
tl::expected<Language, std::string> language_command_arg(const nlohmann::json& value) {
  auto index = read_unit_name(value, language_names, "`language`", "string or map");
  if (!index) return tl::unexpected(std::move(index).error());
  return static_cast<Language>(*index);
}

} // namespace tarnwick::launcher
