#pragma once

// The launcher's fixed description for the shell: package information, the
// one window, the page's content-security policy, the capability that says
// which shell operations the page may call, the embedded page files and the
// icons. Nothing here is read from disk at run time.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/semver.hpp"
#include "shell/assets.hpp"

namespace tarnwick::shell {

// The launcher's identifier, on the session bus and in the package.
inline constexpr std::string_view launcher_application_id = "com.tarnwick.launcher.alpha";

struct PackageInfo {
  std::string product_name;
  std::string identifier; // also the single-instance name on the session bus
  SemVer version;
  std::string package_name;
  std::string description;
  std::vector<std::string> authors;
  std::string frontend_dist; // the page folder at build time
};

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct WindowConfig {
  std::string label;
  std::string page; // path inside the asset table, without the leading "/"
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool centered = true;
  bool visible = false;
  bool decorations = false;
  bool file_drop = false;
  Rgba background{0, 0, 0, 255};
  bool dark_theme = true;
  bool resizable = true;
};

struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
  bool local_pages_only = true;
};

// One operation the page can ask of the shell itself, with the permission
// that opens it.
struct ShellOperation {
  std::string_view name;
  std::string_view permission;
};

// Every operation the shell knows. Only those whose permission the
// capability lists can be called; the others are refused.
std::span<const ShellOperation> shell_operations();
const ShellOperation* find_shell_operation(std::string_view name);
bool permits(const Capability& capability, std::string_view window_label, std::string_view permission);

struct IconImage {
  int size = 0;    // pixels per side
  std::string png; // PNG bytes
};

struct InjectedScript {
  std::string_view source;
  std::string hash; // "'sha256-<base64>'", as it appears in script-src
};

struct AppContext {
  PackageInfo package;
  std::vector<WindowConfig> windows;
  // Directives in their fixed order, without the hashes of the injected
  // scripts.
  std::vector<std::pair<std::string, std::string>> security_policy;
  Capability capability;
  AssetTable assets;
  std::vector<InjectedScript> scripts; // injected before the page's own, in this order
  std::vector<IconImage> icons;        // ascending sizes
};

// The scheme and origins under which the page runs and calls the shell.
inline constexpr std::string_view asset_scheme = "tarnwick";
inline constexpr std::string_view app_origin = "tarnwick://app";
inline constexpr std::string_view ipc_origin = "tarnwick://ipc";
inline constexpr std::string_view message_handler_name = "tarnwick";

// The launcher's context with the page compiled into the program. A
// constant that does not parse is a fatal error of the build.
Result<AppContext> build_app_context();
// The same with another page table (test pages).
Result<AppContext> build_app_context(AssetTable pages);

// The policy without the injected scripts' hashes, and the text served with
// every page file (script-src with the hashes).
std::string policy_text(const AppContext& context);
std::string served_policy_text(const AppContext& context);

// "'sha256-...'" of a script's text.
std::string script_hash(std::string_view source);

} // namespace tarnwick::shell
