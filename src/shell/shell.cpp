/*
 * Builds the window with its web view, serves the embedded page to it and answers the page's
 * calls. handle_message checks a call, then gives it to the router as a ShellCall, which may be
 * answered from another thread, or to run_shell_operation; the answers end in deliver on the main
 * loop. Events go the other way, from emit through dispatch_event. The state is kept in plain
 * members without locks, so methods meant for workers hop to the main loop first. An exit waits
 * for running performs and their replies, and a lost page is reloaded a limited number of times.
 */
#include "shell/shell.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "shell/bridge_call.hpp"
#include "shell/main_thread.hpp"

namespace tarnwick::shell {

namespace {

constexpr std::string_view resized_event = "tarnwick://resized";

// envelope(true, "5") gives {"ok":true,"value":5}, while envelope(false, "5") gives
// {"ok":false,"error":"5"}. Text passed with ok must therefore be valid JSON, or the page cannot
// parse the reply.
std::string envelope(bool ok, const std::string& value_json) {
  // value_json is already JSON text; a rejection text is quoted here.
  if (ok) return R"({"ok":true,"value":)" + value_json + "}";
  // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw.
  return R"({"ok":false,"error":)" +
         nlohmann::json(value_json).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

tl::unexpected<Error> no_window() { return fail("Das Fenster main fehlt."); }

} // namespace

// One page call waiting for its answer. Owned by the CommandCall (or by the
// shell operation) until the reply has been sent on the main loop.
struct Shell::Pending {
  Shell* shell;
  // Own reference. Null once the answer has gone out, which is how deliver recognizes a call
  // already answered.
  WebKitScriptMessageReply* reply;
  JSCValue* message; // keeps the script context of the reply alive
  // Set for the command "perform": deliver then lowers the count that a requested exit waits for.
  bool perform = false;
};

namespace {

// A page command as the router sees it. The atomic exchange lets the first resolve or reject
// through and drops later ones, even from two threads at once. A call released without an answer
// rejects itself in its destructor, so the page's promise does not hang.
class ShellCall final : public launcher::CommandCall {
public:
  ShellCall(std::shared_ptr<Shell::Pending> pending, std::string name, nlohmann::json args,
            std::optional<std::string> window)
      : pending_(std::move(pending)), name_(std::move(name)), args_(std::move(args)),
        window_(std::move(window)) {}
  ~ShellCall() override {
    if (!answered_.exchange(true)) send(false, "Der Befehl wurde ohne Antwort beendet.");
  }
  std::string_view command() const override { return name_; }
  const nlohmann::json& arguments() const override { return args_; }
  std::optional<std::string> window() const override { return window_; }
  void resolve(std::string json_text) override {
    if (!answered_.exchange(true)) send(true, std::move(json_text));
  }
  void reject(std::string text) override {
    if (!answered_.exchange(true)) send(false, std::move(text));
  }

private:
  // The posted function holds its own share of pending, so the reply can still go out after this
  // object is gone, as happens when the destructor sends.
  void send(bool ok, std::string value) {
    post_to_main(
        [pending = pending_, ok, value = std::move(value)] { pending->shell->deliver(*pending, ok, value); });
  }
  std::shared_ptr<Shell::Pending> pending_;
  std::string name_;
  nlohmann::json args_;
  std::optional<std::string> window_;
  std::atomic<bool> answered_{false};
};

// The path of a URI under the application origin, whose scheme, host and
// port must match exactly; none for any other URI. A prefix test would let
// "tarnwick://app:80" or "tarnwick://apple" pass.
std::optional<std::string> app_path(const char* uri) {
  // Cuts the scheme and the three characters "://" off the origin, which leaves the host.
  static constexpr std::string_view app_host = app_origin.substr(asset_scheme.size() + 3);
  // With ENCODED the path keeps its percent escapes: "/a%20b" comes back as written, and the asset
  // lookup compares that form.
  GUri* parsed = uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
  if (parsed == nullptr) return std::nullopt;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  std::optional<std::string> path;
  if (scheme != nullptr && scheme == asset_scheme && host != nullptr && host == app_host &&
      g_uri_get_port(parsed) == -1)
    path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  return path;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<Shell*>(self)->serve(request);
}

// TRUE tells WebKit that the reply is taken care of here, even when it is sent later;
// handle_message takes its own reference for that.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer self) {
  static_cast<Shell*>(self)->handle_message(value, reply);
  return TRUE;
}

// TRUE means the decision was made here, FALSE leaves it to WebKit. New windows are refused
// whatever their URI, a navigation passes when app_path accepts its URI, and response decisions
// are left to WebKit.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  // Only the embedded page may ever be shown in the window.
  if (!app_path(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

} // namespace

// Must run on the thread that will run the GTK loop. build_window comes last because it starts the
// page load, whose requests are answered with served_policy_, and because the window should find
// the default icons in place.
Shell::Shell(AppContext context) : context_(std::move(context)) {
  // Owning the default context makes every post from a worker queue on the
  // main loop instead of running on the worker.
  g_main_context_acquire(g_main_context_default());
  served_policy_ = served_policy_text(context_);
  for (const auto& icon : context_.icons) {
    // No free function is given: the stream borrows the PNG bytes, which context_ keeps alive.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(icon.png.data(), static_cast<gssize>(icon.png.size()), nullptr);
    // An icon that cannot be decoded is skipped. If none can, the list stays null and
    // has_default_window_icon answers false.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr))
      icon_list_ = g_list_append(icon_list_, pixbuf);
    g_object_unref(stream);
  }
  if (icon_list_ != nullptr) gtk_window_set_default_icon_list(icon_list_);
  build_window();
}

Shell::~Shell() {
  // The idle source holds a bare pointer to this shell and would run on a destroyed object.
  if (page_check_source_ != 0) g_source_remove(page_check_source_);
  trays_.clear();
  if (window_ != nullptr) {
    // Cleared before the destroy, which raises the "destroy" signal: window_destroyed then sees a
    // null window_ and returns, so tearing down the shell starts no exit.
    GtkWindow* window = window_;
    window_ = nullptr;
    gtk_widget_destroy(GTK_WIDGET(window));
  }
  if (content_ != nullptr) g_object_unref(content_);
  if (web_context_ != nullptr) g_object_unref(web_context_);
  g_list_free_full(icon_list_, g_object_unref);
  // Pairs with the acquire in the constructor and has to happen on the same thread.
  g_main_context_release(g_main_context_default());
}

// Needs at least one entry in context_.windows and uses the first. The scheme, the injected
// scripts and the message handler are set up before the view exists, and the load is the last
// step, so the page finds them from its first line on.
void Shell::build_window() {
  const WindowConfig& config = context_.windows.front();
  page_uri_ = fmt::format("{}/{}", app_origin, config.page);

  if (config.dark_theme)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  web_context_ = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web_context_, std::string(asset_scheme).c_str(), on_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // WebKit then treats the page's origin as a secure context, as it does https; web features
  // limited to such contexts depend on it.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(asset_scheme).c_str());

  content_ = webkit_user_content_manager_new();
  for (const auto& script : context_.scripts) {
    // Injected at document start, so the script API stands before the page's own scripts run.
    // Frames inside the page do not get it.
    WebKitUserScript* user_script =
        webkit_user_script_new(std::string(script.source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
  }
  const std::string handler(message_handler_name);
  // The detail after "::" has to equal the registered handler name. Connecting before registering
  // leaves no moment in which a message could arrive without a receiver.
  g_signal_connect(content_, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(), nullptr);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_default_size(window_, config.width, config.height);
  // The mask passed below names the minimum size alone, so GTK ignores the other, zeroed fields.
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (config.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

  const auto& bg = config.background;
  GtkCssProvider* css = gtk_css_provider_new();
  // CSS takes colour channels from 0 to 255 but alpha from 0 to 1: an alpha of 51 becomes 51 /
  // 255.0 = 0.2.
  const std::string style =
      fmt::format("window {{ background-color: rgba({},{},{},{}); }}", bg.r, bg.g, bg.b, bg.a / 255.0);
  gtk_css_provider_load_from_data(css, style.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // The page reaches nothing but the bridge, so the web view guesses no
  // connections for it either: links and hints would otherwise open them
  // (preconnect also runs for a followed link before the navigation check).
  WebKitSettings* settings = webkit_settings_new();
  WebKitFeatureList* features = webkit_settings_get_all_features();
  // Features are matched by identifier, so one that the installed WebKit does not have is simply
  // not found and needs no case of its own.
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const std::string_view id = webkit_feature_get_identifier(feature);
    if (id == "LinkPreconnect" || id == "LinkPreconnectEarlyHints" || id == "LinkDNSPrefetch" ||
        id == "LinkPrefetch")
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
  // The web context and the content manager can be set only while the view is constructed, hence
  // g_object_new with properties instead of setters afterwards.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                       "user-content-manager", content_, "settings", settings, nullptr));
  g_object_unref(settings);
  // The same colour as the window's style above, here with the channels scaled to 0 to 1 too, so
  // the view does not flash another colour before the page has painted.
  GdkRGBA rgba{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0};
  webkit_web_view_set_background_color(view_, &rgba);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // The web view registers itself as a drop target; this takes that back.
  if (!config.file_drop) gtk_drag_dest_unset(GTK_WIDGET(view_));
  // The three pointer handlers only keep last_press_ up to date for window.start_dragging. They
  // return FALSE so that the event still reaches WebKit and the page.
  g_signal_connect(view_, "button-press-event",
                   G_CALLBACK((+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
                     static_cast<Shell*>(self)->remember_press(event);
                     return FALSE;
                   })),
                   this);
  g_signal_connect(view_, "motion-notify-event",
                   G_CALLBACK((+[](GtkWidget*, GdkEventMotion* event, gpointer self) -> gboolean {
                     static_cast<Shell*>(self)->press_held(event);
                     return FALSE;
                   })),
                   this);
  g_signal_connect(view_, "button-release-event",
                   G_CALLBACK((+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
                     static_cast<Shell*>(self)->forget_press(event);
                     return FALSE;
                   })),
                   this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(
      window_, "destroy",
      G_CALLBACK((+[](GtkWidget*, gpointer self) { static_cast<Shell*>(self)->window_destroyed(); })), this);
  g_signal_connect(window_, "size-allocate",
                   G_CALLBACK((+[](GtkWidget* widget, GdkRectangle*, gpointer self) {
                     // The allocation can include client-side decorations, so the window is asked
                     // for its size without them.
                     int w = 0, h = 0;
                     gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
                     static_cast<Shell*>(self)->size_changed(w, h);
                   })),
                   this);
  // WebKit reloads a page whose web process ended only while the view is
  // visible, and some ends (a process the network process asked to be
  // ended, an unresponsive one) raise no signal at all: the view just
  // drops its page. The window stays hidden until the page calls `ready`,
  // so the shell watches for both itself.
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK((+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<Shell*>(self)->web_process_ended(reason);
                   })),
                   this);
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     static_cast<Shell*>(self)->page_load_changed(event);
                   })),
                   this);
  // A lost page shows as an empty URI together with a finished load. Either property may change
  // last, so both lead to the same test.
  for (const char* property : {"notify::uri", "notify::is-loading"})
    g_signal_connect(view_, property, G_CALLBACK((+[](GObject*, GParamSpec*, gpointer self) {
                       static_cast<Shell*>(self)->page_state_changed();
                     })),
                     this);
  if (config.visible) gtk_widget_show(GTK_WIDGET(window_));
  webkit_web_view_load_uri(view_, page_uri_.c_str());
}

// The handler runs at most once: check_page returns early as soon as page_failure_ is set.
void Shell::set_page_failure_handler(std::function<void(const std::string&)> handler) {
  page_failure_handler_ = std::move(handler);
}

// The other load events leave the flag as it is; schedule_page_check clears it too, since a lost
// page is no longer loaded.
void Shell::page_load_changed(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED) page_loaded_ = false;
  if (event == WEBKIT_LOAD_FINISHED) page_loaded_ = true;
}

void Shell::page_state_changed() {
  // A view that stops loading with no page at all lost its web process.
  const char* uri = webkit_web_view_get_uri(view_);
  // Passes false because this is a guess from the view's state: check_page looks at the URI again
  // before it reloads.
  if (!webkit_web_view_is_loading(view_) && (uri == nullptr || *uri == '\0'))
    schedule_page_check("ohne Meldung", false);
}

// Here the end of the process is certain, so check_page is told to reload even if the view still
// reports the old URI.
void Shell::web_process_ended(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
  case WEBKIT_WEB_PROCESS_CRASHED: schedule_page_check("abgestürzt", true); break;
  case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
    schedule_page_check("Speichergrenze überschritten", true);
    break;
  case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: schedule_page_check("beendet", true); break;
  }
}

// process_ended sticks until check_page takes it, whichever cause comes first. If "ohne Meldung"
// is noted and a crash is reported before the check runs, the reason becomes "abgestürzt"; in the
// other order the crash stays as the reason.
void Shell::schedule_page_check(std::string reason, bool process_ended) {
  page_loaded_ = false;
  page_process_ended_ = page_process_ended_ || process_ended;
  // One end of the web process raises the signal and the state change
  // both; the check runs once, after WebKit has finished with it.
  if (page_check_source_ != 0) {
    if (process_ended) page_loss_reason_ = std::move(reason);
    return;
  }
  page_loss_reason_ = std::move(reason);
  page_check_source_ = g_idle_add(
      [](gpointer self) {
        static_cast<Shell*>(self)->check_page();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Shell::check_page() {
  // Cleared first: the source ends when this callback returns, and the load started below may
  // already need to schedule a new check. A stale id would block that one and be removed a second
  // time by the destructor.
  page_check_source_ = 0;
  const bool process_ended = std::exchange(page_process_ended_, false);
  if (view_ == nullptr || page_failure_) return;
  // A load already under way (WebKit reloads a visible view itself) or a
  // page still shown needs nothing.
  const char* uri = webkit_web_view_get_uri(view_);
  if (webkit_web_view_is_loading(view_)) return;
  // Without a reported end, a view that has a URI again has recovered by itself.
  if (!process_ended && uri != nullptr && *uri != '\0') return;
  // If the limit were 2, the first two ends would each reload the page and the third would set the
  // failure. The text then says 3, because page_reloads_ + 1 also counts the end of the first
  // load.
  if (page_reloads_ >= max_page_reloads) {
    page_failure_ =
        fmt::format("Die Seite des Launchers ließ sich nicht laden: ihr Web-Prozess endete {}-mal "
                    "(zuletzt {}).",
                    page_reloads_ + 1, page_loss_reason_);
    if (page_failure_handler_) page_failure_handler_(*page_failure_);
    return;
  }
  ++page_reloads_;
  webkit_web_view_load_uri(view_, page_uri_.c_str());
}

void Shell::set_router(Router router) { router_ = std::move(router); }
void Shell::set_quit_handler(std::function<void(int)> handler) { quit_handler_ = std::move(handler); }

void Shell::remember_press(GdkEventButton* event) {
  // GDK adds separate double and triple press events to the plain ones; those are left out.
  if (event->type != GDK_BUTTON_PRESS) return;
  last_press_ = {event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                 event->time};
}

// The page starts a move only after the pointer has moved with the button
// held, so the move keeps the press's place but takes the time of the
// latest event of that hold.
void Shell::press_held(GdkEventMotion* event) {
  // Button 0 stands for no recorded press, and GDK has state bits for buttons 1 to 5 only. Button
  // 3 shifts GDK_BUTTON1_MASK by two, which gives GDK_BUTTON3_MASK; the range test keeps the shift
  // from going negative.
  if (last_press_.button >= 1 && last_press_.button <= 5 &&
      (event->state & (GDK_BUTTON1_MASK << (last_press_.button - 1))) != 0)
    last_press_.time = event->time;
}

void Shell::forget_press(GdkEventButton* event) {
  // Releasing another button, say the right one while the left is held, keeps the recorded press.
  if (event->button == last_press_.button) last_press_ = {};
}

// False when no press is recorded, the window is gone or not realized, or there is no pointer
// device; window.start_dragging then refuses the move.
bool Shell::press_still_held() const {
  if (last_press_.button < 1 || last_press_.button > 5 || window_ == nullptr) return false;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk == nullptr) return false;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk)));
  if (pointer == nullptr) return false;
  // The page's call may arrive after the release: the window system's own
  // state of the button decides.
  GdkModifierType state{};
  // Only the modifier and button state is wanted; the null arguments skip the position.
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &state);
  return (state & (GDK_BUTTON1_MASK << (last_press_.button - 1))) != 0;
}

// The view is destroyed together with its window, so both pointers are cleared before the exit,
// and finish_exit then quits without waiting for a page. An exit code already requested is kept:
// with exit(3) waiting for a perform, closing the window ends with 3, otherwise with 0.
void Shell::window_destroyed() {
  if (window_ == nullptr) return;
  window_ = nullptr;
  view_ = nullptr;
  // Closing the one window ends the launcher.
  finish_exit(pending_exit_.value_or(0));
}

void Shell::size_changed(int width, int height) {
  // Allocation also happens without a change of size; the page hears of real changes only.
  if (width == last_width_ && height == last_height_) return;
  last_width_ = width;
  last_height_ = height;
  dispatch_event(resized_event, nlohmann::json{{"width", width}, {"height", height}}.dump());
}

// --- assets -----------------------------------------------------------------

void Shell::serve(WebKitURISchemeRequest* request) {
  // Only the application origin serves files; the IPC origin has none.
  const std::string path = app_path(webkit_uri_scheme_request_get_uri(request)).value_or("");
  AssetResponse response = serve_asset(context_.assets, path, served_policy_);
  // Taken before the move below empties response.body.
  const gsize size = response.body.size();
  // The body goes to the heap and is freed by the GBytes, because WebKit may read the stream after
  // this method has returned.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status),
                                        response.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of its own the response takes its type from them.
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  // Takes over the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
}

// --- bridge -----------------------------------------------------------------

void Shell::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // The signal lends its arguments for the duration of the handler. The reply may come much later,
  // so pending holds a reference of its own to both.
  auto pending = std::shared_ptr<Pending>(
      new Pending{this, webkit_script_message_reply_ref(reply), JSC_VALUE(g_object_ref(value))},
      [](Pending* p) {
        // Holds anything only when no answer was sent; deliver lets go of both.
        if (p->reply != nullptr) webkit_script_message_reply_unref(p->reply);
        if (p->message != nullptr) g_object_unref(p->message);
        delete p;
      });
  auto refuse = [&](const std::string& text) { deliver(*pending, false, text); };

  // Only the embedded page of the one window may call the shell.
  if (view_ == nullptr || !app_path(webkit_web_view_get_uri(view_))) {
    refuse("Nur die eingebettete Seite darf den Launcher aufrufen.");
    return;
  }
  // Read as bytes with a length, so a NUL inside the text does not cut it short. A value that is
  // no string leaves size 0, and read_bridge_call refuses the empty text as unreadable.
  GBytes* text = jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr;
  gsize size = 0;
  const void* data = text != nullptr ? g_bytes_get_data(text, &size) : nullptr;
  auto read = read_bridge_call(std::string_view(static_cast<const char*>(data), size));
  // The call read above owns its strings, so the bytes are no longer needed.
  if (text != nullptr) g_bytes_unref(text);
  if (!read) {
    refuse(read.error());
    return;
  }
  const std::string& kind = read->kind;
  const std::string& name = read->name;
  nlohmann::json& args = read->args;
  const std::string label = context_.windows.front().label;

  if (kind == "command") {
    // The page can load and call before set_router has run; shell operations further down work
    // without a router.
    if (!router_) {
      refuse(fmt::format("Der Befehl „{}“ ist noch nicht verfügbar: der Launcher startet noch.",
                         short_echo(name)));
      return;
    }
    // Counted before the router gets the call: an answer given on the main thread runs deliver at
    // once, which lowers the count again. A perform that the router does not know is rejected and
    // so counted down as well.
    pending->perform = name == "perform";
    if (pending->perform) ++performs_in_flight_;
    auto call = std::make_shared<ShellCall>(pending, name, std::move(args), label);
    // False from the router means that it does not know the command. If the router has answered
    // regardless, the reject does nothing.
    if (!router_(call)) call->reject(launcher::unknown_command_text(name));
    return;
  }
  if (kind != "shell") {
    refuse("Der Aufruf ist unlesbar.");
    return;
  }
  // The table entry supplies the permission to check, so a name without an entry is refused before
  // the question of permission comes up.
  const ShellOperation* op = find_shell_operation(name);
  if (op == nullptr) {
    refuse(fmt::format("Unbekannte Operation „{}“.", short_echo(name)));
    return;
  }
  if (!permits(context_.capability, label, op->permission)) {
    refuse(fmt::format("Die Operation „{}“ ist nicht erlaubt ({} fehlt in „{}“).", name, op->permission,
                       context_.capability.identifier));
    return;
  }
  auto result = run_shell_operation(name, args);
  if (result)
    deliver(*pending, true, result->dump());
  else
    deliver(*pending, false, result.error().outermost());
}

// Runs on the main loop. The early return makes a second answer harmless and lets the perform
// count fall once per call.
void Shell::deliver(Pending& pending, bool ok, const std::string& value) {
  if (pending.reply == nullptr) return;
  JSCContext* script = jsc_value_get_context(pending.message);
  JSCValue* answer = jsc_value_new_string(script, envelope(ok, value).c_str());
  webkit_script_message_reply_return_value(pending.reply, answer);
  g_object_unref(answer);
  webkit_script_message_reply_unref(pending.reply);
  pending.reply = nullptr;
  // The page's objects are let go here, on the main loop, whichever thread
  // drops the call last.
  g_object_unref(pending.message);
  pending.message = nullptr;
  // The conditions are in this order so that the count falls for a perform even when no exit is
  // waiting. The reply was handed to WebKit above, so finish_exit can rely on it being ahead of
  // its own script.
  if (pending.perform && --performs_in_flight_ == 0 && pending_exit_) finish_exit(*pending_exit_);
}

Result<nlohmann::json> Shell::run_shell_operation(std::string_view name, const nlohmann::json& args) {
  if (name == "event.listen") {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
      return fail("Operation „event.listen“: das Argument „event“ fehlt.");
    // Ids count up and are not handed out again here, so a late unlisten cannot hit a newer
    // listener.
    const std::uint64_t id = next_listener_++;
    listeners_[id] = args["event"].get<std::string>();
    return nlohmann::json(id);
  }
  if (name == "event.unlisten") {
    // Negative numbers and fractions are refused. Erasing an id that is already gone does nothing
    // and still succeeds.
    if (!args.is_object() || !args.contains("id") || !args["id"].is_number_unsigned())
      return fail("Operation „event.unlisten“: das Argument „id“ fehlt.");
    listeners_.erase(args["id"].get<std::uint64_t>());
    return nlohmann::json(nullptr);
  }
  // The two event operations above need no window; those below act on it.
  if (window_ == nullptr) return no_window();
  if (name == "window.minimize") {
    gtk_window_iconify(window_);
  } else if (name == "window.toggle_maximize" || name == "window.internal_toggle_maximize") {
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
  } else if (name == "window.is_maximized") {
    // The one window operation that answers with a value; the others that succeed reach the null
    // at the end.
    return nlohmann::json(static_cast<bool>(gtk_window_is_maximized(window_)));
  } else if (name == "window.start_dragging") {
    // A move begun after the release would leave the window stuck to the
    // pointer until the next click.
    if (!press_still_held()) return fail("Es gibt keinen Mausklick, mit dem das Fenster bewegt werden kann.");
    // Takes the place of the press but the time of the latest event of the hold, as press_held
    // recorded it.
    gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), last_press_.x_root,
                               last_press_.y_root, last_press_.time);
  } else if (name == "window.close") {
    // Works like the window's close button: once GTK has destroyed the window, window_destroyed
    // starts the exit.
    gtk_window_close(window_);
  } else {
    // Reached by an operation that has an entry and a permission in the table but no branch here.
    return fail(fmt::format("Die Operation „{}“ ist in diesem Launcher nicht verfügbar.", name));
  }
  return nlohmann::json(nullptr);
}

// --- events -----------------------------------------------------------------

Status Shell::emit(std::string_view event, std::string payload_json) {
  // For use from other threads. The name is copied because the view may not outlive the post. The
  // returned success says that the event was handed on, not that the page listens.
  post_to_main([this, event = std::string(event), payload = std::move(payload_json)] {
    dispatch_event(event, payload);
  });
  return {};
}

void Shell::dispatch_event(std::string_view event, const std::string& payload_json) {
  if (view_ == nullptr) return;
  bool listened = false;
  // Without a listener for this name no script is sent to the web process at all.
  for (const auto& [id, name] : listeners_) listened = listened || name == event;
  if (!listened) return;
  // The payload is quoted as a string a second time because the page's dispatch runs JSON.parse on
  // it: {"width":800} travels as "{\"width\":800}".
  const auto quote = [](std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  const std::string script =
      fmt::format("window.tarnwick.dispatch({}, {});", quote(event), quote(payload_json));
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// --- exit -------------------------------------------------------------------

void Shell::exit(int code) {
  post_to_main([this, code] {
    // A perform that asks for the exit still sends its reply first.
    pending_exit_ = code;
    // With a perform still running, deliver finishes the exit after the last reply. A second
    // request in the meantime replaces the code.
    if (performs_in_flight_ == 0) finish_exit(code);
  });
}

void Shell::finish_exit(int code) {
  // The first call fixes the exit code; later ones return here, so quitting is started once.
  if (exit_code_) return;
  exit_code_ = code;
  auto quit = [this, code] {
    if (quit_handler_) quit_handler_(code);
  };
  // No view means no page that could still be waiting for a reply.
  if (view_ == nullptr) {
    quit();
    return;
  }
  // Replies travel to the web process in order: once this script has run
  // there, every reply sent before it has reached the page.
  struct Waiter {
    std::function<void()> quit;
  };
  // The script's result is not looked at: the callback also runs when the evaluation fails, for
  // instance because the web process is gone, and the launcher still quits.
  webkit_web_view_evaluate_javascript(
      view_, "0", 1, nullptr, nullptr, nullptr,
      [](GObject*, GAsyncResult*, gpointer data) {
        std::unique_ptr<Waiter> waiter(static_cast<Waiter*>(data));
        waiter->quit();
      },
      new Waiter{quit});
}

// --- window -----------------------------------------------------------------

bool Shell::main_window_exists() {
  // This and the methods below may be called from a worker, which then blocks until the main loop
  // has run the function; on the main thread it runs directly.
  return call_on_main([this] { return window_ != nullptr; });
}

Status Shell::show_main_window() {
  return call_on_main([this]() -> Status {
    if (window_ == nullptr) return no_window();
    // Makes a hidden window visible; restoring a minimized one is the task of
    // unminimize_main_window.
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
  });
}

Status Shell::hide_main_window() {
  return call_on_main([this]() -> Status {
    if (window_ == nullptr) return no_window();
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
  });
}

Status Shell::minimize_main_window() {
  return call_on_main([this]() -> Status {
    if (window_ == nullptr) return no_window();
    gtk_window_iconify(window_);
    return {};
  });
}

Result<bool> Shell::main_window_minimized() {
  return call_on_main([this]() -> Result<bool> {
    if (window_ == nullptr) return no_window();
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    // A window not yet realized has no GdkWindow and counts as not minimized.
    return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
}

Status Shell::unminimize_main_window() {
  return call_on_main([this]() -> Status {
    if (window_ == nullptr) return no_window();
    gtk_window_deiconify(window_);
    return {};
  });
}

Status Shell::focus_main_window() {
  return call_on_main([this]() -> Status {
    if (window_ == nullptr) return no_window();
    gtk_window_present(window_);
    return {};
  });
}

bool Shell::has_default_window_icon() {
  return call_on_main([this] { return icon_list_ != nullptr; });
}

// --- folder chooser ---------------------------------------------------------

Result<std::optional<std::filesystem::path>> Shell::choose_folder(std::string_view title,
                                                                  const std::filesystem::path& start) {
  using Answer = Result<std::optional<std::filesystem::path>>;
  // Copies the title, since GTK needs terminated text and a string_view does not promise that.
  auto make = [this, title = std::string(title), start]() {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
    return chooser;
  };
  auto answer_of = [](GtkFileChooserNative* chooser, gint response) -> Answer {
    // Cancelling or closing the dialog is a success with an empty optional; an error is kept for a
    // choice that has no local path.
    if (response != GTK_RESPONSE_ACCEPT) return std::optional<std::filesystem::path>();
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (name == nullptr) return fail("Der gewählte Ordner ist kein lokaler Ordner.");
    std::filesystem::path chosen(name);
    g_free(name);
    return std::optional<std::filesystem::path>(std::move(chosen));
  };
  // Waiting on a future here would block the very loop that has to answer the dialog, so the main
  // thread uses GTK's nested loop instead.
  if (on_main_thread()) {
    GtkFileChooserNative* chooser = make();
    Answer answer = answer_of(chooser, gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)));
    g_object_unref(chooser);
    return answer;
  }
  // From a worker: the dialog runs on the main loop without a nested loop,
  // and the worker waits for its response.
  struct Wait {
    std::promise<Answer> promise;
    decltype(answer_of) read;
  };
  auto wait = std::make_shared<Wait>(Wait{{}, answer_of});
  auto future = wait->promise.get_future();
  post_to_main([make, wait] {
    GtkFileChooserNative* chooser = make();
    // The handler gets a heap-held share of the wait state, which the closure's notify deletes
    // when the signal connection goes away with the chooser.
    auto* holder = new std::shared_ptr<Wait>(wait);
    g_signal_connect_data(
        chooser, "response", G_CALLBACK((+[](GtkNativeDialog* dialog, gint response, gpointer data) {
          auto& w = *static_cast<std::shared_ptr<Wait>*>(data);
          w->promise.set_value(w->read(GTK_FILE_CHOOSER_NATIVE(dialog), response));
          // Gives back the reference from make. This comes after the answer has been read, because
          // the chooser and the holder behind w may go with it.
          g_object_unref(dialog);
        })),
        holder, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Wait>*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  return future.get();
}

} // namespace tarnwick::shell
