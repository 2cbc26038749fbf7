/*
 * Serves line-by-line JSON requests from a Unix socket and answers them from the running shell.
 * The socket service calls on_connection on a worker thread for a connection; it reads a line,
 * passes it to handle and writes the answer before reading the next. The shell belongs to the main
 * thread, so handle hops there for its work and blocks the worker until the result is back. A
 * script's result comes later still, through a callback on the main loop.
 */
#include "shell/automation.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <nlohmann/json.hpp>

#include "shell/main_thread.hpp"
#include "shell/shell.hpp"

namespace tarnwick::shell {

namespace {

using Answer = nlohmann::json;

Answer failure(std::string text) { return {{"ok", false}, {"error", std::move(text)}}; }
Answer success(nlohmann::json value) { return {{"ok", true}, {"value", std::move(value)}}; }

// Calls GTK directly, so it must run on the main thread. Without a window the object holds just
// "exists": false and the tray entry.
nlohmann::json window_state(Shell& shell) {
  GtkWindow* window = shell.main_window();
  nlohmann::json state{{"exists", window != nullptr}};
  if (window != nullptr) {
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &w, &h);
    // An unrealized window has no GdkWindow yet and counts as not minimized.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    const bool minimized = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    GdkRectangle screen{};
    // Without a monitor 0 the rectangle stays zeroed and both screen sizes are 0.
    if (GdkMonitor* monitor = gdk_display_get_monitor(gdk_display_get_default(), 0))
      gdk_monitor_get_geometry(monitor, &screen);
    const char* uri = shell.web_view() != nullptr ? webkit_web_view_get_uri(shell.web_view()) : nullptr;
    state.update({{"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)))},
                  {"mapped", static_cast<bool>(gtk_widget_get_mapped(GTK_WIDGET(window)))},
                  {"x", x},
                  {"y", y},
                  {"width", w},
                  {"height", h},
                  {"decorated", static_cast<bool>(gtk_window_get_decorated(window))},
                  {"minimized", minimized},
                  {"maximized", static_cast<bool>(gtk_window_is_maximized(window))},
                  {"uri", uri != nullptr ? uri : ""},
                  {"screenWidth", screen.width},
                  {"screenHeight", screen.height}});
  }
  if (auto tray = shell.tray_state("launcher"))
    state["tray"] = {{"visible", tray->visible}, {"tooltip", tray->tooltip}, {"menu", tray->menu}};
  else
    state["tray"] = nullptr;
  return state;
}

} // namespace

// done runs at once when there is no web view, otherwise later on the main loop, after this
// function has returned.
void evaluate_script(Shell& shell, const std::string& body, std::function<void(nlohmann::json)> done) {
  if (shell.web_view() == nullptr) {
    done(failure("no web view"));
    return;
  }
  using Done = std::function<void(nlohmann::json)>;
  // The C callback carries a single pointer, so the function object goes to the heap; the
  // unique_ptr in the callback frees it on both the failure and the success path.
  auto* holder = new Done(std::move(done));
  webkit_web_view_call_async_javascript_function(
      shell.web_view(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> p(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value == nullptr) {
          (*p)(failure(error != nullptr ? error->message : "script failed"));
          if (error != nullptr) g_error_free(error);
          return;
        }
        // A body that returns nothing gives undefined, which has no JSON form; it is answered as
        // null.
        nlohmann::json json = nullptr;
        if (!jsc_value_is_undefined(value)) {
          char* text = jsc_value_to_json(value, 0);
          if (text != nullptr) {
            json = nlohmann::json::parse(text, nullptr, false);
            g_free(text);
          }
        }
        g_object_unref(value);
        (*p)(success(std::move(json)));
      },
      holder);
}

namespace {

// Runs on a connection's worker thread. Its "eval" branch must not run on the main thread: it
// waits there for a callback that the main loop itself has to deliver.
Answer handle(Shell& shell, const std::string& line) {
  // With exceptions off, malformed text gives a discarded value, which is no object and so is
  // refused as a bad request.
  auto request = nlohmann::json::parse(line, nullptr, false);
  if (!request.is_object() || !request.contains("op") || !request["op"].is_string())
    return failure("bad request");
  const std::string op = request["op"];
  if (op == "state") return call_on_main([&shell] { return success(window_state(shell)); });
  if (op == "eval") {
    if (!request.contains("script") || !request["script"].is_string()) return failure("script missing");
    // Shared, because std::function needs copyable captures and a promise can only be moved.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    post_to_main([&shell, body = request["script"].get<std::string>(), promise] {
      evaluate_script(shell, body, [promise](Answer a) { promise->set_value(std::move(a)); });
    });
    // Holds up this connection until the script has settled; a script that awaits for two seconds
    // keeps the worker here for two seconds.
    return future.get();
  }
  if (op == "tray") {
    const std::string item = request.value("item", "");
    return call_on_main([&shell, item] {
      return shell.activate_tray_item("launcher", item) ? success(nullptr) : failure("no tray icon");
    });
  }
  return failure("unknown op");
}

// One connection, start to end. The loop stops when the peer closes, a read fails or an answer
// cannot be written.
gboolean on_connection(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer shell) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  GDataInputStream* lines = g_data_input_stream_new(in);
  for (;;) {
    gsize length = 0;
    char* line = g_data_input_stream_read_line_utf8(lines, &length, nullptr, nullptr);
    if (line == nullptr) break;
    // dump() without indentation escapes line breaks inside strings, so the answer stays on one
    // line and the added newline marks its end.
    const std::string reply = handle(*static_cast<Shell*>(shell), line).dump() + "\n";
    g_free(line);
    if (!g_output_stream_write_all(out, reply.data(), reply.size(), nullptr, nullptr, nullptr)) break;
  }
  g_object_unref(lines);
  return TRUE;
}

} // namespace

bool start_automation(Shell& shell) {
  const char* path = std::getenv(std::string(automation_socket_variable).c_str());
  if (path == nullptr || *path == '\0') return false;
  // At most four connections are served at a time, one thread for each.
  GSocketService* service = g_threaded_socket_service_new(4);
  GSocketAddress* address = g_unix_socket_address_new(path);
  GError* error = nullptr;
  // A file already at the path makes the bind fail, even one left by an earlier run; the launcher
  // then goes on without the hook.
  const bool listening =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!listening) {
    std::fprintf(stderr, "automation: cannot listen on %s: %s\n", path, error->message);
    g_error_free(error);
    g_object_unref(service);
    return false;
  }
  g_signal_connect(service, "run", G_CALLBACK(on_connection), &shell);
  g_socket_service_start(service);
  // Lives as long as the process.
  return true;
}

} // namespace tarnwick::shell
