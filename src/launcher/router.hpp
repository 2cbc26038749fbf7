#pragma once

// The command router between the page and the native work: the four
// commands `stop`, `news`, `perform` and `ready`. The shell hands every page
// call here; calls travel as one JSON argument object and are answered once,
// with JSON text or with a rejection text.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/language.hpp"
#include "launcher/action.hpp"
#include "launcher/app_handle.hpp"
#include "launcher/desktop.hpp"

namespace tarnwick::launcher {

// One call from the page. The shell answers the page on its main loop;
// resolve and reject may be called from any thread, and only the first
// answer counts.
class CommandCall {
public:
  virtual ~CommandCall() = default;
  virtual std::string_view command() const = 0;
  // The call's arguments, normally an object of named values.
  virtual const nlohmann::json& arguments() const = 0;
  // The label of the window whose page made the call; none when the caller
  // is not a window.
  virtual std::optional<std::string> window() const = 0;
  virtual void resolve(std::string json_text) = 0;
  virtual void reject(std::string text) = 0;
};

// The blocking worker pool.
class JobRunner {
public:
  virtual ~JobRunner() = default;
  // Runs job on a worker thread. An exception escaping job is caught at the
  // pool's boundary, and on_abnormal runs in its place on that thread.
  virtual void run(std::function<void()> job, std::function<void()> on_abnormal) = 0;
};

// The readers and bodies the commands run. The program wires the command
// layer's own; tests pass their own.
struct CommandBodies {
  std::function<ReadResult(const nlohmann::json&)> read_action;
  std::function<tl::expected<Language, std::string>(const nlohmann::json&)> read_language;
  // The view as JSON text, or the refusal text. Runs on the pool.
  std::function<tl::expected<std::string, std::string>(AppHandle&, Desktop&, const Action&, Language)>
      perform;
  // The news list as JSON text, or the failure text. Runs on the pool.
  std::function<tl::expected<std::string, std::string>(Language)> news;
  // Writes a pending launcher-update confirmation.
  std::function<Status()> confirm_update_start;
};

struct CommandRouter {
  AppHandle& app;
  Desktop& desktop;
  JobRunner& jobs;
  CommandBodies bodies;
};

// Hands the call to its command when the name is exactly one of the four;
// false (the call untouched) for any other name.
bool dispatch_command(const CommandRouter& router, const std::shared_ptr<CommandCall>& call);

void stop_command(Desktop& desktop, CommandCall& call);
void ready_command(AppHandle& app, const CommandBodies& bodies, CommandCall& call);
void perform_command(const CommandRouter& router, const std::shared_ptr<CommandCall>& call);
void news_command(const CommandRouter& router, const std::shared_ptr<CommandCall>& call);

// The shell's own rejection texts.
std::string unknown_command_text(std::string_view command);
std::string missing_argument_text(std::string_view command, std::string_view argument);
std::string invalid_argument_text(std::string_view command, std::string_view argument,
                                  std::string_view reason);

inline constexpr std::string_view window_not_opened_sentence = "Das Fenster konnte nicht geöffnet werden.";

} // namespace tarnwick::launcher
