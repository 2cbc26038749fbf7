#pragma once

// Test builds only: a hook through which a test drives the running
// launcher. When the environment variable TARNWICK_AUTOMATION_SOCKET names
// a path, the shell listens there on a Unix stream socket. Each request is
// one line of JSON, each answer one line {"ok":true,"value":...} or
// {"ok":false,"error":"..."}:
//   {"op":"eval","script":"<function body>"}  runs the body in the page as an
//       async function and answers with its (awaited) result as JSON;
//   {"op":"state"}  the window's state: exists, visible, x, y, width, height,
//       decorated, minimized, maximized, uri, screenWidth, screenHeight,
//       tray (the icon "launcher": visible, tooltip, menu, or null);
//   {"op":"tray","item":"open"}  chooses a menu item of the tray icon.
// The shipped program carries none of this.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::shell {

class Shell;

inline constexpr std::string_view automation_socket_variable = "TARNWICK_AUTOMATION_SOCKET";

// Main thread: runs body in the page as an async function; done gets the
// answer line's object.
void evaluate_script(Shell& shell, const std::string& body, std::function<void(nlohmann::json)> done);

// False when the variable is not set or the socket cannot be opened.
bool start_automation(Shell& shell);

} // namespace tarnwick::shell
