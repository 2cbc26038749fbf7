#pragma once

// The launcher world with the stand-in game published as the game release
// and a `Desktop` to send page requests to, as the shell does.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/action.hpp"
#include "launcher/desktop.hpp"
#include "launcher/launcher_world.hpp"
#include "launcher/view.hpp"

namespace tarnwick::launcher::testing {

inline constexpr std::chrono::seconds safety_limit{30};

class RunWorld {
public:
  // Installs the helper stand-in beside the running launcher, publishes
  // the launcher's current release and the game release of game_recipe().
  RunWorld();
  ~RunWorld();

  LauncherWorld world;
  Desktop desktop{world.options()};
  test_support::BuiltRelease game;

  RecordingApp& app() { return world.app(); }
  tl::expected<LauncherView, std::string> perform(const Action& action, Language language = Language::de);
  // The view of a call that must not be refused.
  LauncherView view(const Action& action, Language language = Language::de);

  // The stand-in game, signed when published, with its sidecar file.
  test_support::ReleaseRecipe game_recipe() const;

  // The game's record once it has written it; none after the safety limit.
  std::optional<nlohmann::json> wait_for_record() const;
  // Tells the game to exit.
  void end_game() const;
  // Removes the record and the exit marker before the next start.
  void reset_game() const;
  const std::filesystem::path& record_file() const { return record_; }

  // The installed game's package folder (the state must be loaded).
  std::filesystem::path package();
  // The loaded state; the lock must be free.
  LauncherState& state();

private:
  std::filesystem::path record_;
  std::filesystem::path exit_marker_;
};

} // namespace tarnwick::launcher::testing
