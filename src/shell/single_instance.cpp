#include "shell/single_instance.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gio/gio.h>

namespace tarnwick::shell {

namespace {

constexpr const char* bus_name = "org.freedesktop.DBus";
constexpr const char* bus_path = "/org/freedesktop/DBus";

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorDeleter>;

Error describe(const GError* error) {
  return Error::msg(std::string("Die Anmeldung als einzige Instanz ist fehlgeschlagen: ") + error->message);
}

// What a running launcher that leaves the bus while a start talks to it
// gives that start: it disconnected before its reply, it was gone when the
// call arrived, or it had already taken its objects off the bus.
bool running_instance_may_be_leaving(const GError* error) {
  for (GDBusError code :
       {G_DBUS_ERROR_NO_REPLY, G_DBUS_ERROR_SERVICE_UNKNOWN, G_DBUS_ERROR_NAME_HAS_NO_OWNER,
        G_DBUS_ERROR_UNKNOWN_METHOD, G_DBUS_ERROR_UNKNOWN_OBJECT, G_DBUS_ERROR_UNKNOWN_INTERFACE})
    if (g_error_matches(error, G_DBUS_ERROR, code)) return true;
  return false;
}

// The object path GApplication publishes the application under.
std::string object_path_of(const char* id) {
  std::string path = std::string("/") + id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

// Who owns the name on the bus, and the bus's word when that changes.
class OwnerWatch {
public:
  OwnerWatch(GDBusConnection* bus, std::string name) : bus_(bus), name_(std::move(name)) {
    // Subscribed before the first look, so no change after it is missed.
    subscription_ = g_dbus_connection_signal_subscribe(bus_, bus_name, bus_name, "NameOwnerChanged", bus_path,
                                                       name_.c_str(), G_DBUS_SIGNAL_FLAGS_NONE, on_changed,
                                                       this, nullptr);
  }
  ~OwnerWatch() { g_dbus_connection_signal_unsubscribe(bus_, subscription_); }
  OwnerWatch(const OwnerWatch&) = delete;
  OwnerWatch& operator=(const OwnerWatch&) = delete;

  // The owner's unique name now; empty when the name has none.
  std::string owner() const {
    GVariant* reply = g_dbus_connection_call_sync(bus_, bus_name, bus_path, bus_name, "GetNameOwner",
                                                  g_variant_new("(s)", name_.c_str()), G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) return {};
    const char* unique = nullptr;
    g_variant_get(reply, "(&s)", &unique);
    std::string owner = unique;
    g_variant_unref(reply);
    return owner;
  }

  // Waits, serving the main loop, until `leaving` no longer owns the name;
  // false when it still does after the limit.
  bool wait_until_left(const std::string& leaving, std::chrono::milliseconds limit) {
    if (leaving.empty() || (latest_ && *latest_ != leaving) || owner() != leaving) return true;
    bool expired = false;
    const guint timer = g_timeout_add(
        static_cast<guint>(limit.count()),
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired);
    while (!expired && !(latest_ && *latest_ != leaving)) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(timer);
    return !expired;
  }

private:
  static void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer self) {
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    static_cast<OwnerWatch*>(self)->latest_ = new_owner;
  }

  GDBusConnection* bus_;
  std::string name_;
  guint subscription_ = 0;
  std::optional<std::string> latest_;
};

// Asks the running launcher to bring its window back and waits for its
// answer: only a reply shows that it did.
bool activate_running_instance(GDBusConnection* bus, GApplication* app, GError** error) {
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  G_APPLICATION_GET_CLASS(app)->add_platform_data(app, &platform_data);
  const char* id = g_application_get_application_id(app);
  GVariant* reply = g_dbus_connection_call_sync(bus, id, object_path_of(id).c_str(), "org.gtk.Application",
                                                "Activate", g_variant_new("(a{sv})", &platform_data), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

} // namespace

Result<InstanceStart> start_single_instance(const std::function<GtkApplication*()>& make) {
  GtkApplication* gtk = make();
  GApplication* app = G_APPLICATION(gtk);
  // The application's own connection; without a session bus it starts as
  // the only instance it can know of.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    GError* raw = nullptr;
    if (g_application_register(app, nullptr, &raw)) return InstanceStart{gtk, true};
    OwnedError error(raw);
    g_object_unref(gtk);
    return fail(describe(error.get()));
  }

  for (int attempt = 1;; ++attempt) {
    OwnerWatch watch(bus, g_application_get_application_id(app));
    const std::string met = watch.owner();
    GError* raw = nullptr;
    if (g_application_register(app, nullptr, &raw)) {
      if (!g_application_get_is_remote(app)) {
        g_object_unref(bus);
        return InstanceStart{gtk, true};
      }
      if (activate_running_instance(bus, app, &raw)) {
        g_object_unref(bus);
        return InstanceStart{gtk, false};
      }
    }
    OwnedError error(raw);
    // Only a launcher that the bus shows leaving is waited out; anything
    // else (a refusal, no answer in time) ends the start with its reason.
    if (attempt == instance_attempts || !running_instance_may_be_leaving(error.get()) ||
        !watch.wait_until_left(met, instance_leave_limit)) {
      g_object_unref(gtk);
      g_object_unref(bus);
      return fail(describe(error.get()));
    }
    if (g_application_get_is_registered(app)) {
      g_object_unref(gtk);
      gtk = make();
      app = G_APPLICATION(gtk);
    }
  }
}

void release_single_instance(GApplication* app) {
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  if (bus == nullptr) return;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, bus_name, bus_path, bus_name, "ReleaseName",
                                  g_variant_new("(s)", g_application_get_application_id(app)),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

} // namespace tarnwick::shell
