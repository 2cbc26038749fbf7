/*
 * Gives a test program an X server of its own and lets it wait for, and look at, what appears
 * there. start_private_display comes first: it points DISPLAY at the new server, which GTK and the
 * import command then use. The server's process id is kept for the exit handler.
 */
#include "shell/display.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <unistd.h>

namespace tarnwick::shell::testing {

namespace {
GPid xvfb_pid = 0;
void stop_display() {
  if (xvfb_pid != 0) kill(xvfb_pid, SIGTERM);
}
} // namespace

void start_private_display() {
  if (xvfb_pid != 0) return;
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-screen",  "0",
                        "1600x1000x24",  "-nolisten",  "tcp",      "-noreset", nullptr};
  GError* error = nullptr;
  // Without LEAVE_DESCRIPTORS_OPEN the child would lose the pipe end whose number follows
  // -displayfd.
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_LEAVE_DESCRIPTORS_OPEN | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &xvfb_pid, &error))
    throw std::runtime_error(error->message);
  // With this copy open, the read below would never see the end of the pipe if Xvfb died early.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  std::atexit(stop_display);
  setenv("DISPLAY", (":" + number).c_str(), 1);
  // The desktop session of the tests has no accessibility bus.
  setenv("NO_AT_BRIDGE", "1", 1);
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("gtk_init failed");
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const gint64 end =
      g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    // Wakes at least every 50 ms so the limit is noticed.
    bool fired = false;
    const guint tick = g_timeout_add(
        50,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &fired);
    g_main_context_iteration(nullptr, TRUE);
    // A fired timer has removed itself; one still pending must go now, as it points to this
    // round's local flag.
    if (!fired) g_source_remove(tick);
  }
  return true;
}

std::string screen_pixel(int x, int y) {
  const std::string command =
      fmt::format("/usr/bin/import -window root -crop 1x1+{}+{} -depth 8 txt:- 2>/dev/null", x, y);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  // The first line is a header starting with '#', so the search begins after it; a pixel line
  // containing #0D1B23 yields those 7 characters.
  const auto hash = out.find('#', out.find('\n'));
  return hash == std::string::npos ? "" : out.substr(hash, 7);
}

} // namespace tarnwick::shell::testing
