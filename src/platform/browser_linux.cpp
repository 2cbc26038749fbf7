#include "platform/browser.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "platform/process.hpp"

namespace tarnwick::platform {

Status open_in_browser(std::string_view address) {
  if (!address.starts_with("https://") || address.find('\0') != std::string_view::npos)
    return fail("Diese Adresse ist nicht freigegeben.");

  // xdg-open is executed directly, never through a shell, so the address
  // is one argument whatever it holds.
  ProcessStart start;
  start.program = "xdg-open";
  start.search_path = true;
  start.arguments = {std::string(address)};
  start.input = StandardStream::null;
  start.output = StandardStream::null;
  auto started = start_process(start);
  // The system's detail stays as text only: an operating-system error below
  // the sentence would make the launcher show a file sentence instead.
  if (!started)
    return fail(
        Error::msg(started.error().full_text()).context("Der Standardbrowser konnte nicht geöffnet werden."));

  // The opener may keep running as long as the browser does; a detached
  // thread collects it when it ends so it leaves no zombie behind.
  try {
    std::thread([process = std::move(started->process)]() mutable {
      (void)child_exit_code(process);
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the opener is only collected when this program ends.
  }
  return {};
}

} // namespace tarnwick::platform
