/*
 * Runs one launcher action and turns its result into the view the page shows. run_perform_action
 * takes the desktop lock, loads the state into the lock's slot if it is empty, and hands the
 * action to a Dispatcher, whose overloads change the shared LauncherState and end in nothing, a
 * message or an error. build_launcher_view then reads that same state, so whatever a handler left
 * in the plan, the ready version and the preferences is what the page sees, also after an error. A
 * failed action therefore still returns a view.
 */
#include "launcher/perform.hpp"

#include <string_view>
#include <system_error>

#include "api/account.hpp"
#include "api/steam.hpp"
#include "config/build_config.hpp"
#include "files/file_rules.hpp"
#include "install/download.hpp"
#include "install/layout.hpp"
#include "language/catalog.hpp"
#include "launcher/game_start.hpp"
#include "launcher/game_window.hpp"
#include "launcher/install_run.hpp"
#include "launcher/load_launcher.hpp"
#include "launcher/refresh_account.hpp"
#include "launcher/status_check.hpp"
#include "launcher/update_check.hpp"
#include "platform/system_error.hpp"

namespace tarnwick::launcher {

namespace {

// What one operation ends with: nothing, a message, or an error.
using Outcome = Result<std::optional<std::string>>;
using Nothing = std::optional<std::string>;

constexpr std::string_view choose_folder_title = "Zielordner für Tarnwick wählen";

// Success without a text: the inner optional is empty, and run_perform_action turns it into an
// empty message.
Outcome nothing() { return Nothing{}; }
Outcome message(std::string_view text) { return Nothing{std::string(text)}; }

// A failed query counts as 0 bytes, so it does not keep the view from being built.
std::uint64_t free_bytes(const LauncherState& state, const std::filesystem::path& folder) {
  auto free = state.options.seams.free_space(folder);
  return free ? *free : 0;
}

// Lives for one call, while run_perform_action holds the lock; it keeps references to the app, the
// desktop and the locked state and must not outlive them.
class Dispatcher {
public:
  Dispatcher(AppHandle& app, Desktop& desktop, LauncherState& state, Language language)
      : app_(app), desktop_(desktop), state_(state), language_(language), progress_(progress_callback(app)) {}

  // The lambda picks the overload by the type the variant holds, so a new action type without a
  // matching overload here does not compile.
  Outcome run(const Action& action) {
    return std::visit([this](const auto& a) { return (*this)(a); }, action);
  }

  Outcome operator()(const action::Initialize&) { return refreshed(true); }
  Outcome operator()(const action::Refresh&) { return refreshed(true); }

  // refresh_bootstrap also clears the plan and the ready version, and no update check follows, so
  // the view after a registration offers neither an install nor a start.
  Outcome operator()(const action::Register& a) {
    TRY(refresh_bootstrap(state_));
    TRY(api::register_account(state_.api, a.email, a.password, a.display_name, a.marketing_opt_in));
    return message("Prüfe dein Postfach und bestätige deine E-Mail-Adresse. Danach kannst du dich anmelden.");
  }

  Outcome operator()(const action::Login& a) {
    TRY(refresh_bootstrap(state_));
    TRY(api::login_with_password(state_.api, a.email, a.password));
    // Calls check_status directly, because refresh_account would fetch the bootstrap a second
    // time.
    TRY(check_status(state_, progress_, true));
    return nothing();
  }

  Outcome operator()(const action::Forgot& a) {
    TRY(refresh_bootstrap(state_));
    // The last argument tells the two mails apart: true here for the reset link, false in Resend.
    TRY(api::request_email_link(state_.api, a.email, true));
    return message("Falls ein Konto besteht, erhältst du einen Link zum Zurücksetzen.");
  }

  Outcome operator()(const action::Resend& a) {
    TRY(refresh_bootstrap(state_));
    TRY(api::request_email_link(state_.api, a.email, false));
    return message("Prüfe den Posteingang und deinen Spamordner.");
  }

  // Only starts the login; SteamCode finishes it. The bootstrap is fetched first because
  // steam_offered reads it.
  Outcome operator()(const action::Steam&) {
    TRY(refresh_bootstrap(state_));
    TRY(steam_offered());
    TRY(api::start_steam_login(state_.api));
    return nothing();
  }

  Outcome operator()(const action::SteamCode& a) {
    // Checked against the bootstrap already in the state; a fresh one is fetched only after the
    // code has been exchanged.
    TRY(steam_offered());
    TRY(api::exchange_steam_code(state_.api, a.code));
    return refreshed(true);
  }

  Outcome operator()(const action::Logout& a) {
    // Dropped before the sign-out, so even a failed sign-out leaves nothing to install or start in
    // the state.
    state_.plan.reset();
    state_.ready_version.reset();
    TRY(api::sign_out(state_.api, a.all));
    return message("Du bist abgemeldet.");
  }

  Outcome operator()(const action::ChooseFolder&) {
    TRY(ensure_game_not_running(state_));
    const install::Installation current = install::game_installation(state_.store, state_.preferences);
    if (TRY(install::read_active(current)))
      return fail("Bitte vor dem Ordnerwechsel zuerst die bestehende Installation entfernen.");
    const std::string title = language::translate_message(language_, choose_folder_title);
    const std::optional<std::filesystem::path> chosen =
        TRY(app_.choose_folder(title, install::install_base_folder(state_.store, state_.preferences)));
    // Closing the dialog without a choice is no error and changes nothing.
    if (!chosen) return nothing();
    TRY(files::validate_install_folder(*chosen));

    // game_installation works out its folder from the preferences, so the new parent has to be set
    // before the marker can be written. The old one is kept to put back if that fails.
    std::optional<std::filesystem::path> old_parent = state_.preferences.parent;
    state_.preferences.parent = *chosen;
    if (auto marked =
            install::ensure_install_marker(install::game_installation(state_.store, state_.preferences));
        !marked) {
      state_.preferences.parent = std::move(old_parent);
      return tl::unexpected(std::move(marked).error());
    }
    TRY(store::save_preferences(state_.store, state_.preferences));
    // A plan or ready version in the state belongs to the old folder, so a signed-in player gets a
    // new check. Passing false keeps the offered run from starting by itself.
    if (api::current_player(state_.api)) return refreshed(false);
    return nothing();
  }

  Outcome operator()(const action::SetGameWindow& a) {
    const store::GameWindowMode old_mode = state_.preferences.game_window;
    state_.preferences.game_window = a.mode;
    if (auto saved = store::save_preferences(state_.store, state_.preferences); !saved) {
      // The view reads the mode from the preferences, so it must go back to the old value when the
      // new one was not saved.
      state_.preferences.game_window = old_mode;
      return tl::unexpected(std::move(saved).error());
    }
    return nothing();
  }

  Outcome operator()(const action::Install&) {
    return message(TRY(run_install_or_repair(state_, desktop_.stop_request(), progress_, false)));
  }

  Outcome operator()(const action::Repair&) {
    return message(TRY(run_install_or_repair(state_, desktop_.stop_request(), progress_, true)));
  }

  // Refreshes the account, brings an installed game up to date unless updates are paused, then
  // starts it. Automatic runs are not allowed in the refresh because the update is run right here.
  Outcome operator()(const action::Play&) {
    TRY(ensure_game_not_running(state_));
    TRY(refresh_account(state_, progress_, false));
    // A plan for a first install or a repair does not count as an update and is not run here.
    if (state_.plan && state_.plan->update_of_installed_game && !state_.preferences.paused) {
      const std::string said = TRY(run_install(state_, desktop_.stop_request(), progress_));
      // A stopped run, or one that left no ready version, ends with the run's own text and the
      // game is not started.
      if (install::stop_requested(desktop_.stop_request()) || !state_.ready_version) return message(said);
    }
    const store::GameWindowMode mode = state_.preferences.game_window;
    platform::ProcessHandle game = TRY(start_game(state_, progress_));
    // The process handle is moved on, so this handler no longer owns it and returns without
    // waiting for the game to end.
    apply_game_window_mode(app_, language_, mode, std::move(game), desktop_.game_watchers());
    return nothing();
  }

  // Refreshes only when a game was recorded and no longer runs; with no recorded game, or one
  // still running, the call changes nothing in the plan. After the game has ended, a waiting
  // update may start by itself.
  Outcome operator()(const action::Status&) {
    if (!state_.preferences.game_pid) return nothing();
    if (TRY(game_process_running(state_))) return nothing();
    return refreshed(true);
  }

  Outcome operator()(const action::Uninstall&) {
    TRY(ensure_game_not_running(state_));
    TRY(install::uninstall_game(install::game_installation(state_.store, state_.preferences)));
    // The state follows only after the files are gone; a failed removal returns above and keeps
    // the ready version, the plan and the pending run.
    state_.ready_version.reset();
    state_.plan.reset();
    state_.preferences.pending.reset();
    state_.preferences.paused = false;
    TRY(store::save_preferences(state_.store, state_.preferences));
    // Skipped without a player or a valid bootstrap, so that a finished removal is not reported as
    // an error. check_for_update leaves the automatic flag alone, so the install it offers does
    // not start at once.
    if (api::current_player(state_.api) && valid_bootstrap(state_)) TRY(check_for_update(state_, progress_));
    return message("Die Spieldateien wurden entfernt. Deine Einstellungen bleiben erhalten.");
  }

  Outcome operator()(const action::ResetSettings&) {
    TRY(ensure_game_not_running(state_));
    TRY(store::reset_game_settings());
    return message("Die lokalen Spieleinstellungen wurden zurückgesetzt.");
  }

  Outcome operator()(const action::Account&) {
    return open_page(config::web_base_url(state_.config) + "/konto/");
  }
  Outcome operator()(const action::Privacy&) {
    return open_page(config::web_base_url(state_.config) + "/datenschutz/");
  }
  Outcome operator()(const action::Setup&) {
    return open_page(state_.api.options().download_base + "/v1/installer/windows-x64");
  }
  Outcome operator()(const action::Support&) {
    return open_page(config::web_base_url(state_.config) + "/support/");
  }

private:
  Outcome refreshed(bool automatic_allowed) {
    TRY(refresh_account(state_, progress_, automatic_allowed));
    return nothing();
  }

  // Two refusals are possible: the error of valid_bootstrap, and the text below when the bootstrap
  // does not offer Steam.
  Status steam_offered() {
    const api::SignedBootstrap* bootstrap = TRY(valid_bootstrap(state_));
    if (!bootstrap->bootstrap.steam_open_id) return fail("Die Steam-Anmeldung ist derzeit nicht verfügbar.");
    return {};
  }

  Outcome open_page(const std::string& address) {
    TRY(state_.options.seams.open_browser(address));
    return nothing();
  }

  AppHandle& app_;
  Desktop& desktop_;
  LauncherState& state_;
  Language language_;
  install::ProgressCallback progress_;
};

} // namespace

// Leaves the state unchanged. The installed version and the free space are looked up anew on each
// call, the rest comes from the state and the arguments.
LauncherView build_launcher_view(const LauncherState& state, std::string message,
                                 std::optional<std::string> error) {
  LauncherView view;
  view.player = api::current_player(state.api);
  view.saved_login = api::has_stored_login(state.api);
  view.environment = state.config.environment;
  view.channel = state.config.channel;
  view.launcher_version = std::string(config::build_version());
  view.public_test = state.config.allow_untrusted_root;
  // Online means that a bootstrap is held; refresh_bootstrap drops it before fetching, so a failed
  // fetch shows as offline.
  view.online = state.bootstrap.has_value();
  view.maintenance = state.bootstrap && state.bootstrap->bootstrap.maintenance;
  view.steam = state.bootstrap && state.bootstrap->bootstrap.steam_open_id;
  view.game_running = state.preferences.game_pid.has_value();
  view.game_window = state.preferences.game_window;
  view.game_ready = state.ready_version.has_value();
  const install::Installation game = install::game_installation(state.store, state.preferences);
  view.directory = game.root.string();
  // Launcher updates are kept with the launcher's own data and not in the game folder, so the free
  // space is measured where the planned files will go.
  const bool launcher_plan = state.plan && state.plan->component == store::Component::launcher;
  view.free = free_bytes(state, launcher_plan ? state.store.data_dir
                                              : install::install_base_folder(state.store, state.preferences));
  // An active record that cannot be read shows as no installed version, not as an error.
  if (auto active = install::read_active(game); active && *active) view.installed = (*active)->version;
  if (state.plan) {
    view.target = state.plan->manifest.version;
    view.component = state.plan->component;
    view.download = state.plan->download;
    // The download and the stored files have to fit side by side: a download of 300 and 900 stored
    // give 1200, plus the reserve.
    view.space = state.plan->download + state.plan->stored + install::free_space_reserve;
  }
  view.paused = state.preferences.pending.has_value() && state.preferences.paused;
  // An error switches the automatic start off, so a failed action does not lead straight into a
  // run.
  view.automatic = !error && state.automatic;
  view.exit_for_update = state.exit_for_update;
  view.message = std::move(message);
  view.error = std::move(error);
  return view;
}

std::string error_to_user_message(const Error& error) {
  if (const std::error_code* code = error.find_system())
    return std::string(platform::system_error_sentence(*code));
  return error.outermost();
}

tl::expected<LauncherView, std::string> run_perform_action(AppHandle& app, Desktop& desktop,
                                                           const Action& action, Language language) {
  // Does not wait: a second action during a running one is refused with the busy text. The guard
  // lives to the end of the function, so the view is built under the lock too.
  std::optional<Desktop::Guard> guard = desktop.try_lock();
  if (!guard) return tl::unexpected(std::string(busy_sentence));
  std::optional<LauncherState>& slot = guard->slot();
  // A failed load leaves the slot empty, and the next action tries again.
  if (!slot) {
    auto loaded = initialize_launcher(language, desktop.options());
    if (!loaded) return tl::unexpected(loaded.error().outermost());
    slot.emplace(std::move(*loaded));
  }
  LauncherState& state = *slot;
  // A stop left over from an earlier run would end this one. Clearing it only after the lock is
  // held keeps a refused call from wiping the stop meant for the running action.
  install::clear_stop(desktop.stop_request());
  state.api.set_language(language);
  // check_status may set this again; without the reset, an action that runs no such check would
  // repeat the last answer.
  state.automatic = false;

  Outcome outcome = Dispatcher(app, desktop, state, language).run(action);
  LauncherView view = outcome ? build_launcher_view(state, outcome->value_or(""), std::nullopt)
                              : build_launcher_view(state, "", error_to_user_message(outcome.error()));
  // Asked for after the view is built, so the view already carries the exit flag.
  if (state.exit_for_update) app.exit(0);
  return view;
}

} // namespace tarnwick::launcher
