#include "launcher/run_world.hpp"

#include <stdexcept>
#include <thread>

#include "install/active.hpp"
#include "launcher/perform.hpp"

namespace tarnwick::launcher::testing {

namespace fs = std::filesystem;

RunWorld::RunWorld() : record_(world.root() / "game-record.json"), exit_marker_(world.root() / "game-exit") {
  world.write_launcher_file("TarnwickUpdate.exe",
                            world.authority().signed_copy(test::read_file(TARNWICK_TEST_HELPER)));
  world.publish(world.launcher_spec());
  // game_spec() writes both paths into the sidecar file, so record_ and exit_marker_ have to be
  // set by now; the initializer list does that.
  game = world.publish(game_spec());
}

RunWorld::~RunWorld() {
  // A game still running goes now rather than after its own time limit.
  end_game();
  // Its watcher holds the recording handle, which goes with the world.
  desktop.game_watchers().stop();
}

tl::expected<LauncherView, std::string> RunWorld::perform(const Action& action, Language language) {
  return run_perform_action(app(), desktop, action, language);
}

LauncherView RunWorld::view(const Action& action, Language language) {
  auto result = perform(action, language);
  if (!result) throw std::runtime_error("refused: " + result.error());
  return *result;
}

test_support::ReleaseSpec RunWorld::game_spec() const {
  test_support::ReleaseSpec recipe = world.game_spec();
  recipe.files["Driftmarch.exe"] = test::read_file(TARNWICK_TEST_GAME);
  recipe.files["driftmarch-test.txt"] =
      "record=" + record_.string() + "\nexit=" + exit_marker_.string() + "\n";
  return recipe;
}

std::optional<nlohmann::json> RunWorld::wait_for_record() const {
  const auto deadline = std::chrono::steady_clock::now() + safety_limit;
  while (!fs::exists(record_)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nlohmann::json::parse(test::read_file(record_));
}

void RunWorld::end_game() const {
  if (!fs::exists(exit_marker_)) test::write_file(exit_marker_, "");
}

// Both files have to go: a leftover record would satisfy wait_for_record() at once, and a leftover
// marker would tell the next game to exit.
void RunWorld::reset_game() const {
  fs::remove(record_);
  fs::remove(exit_marker_);
}

LauncherState& RunWorld::state() {
  auto guard = desktop.try_lock();
  if (!guard || !guard->slot()) throw std::runtime_error("state not loaded or busy");
  return *guard->slot();
}

fs::path RunWorld::package() {
  const install::Installation installation = world.game_installation(state());
  const auto active = install::read_active(installation);
  if (!active || !*active) throw std::runtime_error("no active version");
  return install::package_dir(installation, (*active)->id);
}

} // namespace tarnwick::launcher::testing
