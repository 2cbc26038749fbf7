#include "platform/message_box.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>

namespace tarnwick::platform {
namespace {

bool display_named() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

void write_to_standard_error(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

} // namespace

void show_error_message_box(std::string_view caption, std::string_view text) {
  // gtk_init_check would try to reach a display anyway; asking first keeps
  // GTK's own warnings off standard error on a machine without one.
  if (!display_named() || !gtk_init_check(nullptr, nullptr)) {
    write_to_standard_error(text);
    return;
  }
  const std::string body(text);
  const std::string title(caption);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                             "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // GTK 3 no longer shows the kind of message as an icon by itself; the
  // error icon belongs to this box, so it is set explicitly.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
  gtk_widget_show(icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

} // namespace tarnwick::platform
