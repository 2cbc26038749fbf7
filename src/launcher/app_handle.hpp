#pragma once

// Everything the command layer needs from the window system, behind one
// interface: the shell implements it on GTK, tests pass a recording fake.
// Every member may be called from any thread; the shell hops to its main
// loop where the window system needs that.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tarnwick::launcher {

inline constexpr std::string_view main_window_label = "main";

struct TrayMenuItem {
  std::string id;   // "open", "quit"
  std::string text; // already translated
};

// A tray icon with its menu and handlers. The handlers run on the main thread.
struct TrayIcon {
  std::string id;      // "launcher"
  std::string tooltip; // "Tarnwick Launcher"
  std::vector<TrayMenuItem> menu;
  std::function<void()> on_icon_click;              // a left-button release on the icon
  std::function<void(std::string_view id)> on_menu; // a menu item was chosen
};

class AppHandle {
public:
  virtual ~AppHandle() = default;

  // Sends an event with a JSON payload to every page listener.
  virtual Status emit(std::string_view event, std::string payload_json) = 0;

  // Operations on the window "main"; false or an error when it does not exist.
  virtual bool main_window_exists() = 0;
  virtual Status show_main_window() = 0;
  virtual Status hide_main_window() = 0;
  virtual Status minimize_main_window() = 0;
  virtual Result<bool> main_window_minimized() = 0;
  virtual Status unminimize_main_window() = 0;
  virtual Status focus_main_window() = 0;

  // The native folder chooser; none when the player cancelled it.
  virtual Result<std::optional<std::filesystem::path>> choose_folder(std::string_view title,
                                                                     const std::filesystem::path& start) = 0;

  // Whether the application has a default window icon (the tray uses it).
  virtual bool has_default_window_icon() = 0;
  virtual bool tray_icon_exists(std::string_view id) = 0;
  // Builds the icon, or for an existing id sets its menu and makes it visible.
  virtual Status show_tray_icon(TrayIcon icon) = 0;
  virtual Status hide_tray_icon(std::string_view id) = 0;

  // Ends the event loop with this exit code once the pending reply is sent.
  virtual void exit(int code) = 0;
};

} // namespace tarnwick::launcher
