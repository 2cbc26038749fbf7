/*
 * Passes a function object through GLib's C callbacks: a heap copy is run by run_posted, then
 * deleted by drop_posted.
 */
#include "shell/main_thread.hpp"

namespace tarnwick::shell {

namespace {
gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Ends the source after one run.
  return G_SOURCE_REMOVE;
}
void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }
} // namespace

void post_to_main(std::function<void()> fn) {
  g_main_context_invoke_full(g_main_context_default(), G_PRIORITY_DEFAULT, run_posted,
                             new std::function<void()>(std::move(fn)), drop_posted);
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

} // namespace tarnwick::shell
