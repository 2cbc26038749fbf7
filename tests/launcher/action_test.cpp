// Reading the page's requests: the action, its game-window mode and the
// page language, from the JSON value the router parsed.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "launcher/action.hpp"

namespace tarnwick::launcher {
namespace {

using nlohmann::json;

// The tags in the order of the Action alternatives, spelled as the unknown-variant message lists
// them. It is searched for as one piece, so a new, renamed or moved tag, or another separator, has
// to be changed here too or the three rows that use it fail.
const char* const all_tags =
    "`initialize`, `refresh`, `register`, `login`, `forgot`, `resend`, `steam`, `steamCode`, `logout`, "
    "`chooseFolder`, `setGameWindow`, `install`, `repair`, `play`, `status`, `uninstall`, `resetSettings`, "
    "`account`, `privacy`, `setup`, `support`";

// One request and what must come of it. An action in `accepted` must equal the one read, members
// included; an empty one means the request must be refused, and only then are the two message
// lists looked at. The parts are searched for separately, so their order in the message does not
// matter.
struct ActionRow {
  const char* text;
  std::optional<Action> accepted;
  // Parts the reader's message must carry; and what it must not echo.
  std::vector<std::string> message_has;
  // Empty by default, so only rows with a value to keep out of the message fill it, such as the
  // one that sends "yes" for a boolean.
  std::vector<std::string> message_lacks = {};
};

// Shows an accepted action in a failure message by its index in the variant, which the order of
// the tags turns back into a name: 3 is `login`. For a refused request it gives the reader's own
// error.
std::string describe(const ReadResult& read) {
  return read ? "variant " + std::to_string(read->index()) : read.error();
}

TEST(ActionReading, AcceptsAndRefusesAsTheTableSays) {
  using namespace action;
  using enum store::GameWindowMode;
  // Extra members are treated by kind of variant: `refresh` with an `email` is accepted, `login`
  // with a `remember` is refused. The length in array errors leaves out the tag, so
  // ["register","e","p"] counts as 2 of 4 and ["logout"] as 0 of 1. Nothing is converted between
  // types: 0 and "false" are both refused where a boolean is expected.
  const std::vector<ActionRow> rows = {
      // Unit variants, in both forms; further members are ignored.
      {R"({"type":"initialize"})", Initialize{}, {}},
      {R"(["initialize"])", Initialize{}, {}},
      {R"({"type":"refresh","email":"ada@example.com"})", Refresh{}, {}},
      {R"({"type":"install","anything":[1,{"x":null}]})", Install{}, {}},
      {R"(["support",1,"two"])", Support{}, {}},
      {R"({"type":"resetSettings"})", ResetSettings{}, {}},
      // Struct variants, in both forms; strings arrive unchanged.
      {R"({"type":"login","email":" Ada@Example.com ","password":"pw"})",
       Login{" Ada@Example.com ", "pw"},
       {}},
      {R"(["login","a@b.c","pw"])", Login{"a@b.c", "pw"}, {}},
      {R"({"type":"register","email":"e","password":"p","displayName":"D","marketingOptIn":true})",
       Register{"e", "p", "D", true},
       {}},
      {R"(["register","e","p","D",false])", Register{"e", "p", "D", false}, {}},
      {R"({"type":"logout","all":false})", Logout{false}, {}},
      {R"(["logout",true])", Logout{true}, {}},
      {R"({"type":"steamCode","code":"AB-12"})", SteamCode{"AB-12"}, {}},
      {R"({"type":"setGameWindow","mode":"minimize"})", SetGameWindow{minimize}, {}},
      {R"({"type":"setGameWindow","mode":{"open":null}})", SetGameWindow{open}, {}},
      {R"(["setGameWindow","tray"])", SetGameWindow{tray}, {}},
      // A member named twice in the page's text keeps its last value.
      {R"({"type":"login","type":"logout","all":true})", Logout{true}, {}},
      {R"({"type":"forgot","email":1,"email":"last@example.com"})", Forgot{"last@example.com"}, {}},

      // The tag.
      {R"({"email":"a"})", std::nullopt, {"missing", "`type`"}},
      {R"([])", std::nullopt, {"missing", "`type`"}},
      {R"({"type":"Install"})", std::nullopt, {"unknown variant", "`Install`", all_tags}},
      {R"({"type":"Login","email":"a","password":"b"})",
       std::nullopt,
       {"unknown variant", "`Login`", all_tags}},
      {R"({"type":""})", std::nullopt, {"unknown variant", all_tags}},
      {R"({"type":4})", std::nullopt, {"invalid type", "`type`", "an integer"}},
      {R"([null])", std::nullopt, {"invalid type", "`type`", "null"}},
      {R"("install")", std::nullopt, {"invalid type", "a string"}},
      {R"(11)", std::nullopt, {"invalid type", "an integer"}},
      // Members of struct variants.
      {R"({"type":"login","email":"a","password":"b","remember":true})",
       std::nullopt,
       {"unknown field", "`remember`", "`email` or `password`"}},
      {R"({"type":"register","email":"e","password":"p","displayName":"D","marketingOptIn":true,"x":1})",
       std::nullopt,
       {"unknown field", "`x`", "one of `email`, `password`, `displayName`, `marketingOptIn`"}},
      {R"({"type":"register","email":"e","password":"p","displayName":"D"})",
       std::nullopt,
       {"missing field", "`marketingOptIn`"}},
      {R"({"type":"register","email":"e","password":"p","displayName":"D","marketingOptIn":"yes"})",
       std::nullopt,
       {"invalid type", "`marketingOptIn`", "a string", "expected a boolean"},
       {"yes"}},
      {R"({"type":"login","email":5,"password":"b"})",
       std::nullopt,
       {"invalid type", "`email`", "an integer", "expected a string"}},
      {R"({"type":"steamCode","code":null})", std::nullopt, {"invalid type", "`code`", "null"}},
      {R"({"type":"logout"})", std::nullopt, {"missing field", "`all`"}},
      {R"({"type":"logout","all":0})",
       std::nullopt,
       {"invalid type", "`all`", "an integer", "expected a boolean"}},
      {R"({"type":"logout","all":"false"})", std::nullopt, {"invalid type", "`all`", "expected a boolean"}},
      // The game-window mode inside the action.
      {R"({"type":"setGameWindow","mode":1})", std::nullopt, {"invalid type", "`mode`", "an integer"}},
      {R"({"type":"setGameWindow","mode":"Tray"})",
       std::nullopt,
       {"unknown variant", "`Tray`", "one of `tray`, `minimize`, `open`"}},
      {R"({"type":"setGameWindow"})", std::nullopt, {"missing field", "`mode`"}},
      // The array form counts the members.
      {R"(["register","e","p"])",
       std::nullopt,
       {"invalid length 2", "struct variant Action::Register with 4 elements"}},
      {R"(["register","e","p","D",true,"more"])",
       std::nullopt,
       {"invalid length 5", "struct variant Action::Register with 4 elements"}},
      {R"(["login","e"])", std::nullopt, {"struct variant Action::Login with 2 elements"}},
      {R"(["logout"])", std::nullopt, {"invalid length 0", "struct variant Action::Logout with 1 elements"}},
      {R"(["setGameWindow"])", std::nullopt, {"struct variant Action::SetGameWindow with 1 elements"}},
      {R"(["steamCode"])", std::nullopt, {"struct variant Action::SteamCode with 1 elements"}},
      {R"(["forgot"])", std::nullopt, {"struct variant Action::Forgot with 1 elements"}},
      {R"(["resend"])", std::nullopt, {"struct variant Action::Resend with 1 elements"}},
      // A value in the wrong place is named by its kind, never echoed.
      {R"(["register","e","secret-pw","D","secret-flag"])",
       std::nullopt,
       {"invalid type", "`marketingOptIn`"},
       {"secret"}},
  };
  for (const ActionRow& row : rows) {
    SCOPED_TRACE(row.text);
    // Parsing settles doubled members before the reader sees them: `type` given as login and then
    // as logout arrives as logout alone.
    const ReadResult read = deserialize_action(json::parse(row.text));
    if (row.accepted) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, *row.accepted) << describe(read);
      // An accepted read holds no error, so the message checks below must not be reached.
      continue;
    }
    // Has to stop the test, not just record a failure, because the lines below take the error out
    // of a failed result.
    ASSERT_FALSE(read) << describe(read);
    for (const std::string& part : row.message_has)
      EXPECT_NE(read.error().find(part), std::string::npos) << read.error();
    // The part "secret" covers both values in its row: secret-pw, which is a valid password
    // string, and secret-flag, which has the wrong type. Neither may show up in the message.
    for (const std::string& part : row.message_lacks)
      EXPECT_EQ(read.error().find(part), std::string::npos) << read.error();
  }
}

// The index tells which alternative a tag produced: `logout` is the ninth request and must give
// index 8. Moving an alternative in Action without moving its request here makes the test fail.
TEST(ActionReading, TheVariantIndexFollowsTheTagTable) {
  // Each tag with the members its variant needs, in table order.
  const std::vector<const char*> requests = {
      R"({"type":"initialize"})",
      R"({"type":"refresh"})",
      R"({"type":"register","email":"e","password":"p","displayName":"D","marketingOptIn":false})",
      R"({"type":"login","email":"e","password":"p"})",
      R"({"type":"forgot","email":"e"})",
      R"({"type":"resend","email":"e"})",
      R"({"type":"steam"})",
      R"({"type":"steamCode","code":"c"})",
      R"({"type":"logout","all":true})",
      R"({"type":"chooseFolder"})",
      R"({"type":"setGameWindow","mode":"tray"})",
      R"({"type":"install"})",
      R"({"type":"repair"})",
      R"({"type":"play"})",
      R"({"type":"status"})",
      R"({"type":"uninstall"})",
      R"({"type":"resetSettings"})",
      R"({"type":"account"})",
      R"({"type":"privacy"})",
      R"({"type":"setup"})",
      R"({"type":"support"})",
  };
  // Compares the list with the number of alternatives in the type itself, so a new action without
  // a request here fails at once instead of going untested.
  ASSERT_EQ(requests.size(), std::variant_size_v<Action>);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i]);
    auto read = deserialize_action(json::parse(requests[i]));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->index(), i);
  }
}

// Works like ActionRow, for the mode on its own: an empty `accepted` means the value must be
// refused, with these parts in the message.
struct ModeRow {
  const char* text;
  std::optional<store::GameWindowMode> accepted;
  std::vector<std::string> message_has;
};

// A mode is a plain string, or an object whose one key is the name and whose value is null.
// {"minimize":null} reads as minimize, {"tray":1} fails on its value, and objects with no key or
// two fail on the number of keys. Numbers are refused as well, so 0 and 2 do not stand for
// positions in the enum.
TEST(ActionReading, GameWindowModeIsANameOrASingleKeyMap) {
  using enum store::GameWindowMode;
  const std::vector<ModeRow> rows = {
      {R"("tray")", tray, {}},
      {R"("minimize")", minimize, {}},
      {R"("open")", open, {}},
      {R"({"minimize":null})", minimize, {}},
      {R"("Minimize")", std::nullopt, {"unknown variant", "`Minimize`", "one of `tray`, `minimize`, `open`"}},
      {R"({"hidden":null})", std::nullopt, {"unknown variant", "`hidden`"}},
      {R"({})", std::nullopt, {"map with a single key"}},
      {R"({"tray":null,"open":null})", std::nullopt, {"map with a single key"}},
      {R"({"tray":1})", std::nullopt, {"invalid type", "an integer"}},
      {R"(0)", std::nullopt, {"invalid type", "an integer"}},
      {R"(2)", std::nullopt, {"invalid type"}},
      {R"(true)", std::nullopt, {"invalid type", "a boolean"}},
      {R"(["tray"])", std::nullopt, {"invalid type", "an array"}},
  };
  for (const ModeRow& row : rows) {
    SCOPED_TRACE(row.text);
    auto read = deserialize_game_window_mode(json::parse(row.text));
    if (row.accepted) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, *row.accepted);
      continue;
    }
    ASSERT_FALSE(read);
    for (const std::string& part : row.message_has)
      EXPECT_NE(read.error().find(part), std::string::npos) << read.error();
  }
}

// The same scheme once more, for the argument that names the page language.
struct LanguageRow {
  const char* text;
  std::optional<Language> accepted;
  std::vector<std::string> message_has;
};

// Takes the same two forms as the mode. The whole string has to match, letter case included, so
// "EN" and "de-DE" are not reduced to a known language, and null is an error rather than a request
// for a default.
TEST(ActionReading, LanguageIsDeOrEnExactly) {
  const std::vector<LanguageRow> rows = {
      {R"("de")", Language::de, {}},
      {R"("en")", Language::en, {}},
      {R"({"en":null})", Language::en, {}},
      {R"("EN")", std::nullopt, {"unknown variant", "`EN`", "`de` or `en`"}},
      {R"("fr")", std::nullopt, {"unknown variant", "`fr`", "`de` or `en`"}},
      {R"("de-DE")", std::nullopt, {"unknown variant"}},
      {R"({"de":null,"en":null})", std::nullopt, {"map with a single key"}},
      {R"(1)", std::nullopt, {"invalid type", "string or map"}},
      {R"(null)", std::nullopt, {"invalid type", "string or map"}},
      {R"(["de"])", std::nullopt, {"invalid type", "string or map"}},
  };
  for (const LanguageRow& row : rows) {
    SCOPED_TRACE(row.text);
    auto read = language_command_arg(json::parse(row.text));
    if (row.accepted) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, *row.accepted);
      continue;
    }
    ASSERT_FALSE(read);
    for (const std::string& part : row.message_has)
      EXPECT_NE(read.error().find(part), std::string::npos) << read.error();
  }
}

// Puts five million characters in each place where a message quotes a name: the tag, a member
// name, the mode and the language, as a string and as a map key. The message must carry the
// shortened form and stay small as a whole.
TEST(ActionReading, AHugeNameIsQuotedOnlyByItsShortPrefix) {
  const std::string huge(5'000'000, 'q');
  // Built with short_echo itself, so the expectation follows the length that function keeps
  // instead of repeating a number here.
  const std::string quoted = "`" + short_echo(huge) + "`";
  // The reader's message, or none when the value was read.
  using Reader = std::function<std::optional<std::string>(const json&)>;
  // Turns the result around: a value that was read gives no message, so the ASSERT_TRUE in the
  // loop fails if a huge name is ever accepted.
  auto error_of = [](const auto& read) -> std::optional<std::string> {
    if (read) return std::nullopt;
    return read.error();
  };
  // The readers return different types on success; wrapped to one signature they fit in one table.
  // Each wrapper holds error_of by reference, so it may be used only while this test runs.
  const Reader action = [&](const json& v) { return error_of(deserialize_action(v)); };
  const Reader mode = [&](const json& v) { return error_of(deserialize_game_window_mode(v)); };
  const Reader language = [&](const json& v) { return error_of(language_command_arg(v)); };
  struct Row {
    // Refers to one of the three wrappers above, which live until the test ends.
    const Reader& read;
    json value;
    std::string message_has;
  };
  // Braced pairs make JSON objects, so {{huge, nullptr}} is a map with the huge text as its single
  // key; the array form is spelled out with json::array. In the row with the value 1 the fault
  // lies in the value, yet the message names the key, so the key has to be shortened there too.
  const Row rows[] = {
      {action, {{"type", huge}}, "unknown variant " + quoted + " for `type`"},
      {action, json::array({huge}), "unknown variant " + quoted},
      {action,
       {{"type", "login"}, {"email", "e"}, {"password", "p"}, {huge, 1}},
       "unknown field " + quoted + " for `login`"},
      {action, {{"type", "setGameWindow"}, {"mode", huge}}, "unknown variant " + quoted},
      {mode, {{huge, nullptr}}, "unknown variant " + quoted},
      {mode, {{huge, 1}}, "as the value of " + quoted},
      {language, huge, "unknown variant " + quoted},
      {language, {{huge, nullptr}}, "unknown variant " + quoted},
  };
  for (const Row& row : rows) {
    const auto message = row.read(row.value);
    ASSERT_TRUE(message) << row.message_has;
    EXPECT_NE(message->find(row.message_has), std::string::npos) << *message;
    // Tiny beside the five million characters put in, but with room for the fixed wording: the
    // message for an unknown action also lists all the tags.
    EXPECT_LT(message->size(), 1000u) << row.message_has;
  }
}

} // namespace
} // namespace tarnwick::launcher
