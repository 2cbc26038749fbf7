// The launcher state's lock, its poison flag, the stop request beside it,
// and the one accessor of valid start data.

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/desktop.hpp"
#include "launcher/launcher_world.hpp"
#include "launcher/refresh_account.hpp"

namespace tarnwick::launcher {
namespace {

// The first check also fixes the starting state: a new desktop is not poisoned, its slot is empty
// and nobody holds the lock.
TEST(DesktopLock, NeverWaitsAndFreesOnEveryPath) {
  Desktop desktop;
  EXPECT_FALSE(desktop.poisoned());
  {
    auto held = desktop.try_lock();
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->slot().has_value());
    // Another thread is refused at once rather than kept waiting.
    bool refused = false;
    // The join comes while held is still alive, so the second attempt is certain to meet a taken
    // lock. It also orders the write to refused before the check that reads it.
    std::thread([&] { refused = !desktop.try_lock().has_value(); }).join();
    EXPECT_TRUE(refused);
  }
  EXPECT_TRUE(desktop.try_lock());
}

TEST(DesktopLock, AnExceptionThroughAHeldLockPoisonsItForGood) {
  Desktop desktop;
  // While the exception leaves the inner block, held is destroyed by unwinding, and that has to
  // set the flag before the macro catches the exception.
  EXPECT_THROW(
      {
        auto held = desktop.try_lock();
        ASSERT_TRUE(held);
        throw std::runtime_error("operation ended abnormally");
      },
      std::runtime_error);
  EXPECT_TRUE(desktop.poisoned());
  EXPECT_FALSE(desktop.try_lock());
  // The second attempt shows that being refused does not clear the flag.
  EXPECT_FALSE(desktop.try_lock());
}

TEST(DesktopLock, StopIsStoredBeforeAnythingIsLoaded) {
  Desktop desktop;
  EXPECT_EQ(desktop.stop_request().load(), install::stop_none);
  // The request is made without taking the lock.
  install::request_stop(desktop.stop_request(), true);
  EXPECT_EQ(desktop.stop_request().load(), install::stop_cancel);
  auto held = desktop.try_lock();
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->slot().has_value());
}

TEST(ValidBootstrap, OnlyWhileItsExpiryLiesStrictlyAhead) {
  testing::LauncherWorld world;
  auto state = world.load_state();
  ASSERT_TRUE(state) << state.error().full_text();
  EXPECT_EQ(testing::outcome(valid_bootstrap(*state)), "Bitte die Verbindung erneut prüfen.");

  ASSERT_TRUE(refresh_bootstrap(*state));
  const std::uint64_t expiry = state->bootstrap->bootstrap.expires_at;
  // With expiry E, the data is valid at E - 1 and refused at E and at E + 1.
  world.set_now(expiry - 1);
  auto valid = valid_bootstrap(*state);
  ASSERT_TRUE(valid);
  // The accessor hands out the address of the object inside the state, not of a copy, so the
  // pointer depends on that state.
  EXPECT_EQ(*valid, &*state->bootstrap);
  for (std::uint64_t now : {expiry, expiry + 1}) {
    world.set_now(now);
    EXPECT_EQ(testing::outcome(valid_bootstrap(*state)), "Bitte die Verbindung erneut prüfen.");
    // Still loaded: only a refresh replaces it.
    EXPECT_TRUE(state->bootstrap);
  }
}

} // namespace
} // namespace tarnwick::launcher
