#pragma once

// The web-view shell on GTK 3 + WebKitGTK: the one window with its web view,
// the asset scheme, the bridge between the page's script API and the
// command router, the page's event listeners, the tray icons and the folder
// chooser. It is also the command layer's application handle: every member
// of that interface may be called from any thread and hops to the main loop.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "launcher/app_handle.hpp"
#include "launcher/router.hpp"
#include "shell/app_context.hpp"

namespace tarnwick::shell {

// How often the embedded page is loaded again after its web process ended
// before the shell gives up with the start-up failure.
inline constexpr int max_page_reloads = 3;

class Shell final : public launcher::AppHandle {
public:
  // Main thread, GTK initialised. The window is created hidden; the page
  // starts loading at once.
  explicit Shell(AppContext context);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The launcher's commands; until set, every command call is refused.
  using Router = std::function<bool(const std::shared_ptr<launcher::CommandCall>&)>;
  void set_router(Router router);
  // Called on the main loop with the exit code once the application should
  // end (the reply that asked for it has reached the page).
  void set_quit_handler(std::function<void(int)> handler);
  // Called once when the embedded page cannot be shown, with the shell's
  // description; the program ends with its start-up failure.
  void set_page_failure_handler(std::function<void(const std::string&)> handler);

  // AppHandle.
  Status emit(std::string_view event, std::string payload_json) override;
  bool main_window_exists() override;
  Status show_main_window() override;
  Status hide_main_window() override;
  Status minimize_main_window() override;
  Result<bool> main_window_minimized() override;
  Status unminimize_main_window() override;
  Status focus_main_window() override;
  Result<std::optional<std::filesystem::path>> choose_folder(std::string_view title,
                                                             const std::filesystem::path& start) override;
  bool has_default_window_icon() override;
  bool tray_icon_exists(std::string_view id) override;
  Status show_tray_icon(launcher::TrayIcon icon) override;
  Status hide_tray_icon(std::string_view id) override;
  void exit(int code) override;

  // For the program and the tests (main thread).
  const AppContext& context() const { return context_; }
  GtkWindow* main_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  std::optional<int> exit_code() const { return exit_code_; }
  // The embedded page finished loading in the current web process.
  bool page_loaded() const { return page_loaded_; }
  // How often the page was loaded again after its web process ended.
  int page_reloads() const { return page_reloads_; }
  std::optional<std::string> page_failure() const { return page_failure_; }
  struct TrayState {
    bool visible = false;
    std::string tooltip;
    std::vector<std::string> menu; // the items' texts
  };
  std::optional<TrayState> tray_state(std::string_view id) const;
  // Activates a tray menu item as a click would.
  bool activate_tray_item(std::string_view id, std::string_view item);

  // Bridge internals, public for the C callbacks.
  struct Pending;
  void deliver(Pending& pending, bool ok, const std::string& value);
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void serve(WebKitURISchemeRequest* request);

private:
  void build_window();
  Result<nlohmann::json> run_shell_operation(std::string_view name, const nlohmann::json& args);
  void dispatch_event(std::string_view event, const std::string& payload_json);
  void finish_exit(int code);
  void window_destroyed();
  void size_changed(int width, int height);
  void remember_press(GdkEventButton* event);
  void page_load_changed(WebKitLoadEvent event);
  void page_state_changed();
  void web_process_ended(WebKitWebProcessTerminationReason reason);
  void schedule_page_check(std::string reason, bool process_ended);
  void check_page();
  void press_held(GdkEventMotion* event);
  void forget_press(GdkEventButton* event);
  bool press_still_held() const;

  struct Tray;
  struct TrayDeleter {
    void operator()(Tray* tray) const;
  };
  AppContext context_;
  std::string served_policy_;
  std::string page_uri_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GList* icon_list_ = nullptr;
  Router router_;
  std::function<void(int)> quit_handler_;
  std::function<void(const std::string&)> page_failure_handler_;
  bool page_loaded_ = false;
  guint page_check_source_ = 0;
  bool page_process_ended_ = false;
  std::string page_loss_reason_;
  int page_reloads_ = 0;
  std::optional<std::string> page_failure_;
  std::map<std::uint64_t, std::string> listeners_;
  std::uint64_t next_listener_ = 1;
  std::map<std::string, std::unique_ptr<Tray, TrayDeleter>, std::less<>> trays_;
  int performs_in_flight_ = 0;
  std::optional<int> pending_exit_;
  std::optional<int> exit_code_;
  int last_width_ = 0, last_height_ = 0;
  struct Press {
    guint button = 0;
    int x_root = 0, y_root = 0;
    guint32 time = 0;
  } last_press_;
};

} // namespace tarnwick::shell
