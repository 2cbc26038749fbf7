/*
 * Builds the constant description the shell starts from and answers questions about it.
 * build_app_context fills one AppContext step by step and returns an error at the first constant
 * or embedded icon that does not hold up. The operation table lists what the shell can do, and the
 * capability opens a part of it to the main window. The script hashes are stored beside the
 * scripts and join the policy only in the served text.
 */
#include "shell/app_context.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "config/build_config.hpp"
#include "launcher/app_handle.hpp"
#include "release/digest.hpp"
#include "shell/injected_scripts.hpp"

namespace tarnwick::shell {

namespace {

// The permission strings are the link to the capability: a permission granted below must appear
// here letter for letter, or building the context fails.
constexpr std::array<ShellOperation, 16> operations{{
    {"event.listen", "core:event:allow-listen"},
    {"event.unlisten", "core:event:allow-unlisten"},
    {"event.emit", "core:event:allow-emit"},
    {"window.start_dragging", "core:window:allow-start-dragging"},
    {"window.internal_toggle_maximize", "core:window:allow-internal-toggle-maximize"},
    {"window.minimize", "core:window:allow-minimize"},
    {"window.toggle_maximize", "core:window:allow-toggle-maximize"},
    {"window.is_maximized", "core:window:allow-is-maximized"},
    {"window.close", "core:window:allow-close"},
    {"window.maximize", "core:window:allow-maximize"},
    {"window.unminimize", "core:window:allow-unminimize"},
    {"window.show", "core:window:allow-show"},
    {"window.hide", "core:window:allow-hide"},
    {"window.set_title", "core:window:allow-set-title"},
    {"window.set_size", "core:window:allow-set-size"},
    {"window.set_focus", "core:window:allow-set-focus"},
}};

// What the page may call. An operation of the table above whose permission is absent here, such as
// window.set_title, is known but not permitted.
constexpr std::array<std::string_view, 8> local_ui_permissions{
    "core:event:allow-listen",          "core:event:allow-unlisten",
    "core:window:allow-start-dragging", "core:window:allow-internal-toggle-maximize",
    "core:window:allow-minimize",       "core:window:allow-toggle-maximize",
    "core:window:allow-is-maximized",   "core:window:allow-close",
};

// Each size needs an embedded icon named after it, "/16.png" for 16. The order here becomes the
// order of the context's icons.
constexpr std::array<int, 7> icon_sizes{16, 24, 32, 48, 64, 128, 256};

} // namespace

std::span<const ShellOperation> shell_operations() { return operations; }

// The pointer leads into the constant table, so it stays valid for the whole run; null means that
// the shell has no such operation.
const ShellOperation* find_shell_operation(std::string_view name) {
  for (const auto& op : operations)
    if (op.name == name) return &op;
  return nullptr;
}

// Window and permission must both be listed, compared as whole strings without patterns. An empty
// list on either side permits nothing.
bool permits(const Capability& capability, std::string_view window_label, std::string_view permission) {
  bool window_listed = false;
  for (const auto& w : capability.windows) window_listed = window_listed || w == window_label;
  if (!window_listed) return false;
  for (const auto& p : capability.permissions)
    if (p == permission) return true;
  return false;
}

std::string script_hash(std::string_view source) {
  const release::Sha256Digest digest = release::sha256(source);
  // Base64 turns every 3 bytes, or a last part of them, into 4 characters: 32 digest bytes give 4
  // * 11 = 44. The one extra byte takes the NUL that EVP_EncodeBlock writes, and the resize below
  // drops it again.
  std::string text(4 * ((digest.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), digest.data(),
                                      static_cast<int>(digest.size()));
  text.resize(static_cast<std::size_t>(written));
  // The single quotes belong to the policy's syntax for a hash source.
  return "'sha256-" + text + "'";
}

Result<AppContext> build_app_context() { return build_app_context(generated::page_assets()); }

Result<AppContext> build_app_context(AssetTable pages) {
  AppContext context;
  auto version = parse_semver(config::build_version());
  if (!version) return fail(std::move(version).error().context("Die Programmversion ist ungültig."));
  context.package = PackageInfo{
      .product_name = "Tarnwick Launcher Alpha",
      .identifier = std::string(launcher_application_id),
      .version = std::move(*version),
      .package_name = "tarnwick-launcher",
      .description = "Tarnwick Launcher",
      .authors = {"Hallowfen"},
      .frontend_dist = "../dist",
  };
  // Fields not set here keep the defaults of WindowConfig, so the window starts hidden, centered
  // and without decorations.
  WindowConfig window;
  window.label = std::string(launcher::main_window_label);
  window.page = "index.html";
  window.title = "Tarnwick";
  window.width = 1110;
  window.height = 700;
  window.min_width = 850;
  window.min_height = 580;
  window.background = Rgba{0x0d, 0x1b, 0x23, 0xff};
  context.windows.push_back(std::move(window));

  // default-src 'none' blocks each kind of fetch that has no directive of its own. base-uri and
  // form-action do not fall back to it and therefore have to be listed.
  context.security_policy = {
      {"default-src", "'none'"}, {"script-src", "'self'"},
      {"style-src", "'self'"},   {"img-src", "'self'"},
      {"font-src", "'self'"},    {"connect-src", fmt::format("ipc: {}", ipc_origin)},
      {"object-src", "'none'"},  {"base-uri", "'none'"},
      {"form-action", "'none'"}, {"frame-src", "'none'"},
  };
  context.capability = Capability{
      .identifier = "local-ui",
      .description = "",
      .windows = {std::string(launcher::main_window_label)},
      .permissions = {local_ui_permissions.begin(), local_ui_permissions.end()},
      .local_pages_only = true,
  };
  // A misspelt permission would otherwise match no operation and leave it closed without notice;
  // here it stops the start with its name.
  for (const auto& permission : context.capability.permissions)
    if (std::find_if(operations.begin(), operations.end(), [&](const ShellOperation& op) {
          return op.permission == permission;
        }) == operations.end())
      return fail(fmt::format("Unbekannte Berechtigung {}.", permission));

  context.assets = pages;
  // The hash is taken from the same constant that is injected, so a changed script gets its new
  // hash by itself.
  context.scripts = {{script_api_source, script_hash(script_api_source)},
                     {drag_region_source, script_hash(drag_region_source)}};
  for (int size : icon_sizes) {
    const auto* entry = find_asset(generated::icon_assets(), fmt::format("/{}.png", size));
    if (entry == nullptr) return fail(fmt::format("Das Symbol mit {} Pixeln fehlt.", size));
    // Unpacked once here, so a damaged icon shows at the start and not when it is first used.
    auto png = decompress_asset(*entry);
    if (!png) return fail(fmt::format("Das Symbol mit {} Pixeln ist beschädigt.", size));
    context.icons.push_back({size, std::move(*png)});
  }
  return context;
}

namespace {
// Gives "default-src 'none'; script-src 'self'; ..." in the stored order. With hashes, those of
// all scripts follow 'self' inside script-src, each after a space; the other directives are the
// same in both texts.
std::string join_policy(const AppContext& context, bool with_hashes) {
  std::string text;
  for (const auto& [directive, value] : context.security_policy) {
    if (!text.empty()) text += "; ";
    text += directive;
    text += ' ';
    text += value;
    if (with_hashes && directive == "script-src")
      for (const auto& script : context.scripts) text += ' ' + script.hash;
  }
  return text;
}
} // namespace

std::string policy_text(const AppContext& context) { return join_policy(context, false); }
std::string served_policy_text(const AppContext& context) { return join_policy(context, true); }

} // namespace tarnwick::shell
