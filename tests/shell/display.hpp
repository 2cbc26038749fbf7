#pragma once

// A private Xvfb display for one test program, and waiting on the GTK main
// loop for a state (never for a fixed time).

#include <chrono>
#include <functional>
#include <string>

namespace tarnwick::shell::testing {

// Starts Xvfb (1600 x 1000, 24 bits) on a free display, sets DISPLAY and
// initialises GTK. Once per process; the server ends with the process.
void start_private_display();

// Iterates the main loop until done() holds; false after the safety limit.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60));

// The colour of one screen pixel, "#rrggbb", from `import -window root`.
std::string screen_pixel(int x, int y);

} // namespace tarnwick::shell::testing
