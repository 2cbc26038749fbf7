// The helper's error report on a display: a message box, nothing on
// standard error, and the program waits for the user.

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_folder.hpp"
#include "update/child_process.hpp"

namespace tarnwick::test {
namespace {

// A private X server; -displayfd lets it pick a free display number, so
// parallel tests do not collide.
class VirtualDisplay {
public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten",
              "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;
};

// The mean brightness of the screen, 0 while nothing is drawn.
double screen_mean(const std::string& display) {
  const std::string command =
      "DISPLAY=" + display + " /usr/bin/import -window root -format '%[fx:mean]' info: 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  std::array<char, 64> buffer{};
  const std::size_t got = std::fread(buffer.data(), 1, buffer.size() - 1, pipe);
  ::pclose(pipe);
  return got == 0 ? 0 : std::atof(buffer.data());
}

TEST(HelperProgram, WithDisplayTheReportIsAMessageBox) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  TempFolder scratch;
  ChildProcess helper(TARNWICK_PRODUCT_HELPER, {},
                      {"DISPLAY=" + display.name(), "HOME=" + scratch.path().string()}, scratch.path(),
                      scratch / "errors.txt");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (screen_mean(display.name()) == 0 && std::chrono::steady_clock::now() < deadline && !helper.poll())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GT(screen_mean(display.name()), 0) << "no message box appeared";
  EXPECT_FALSE(helper.poll()) << "the helper must wait until the box is closed";
  EXPECT_EQ(read_file(scratch / "errors.txt"), "");
}

} // namespace
} // namespace tarnwick::test
