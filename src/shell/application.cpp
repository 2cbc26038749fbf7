#include "shell/application.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include <pthread.h>

#include <gtk/gtk.h>

#include "launcher/game_window.hpp"
#include "shell/job_pool.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"

namespace tarnwick::shell {

namespace {

constexpr const char* ui_failure = "Tarnwick konnte die Oberfläche nicht öffnen.";

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(fatal_exit_status);
}

// The context is built on a thread of its own with an 8 MiB stack, which is
// joined before the main loop starts.
struct ContextJob {
  const std::function<Result<AppContext>()>* build;
  std::optional<Result<AppContext>> result;
  bool panicked = false;
};

void* build_context_on_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result = (*job->build)();
  } catch (...) {
    job->panicked = true;
  }
  return nullptr;
}

AppContext build_context(const LauncherApp& app) {
  ContextJob job{&app.build_context, std::nullopt, false};
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setstacksize(&attributes, startup_stack_size) != 0 ||
      pthread_create(&thread, &attributes, build_context_on_thread, &job) != 0)
    fatal("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  if (job.panicked || !job.result) fatal("the generated context panicked during creation");
  if (!*job.result) fatal(std::string(ui_failure) + " " + job.result->error().full_text());
  return std::move(**job.result);
}

struct Running {
  LauncherApp* app;
  launcher::Desktop* desktop;
  AppContext context;
  GtkApplication* gtk = nullptr;
  std::unique_ptr<JobPool> jobs;
  std::unique_ptr<Shell> shell;
  std::unique_ptr<launcher::CommandRouter> router;
  bool activated = false;
  int exit_code = 0;
};

void on_startup(GApplication*, gpointer data) {
  auto& run = *static_cast<Running*>(data);
  run.jobs = std::make_unique<JobPool>();
  run.shell = std::make_unique<Shell>(std::move(run.context));
  gtk_application_add_window(run.gtk, run.shell->main_window());
  run.router = std::make_unique<launcher::CommandRouter>(
      launcher::CommandRouter{*run.shell, *run.desktop, *run.jobs,
                              run.app->bodies ? run.app->bodies(*run.desktop) : launcher::CommandBodies{}});
  run.shell->set_router([router = run.router.get()](const std::shared_ptr<launcher::CommandCall>& call) {
    return launcher::dispatch_command(*router, call);
  });
  run.shell->set_quit_handler([&run](int code) {
    run.exit_code = code;
    g_application_quit(G_APPLICATION(run.gtk));
  });
  run.shell->set_page_failure_handler(
      [](const std::string& description) { fatal(std::string(ui_failure) + " " + description); });
  if (run.app->on_started) run.app->on_started(*run.shell);
}

void on_activate(GApplication*, gpointer data) {
  auto& run = *static_cast<Running*>(data);
  // The first activation is the launcher's own start: the window stays
  // hidden until the page calls `ready`. Every later one is a second start.
  if (!run.activated) {
    run.activated = true;
    return;
  }
  if (run.shell) on_second_instance(*run.shell);
}

} // namespace

void on_second_instance(launcher::AppHandle& app) { launcher::restore_main_window(app); }

int run_launcher_app(LauncherApp app, const char* program_name) {
  // 1. The application builder; without a display there is no window.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    fatal(std::string(ui_failure) + " Die Anzeige " + (display != nullptr ? display : "(DISPLAY fehlt)") +
          " ist nicht erreichbar.");
  }
  // 2. The single-instance guard: the session bus name of the application.
  // 3. The managed state with its start values.
  launcher::Desktop desktop(app.options);
  Running run{&app, &desktop, AppContext{}, nullptr, nullptr, nullptr, nullptr, false, 0};
  // 4. The router is bound when the shell stands, on the main loop.
  auto make_application = [&run, &app] {
    GtkApplication* gtk = gtk_application_new(app.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    if (gtk == nullptr)
      fatal(std::string(ui_failure) + " Ungültige Anwendungskennung " + app.application_id + ".");
    g_signal_connect(gtk, "activate", G_CALLBACK(on_activate), &run);
    g_signal_connect(gtk, "startup", G_CALLBACK(on_startup), &run);
    run.gtk = gtk;
    return gtk;
  };
  // 5. The context, on its own thread.
  run.context = build_context(app);

  // The primary instance builds the shell as it registers; a second start
  // hands over to the first and ends here.
  auto instance = start_single_instance(make_application);
  if (!instance) fatal(std::string(ui_failure) + " " + instance.error().full_text());
  GtkApplication* gtk = instance->application;
  if (!instance->primary) {
    g_object_unref(gtk);
    return 0;
  }

  // 6. The main loop.
  char* argv[] = {const_cast<char*>(program_name), nullptr};
  const int status = g_application_run(G_APPLICATION(gtk), 1, argv);
  if (!run.shell) {
    g_object_unref(gtk);
    return status;
  }
  release_single_instance(G_APPLICATION(gtk));
  // A game watcher may be in the middle of its calls to the shell, which
  // need this loop: it runs until every watcher has ended.
  desktop.game_watchers().stop(
      {[] { g_main_context_iteration(nullptr, TRUE); }, [] { g_main_context_wakeup(nullptr); }});
  if (run.jobs->busy() > 0) {
    // A job still runs (a download, a news request): it may reach the shell
    // at any moment, so nothing is torn down under it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(run.exit_code);
  }
  run.router.reset();
  run.shell.reset();
  run.jobs.reset();
  g_object_unref(gtk);
  return run.exit_code;
}

} // namespace tarnwick::shell
