/*
 * Checks which addresses open_in_browser passes on and how it reports refusal and failure. The
 * fixture installs a script as xdg-open, which writes its argument count and arguments to the file
 * named in TARNWICK_BROWSER_RECORD. That script runs in a process of its own, so a test waits for
 * the file to appear instead of relying on the call's return.
 */
#include "platform/browser.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;

// A stand-in opener first on PATH that records its arguments, one per line.
class BrowserTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_ / "bin");
    // The record is written under another name and then moved, so once it exists it is complete.
    test::write_file(folder_ / "bin" / "xdg-open",
                     "#!/bin/sh\n"
                     "printf '%s\\n' \"$#\" \"$@\" > \"$TARNWICK_BROWSER_RECORD.part\"\n"
                     "mv \"$TARNWICK_BROWSER_RECORD.part\" \"$TARNWICK_BROWSER_RECORD\"\n");
    std::filesystem::permissions(folder_ / "bin" / "xdg-open", std::filesystem::perms::owner_all);
  }

  std::string wait_for_record() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(record_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    return test::read_file(record_);
  }

  // The members below are built from folder_, so it must stay declared first.
  test::TempFolder folder_;
  std::filesystem::path record_ = folder_ / "record";
  test::ScopedEnv path_{"PATH", (folder_ / "bin").string() + ":/usr/bin:/bin"};
  test::ScopedEnv record_env_{"TARNWICK_BROWSER_RECORD", record_.string()};
};

TEST_F(BrowserTest, OpensTheAddressAsOneArgument) {
  // A shell would split this at the semicolon and run the touch; the expected count of 1 shows
  // that the address arrived whole.
  const std::string address = "https://tarnwick.example/konto/?a=1&b=$(touch x) ; echo 'y'";
  auto opened = open_in_browser(address);
  ASSERT_TRUE(opened) << opened.error().full_text();
  EXPECT_EQ(wait_for_record(), "1\n" + address + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "x"));
}

TEST_F(BrowserTest, RefusesAddressesThatAreNotPlainHttps) {
  // The last entry passes its length, 25 + 1 + 5 = 31, to keep the NUL and what follows. Read as a
  // C string, it would look like an allowed address.
  const std::string refused[] = {
      "http://tarnwick.example/",
      "HTTPS://tarnwick.example/",
      "Https://tarnwick.example/",
      "https:/tarnwick.example/",
      " https://tarnwick.example/",
      "",
      std::string("https://tarnwick.example/\0.evil", 31),
  };
  for (const auto& address : refused) {
    auto opened = open_in_browser(address);
    ASSERT_FALSE(opened) << address;
    EXPECT_EQ(opened.error().outermost(), "Diese Adresse ist nicht freigegeben.");
  }
  // The refusal comes before anything is started.
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(BrowserTest, MissingOpenerIsReported) {
  // This folder does not exist, so the search for xdg-open finds nothing.
  test::ScopedEnv empty_path{"PATH", (folder_ / "nothing-here").string()};
  auto opened = open_in_browser("https://tarnwick.example/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().outermost(), "Der Standardbrowser konnte nicht geöffnet werden.");
  // No operating-system error below the sentence, or the player would see a
  // file sentence in its place.
  EXPECT_EQ(opened.error().find_system(), nullptr);
}

} // namespace
} // namespace tarnwick::platform
