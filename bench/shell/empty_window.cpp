// The start-up benchmark's baseline: the least a GTK 3 + WebKitGTK program
// does to show a page. A hidden window of the launcher's size and style
// holds a web view that loads a blank page from a custom scheme; the window
// is shown once that page has loaded, as the launcher shows its own once its
// page is ready.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr char blank_page[] = "<!doctype html><meta charset=\"utf-8\"><title>blank</title>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(blank_page, sizeof blank_page - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof blank_page - 1, "text/html");
  g_object_unref(stream);
}

void loaded(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(window));
}

} // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "blank", serve, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "blank");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1110, 700);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), window);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "blank://page");

  gtk_main();
  g_object_unref(context);
  return 0;
}
