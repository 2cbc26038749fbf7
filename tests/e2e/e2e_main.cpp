// Each end-to-end test runs in a session bus and keyring of its own, so its
// launcher is the only one on the bus (the single-instance name) and its
// stored sign-in goes nowhere else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list", 12) == 0;
  if (!listing && std::getenv("TARNWICK_E2E_SESSION") == nullptr) {
    ::setenv("TARNWICK_E2E_SESSION", "1", 1);
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    std::vector<std::string> words = {"bash", TARNWICK_E2E_RUN_WITH_KEYRING, self};
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    ::execvp("bash", args.data());
    return 127;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
