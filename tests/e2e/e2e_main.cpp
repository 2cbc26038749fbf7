// Each end-to-end test runs in a session bus and keyring of its own, so its
// launcher is the only one on the bus (the single-instance name) and its
// stored sign-in goes nowhere else.
#include <cstring>

#include <gtest/gtest.h>

#include "e2e/e2e_world.hpp"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list", 12) == 0;
  if (!listing)
    if (auto status = tarnwick::e2e::enter_private_session(argc, argv)) return *status;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
