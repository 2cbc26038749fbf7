// Tray icons: Ayatana AppIndicator. The indicator has no left-click signal
// of its own: the tray host opens the menu on a left click, and a middle
// click activates the menu's first item (the way back to the window).

#include <fmt/format.h>
#include <glib.h>
#include <libayatana-appindicator/app-indicator.h>

#include "files/file_rules.hpp"
#include "platform/file_system.hpp"
#include "platform/open_folder.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"

namespace tarnwick::shell {

struct Shell::Tray {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  launcher::TrayIcon icon;
  ~Tray() {
    if (indicator != nullptr) {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
    }
  }
};

void Shell::TrayDeleter::operator()(Tray* tray) const { delete tray; }

namespace {

// The indicator names its icon by file: the largest picture of the default
// icon, written once into the user's runtime folder.
Result<std::string> icon_folder(const AppContext& context) {
  if (context.icons.empty()) return fail("Launcher-Symbol fehlt");
  const std::string folder = fmt::format("{}/tarnwick-launcher", g_get_user_runtime_dir());
  TRY(platform::create_folders(folder, platform::FolderAccess::owner_only));
  const platform::OpenFolder open = TRY(platform::OpenFolder::open(folder));
  TRY(files::write_file_atomically(open, "tarnwick-launcher.png", context.icons.back().png));
  return folder;
}

struct ItemData {
  Shell* shell;
  std::string tray;
  std::string item;
};

} // namespace

Status Shell::show_tray_icon(launcher::TrayIcon icon) {
  return call_on_main([this, icon = std::move(icon)]() mutable -> Status {
    auto it = trays_.find(icon.id);
    if (it == trays_.end()) {
      auto folder = icon_folder(context_);
      if (!folder) return fail(std::move(folder).error());
      std::unique_ptr<Tray, TrayDeleter> tray(new Tray);
      // The icon goes by its full file name: with an icon theme path, the
      // library's fallback without a tray host reads past the theme's
      // search path list.
      const std::string file = *folder + "/tarnwick-launcher.png";
      tray->indicator =
          app_indicator_new(icon.id.c_str(), file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
      if (tray->indicator == nullptr) return fail("Das Tray-Symbol konnte nicht angelegt werden.");
      it = trays_.emplace(icon.id, std::move(tray)).first;
    }
    Tray& tray = *it->second;
    tray.icon = std::move(icon);
    app_indicator_set_title(tray.indicator, tray.icon.tooltip.c_str());
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* first = nullptr;
    for (const auto& entry : tray.icon.menu) {
      GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
      g_signal_connect_data(
          item, "activate", G_CALLBACK((+[](GtkMenuItem*, gpointer data) {
            auto* d = static_cast<ItemData*>(data);
            d->shell->activate_tray_item(d->tray, d->item);
          })),
          new ItemData{this, tray.icon.id, entry.id},
          [](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); },
          static_cast<GConnectFlags>(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
      if (first == nullptr) first = item;
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(tray.indicator, GTK_MENU(menu));
    if (first != nullptr) app_indicator_set_secondary_activate_target(tray.indicator, first);
    tray.menu = menu;
    app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  });
}

Status Shell::hide_tray_icon(std::string_view id) {
  return call_on_main([this, id = std::string(id)]() -> Status {
    auto it = trays_.find(id);
    if (it == trays_.end()) return fail(fmt::format("Das Tray-Symbol {} fehlt.", id));
    app_indicator_set_status(it->second->indicator, APP_INDICATOR_STATUS_PASSIVE);
    return {};
  });
}

bool Shell::tray_icon_exists(std::string_view id) {
  return call_on_main([this, id = std::string(id)] { return trays_.count(id) > 0; });
}

std::optional<Shell::TrayState> Shell::tray_state(std::string_view id) const {
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  TrayState state;
  state.visible = app_indicator_get_status(it->second->indicator) == APP_INDICATOR_STATUS_ACTIVE;
  state.tooltip = it->second->icon.tooltip;
  if (GtkMenu* menu = app_indicator_get_menu(it->second->indicator)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* c = children; c != nullptr; c = c->next)
      state.menu.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(c->data)));
    g_list_free(children);
  }
  return state;
}

bool Shell::activate_tray_item(std::string_view id, std::string_view item) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return false;
  // A copy: the handler may replace the icon's menu.
  auto handler = it->second->icon.on_menu;
  if (handler) handler(item);
  return true;
}

} // namespace tarnwick::shell
