/*
 * Matches a page call to its command by name, reads its arguments and sees that it is answered.
 * The stop and ready commands answer on the calling thread; perform and news read their arguments
 * there and hand the work to the job pool, which answers from a worker. A stop can therefore get
 * through while a perform job is still busy.
 */
#include "launcher/router.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "install/stop_request.hpp"
#include "launcher/news.hpp"
#include "launcher/perform.hpp"

namespace tarnwick::launcher {

namespace {

constexpr std::string_view stop_name = "stop";
constexpr std::string_view news_name = "news";
constexpr std::string_view perform_name = "perform";
constexpr std::string_view ready_name = "ready";

// The named argument, or none when it is missing (also when the call's
// arguments are no object at all).
const nlohmann::json* argument(const CommandCall& call, std::string_view name) {
  // Bound by reference because the returned pointer leads into these arguments; it is valid only
  // as long as the call keeps them.
  const auto& args = call.arguments();
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  // A JSON null counts as present and goes to the reader, which decides whether to accept it.
  return it == args.end() ? nullptr : &*it;
}

// Reads one argument with its reader; on failure the call is rejected with
// the argument error and none is returned.
template <class T, class Reader>
std::optional<T> read_argument(CommandCall& call, std::string_view name, const Reader& reader) {
  const auto* value = argument(call, name);
  if (value == nullptr) {
    call.reject(missing_argument_text(call.command(), name));
    return std::nullopt;
  }
  auto read = reader(*value);
  if (!read) {
    call.reject(invalid_argument_text(call.command(), name, read.error()));
    return std::nullopt;
  }
  return std::move(*read);
}

void answer(CommandCall& call, tl::expected<std::string, std::string> outcome) {
  if (outcome)
    call.resolve(std::move(*outcome));
  else
    call.reject(std::move(outcome).error());
}

} // namespace

std::string unknown_command_text(std::string_view command) {
  // The name comes from the page and matched no command, so it is shortened before it is quoted.
  return fmt::format("Unbekannter Befehl „{}“.", short_echo(command));
}

std::string missing_argument_text(std::string_view command, std::string_view argument) {
  return fmt::format("Befehl „{}“: das Argument „{}“ fehlt.", command, argument);
}

std::string invalid_argument_text(std::string_view command, std::string_view argument,
                                  std::string_view reason) {
  return fmt::format("Befehl „{}“: das Argument „{}“ ist ungültig: {}", command, argument, reason);
}

// True means that a command took the call, not that it succeeded: a bad argument is rejected and
// still gives true. On false the caller has to answer.
bool dispatch_command(const CommandRouter& router, const std::shared_ptr<CommandCall>& call) {
  const std::string_view name = call->command();
  if (name == stop_name) {
    stop_command(router.desktop, *call);
  } else if (name == news_name) {
    news_command(router, call);
  } else if (name == perform_name) {
    perform_command(router, call);
  } else if (name == ready_name) {
    ready_command(router.app, router.bodies, *call);
  } else {
    return false;
  }
  return true;
}

// Does not take the state lock, which a running action holds until its end; waiting for it would
// make stopping that action impossible.
void stop_command(Desktop& desktop, CommandCall& call) {
  auto cancel = read_argument<bool>(call, "cancel", [](const nlohmann::json& value) {
    return value.is_boolean() ? tl::expected<bool, std::string>(value.get<bool>())
                              : tl::unexpected<std::string>("erwartet wird true oder false");
  });
  if (!cancel) return;
  install::request_stop(desktop.stop_request(), *cancel);
  call.resolve("null");
}

// The order matters: the update confirmation is written only once the main window is shown, so a
// launcher that cannot open its window does not confirm its own update.
void ready_command(AppHandle& app, const CommandBodies& bodies, CommandCall& call) {
  const auto window = call.window();
  if (!window) {
    call.reject(missing_argument_text(call.command(), "window"));
    return;
  }
  if (*window != main_window_label) {
    call.reject(invalid_argument_text(call.command(), "window", fmt::format("kein Fenster „{}“", *window)));
    return;
  }
  if (!app.show_main_window()) {
    call.reject(std::string(window_not_opened_sentence));
    return;
  }
  // Calling an empty std::function throws, so an unset body is skipped and counts as nothing to
  // confirm.
  if (bodies.confirm_update_start) {
    if (auto confirmed = bodies.confirm_update_start(); !confirmed) {
      call.reject(confirmed.error().outermost());
      return;
    }
  }
  call.resolve("null");
}

// Both arguments are read before the job is queued; a failed read has already rejected the call,
// so returning is enough.
void perform_command(const CommandRouter& router, const std::shared_ptr<CommandCall>& call) {
  auto action = read_argument<Action>(*call, "action", router.bodies.read_action);
  if (!action) return;
  auto language = read_argument<Language>(*call, "language", router.bodies.read_language);
  if (!language) return;
  // The job may run after this function has returned. It shares ownership of the call and copies
  // the body, but holds the app and the desktop by reference, so these must outlive the pool's
  // jobs.
  router.jobs.run([&app = router.app, &desktop = router.desktop, body = router.bodies.perform, call,
                   action = std::move(*action),
                   language = *language] { answer(*call, body(app, desktop, action, language)); },
                  [call] { call->reject(std::string(interrupted_sentence)); });
}

// Needs neither the app nor the desktop, so it is not held up by a running action's state lock.
void news_command(const CommandRouter& router, const std::shared_ptr<CommandCall>& call) {
  auto language = read_argument<Language>(*call, "language", router.bodies.read_language);
  if (!language) return;
  router.jobs.run([body = router.bodies.news, call, language = *language] { answer(*call, body(language)); },
                  [call] { call->reject(std::string(news_interrupted_sentence)); });
}

} // namespace tarnwick::launcher
