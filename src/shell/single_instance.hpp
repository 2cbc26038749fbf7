#pragma once

// The single-instance guard: the application's name on the session bus. A
// start either becomes the running launcher or hands over to the one that
// already runs, whose window then comes back. A running launcher that is
// leaving the bus just then (killed, or ending after an update hand-off) is
// waited out, so the start becomes the running launcher itself.

#include <chrono>
#include <functional>

#include <gtk/gtk.h>

#include "core/error.hpp"

namespace tarnwick::shell {

// How long a start waits for a running launcher that has failed to answer
// to leave the bus, and how many such launchers it waits out.
inline constexpr std::chrono::seconds instance_leave_limit{10};
inline constexpr int instance_attempts = 5;

struct InstanceStart {
  GtkApplication* application = nullptr; // owned by the caller
  bool primary = false;                  // false: handed over, nothing left to do
};

// Registers an application made by `make` (called again for each attempt
// after a failed hand-over, since a registered application cannot register
// anew). A failure describes what went wrong, and no application is left.
Result<InstanceStart> start_single_instance(const std::function<GtkApplication*()>& make);

// Gives the name up once the launcher is ending, so that a start from then
// on becomes the launcher itself rather than handing over to this one.
void release_single_instance(GApplication* app);

} // namespace tarnwick::shell
