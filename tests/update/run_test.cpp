/*
 * Covers how the helper reads its command line: first the process id alone, then the order in
 * which a whole run rejects bad arguments.
 */
#include "update/run.hpp"

#include <gtest/gtest.h>

#include "core/uuid.hpp"

namespace tarnwick::update {
namespace {

// The limit is 4294967295, the largest 32-bit value; one more must fail rather than wrap to 0. One
// leading plus and leading zeros are accepted, while spaces, a second sign and hexadecimal are
// not.
TEST(ProcessIdArgument, ReadsUnsigned32BitDecimal) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> value;
  };
  const std::vector<Case> cases = {
      {"1234", 1234u},
      {"+1234", 1234u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"00042", 42u},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_process_id(c.text);
    if (c.value) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(*parsed, *c.value) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_FALSE(parsed.error().outermost().empty());
    }
  }
}

// Failures before any process or file is looked at.
TEST(UpdateRun, ArgumentErrorsComeFirst) {
  // Set only if the run gets as far as loading its configuration, which none of these cases may
  // do.
  bool config_loaded = false;
  UpdateOptions options;
  options.load_config = [&]() -> Result<config::BuildConfig> {
    config_loaded = true;
    return fail("nicht erwartet");
  };
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // "12" is a valid process id, so those cases reach the check of the version id. Expected texts
  // come from the parsers themselves, so the run must pass their errors on with the outermost
  // sentence unchanged.
  const std::vector<Case> cases = {
      {{}, "Der Update-Helfer wird vom Launcher gestartet."},
      {{"12"}, "Versionskennung fehlt."},
      {{"-12", id}, parse_process_id("-12").error().outermost()},
      {{"4294967296", id}, parse_process_id("4294967296").error().outermost()},
      {{"12", "keine-kennung"}, Uuid::parse("keine-kennung").error().outermost()},
  };
  for (const Case& c : cases) {
    auto result = run_update(c.arguments, options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().outermost(), c.message);
  }
  EXPECT_FALSE(config_loaded);
}

} // namespace
} // namespace tarnwick::update
