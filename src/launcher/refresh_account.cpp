/*
 * Brings the bootstrap, the session and the update state up to date in that order, stopping at the
 * first failure.
 */
#include "launcher/refresh_account.hpp"

#include <optional>

#include "api/account.hpp"
#include "api/requests.hpp"
#include "launcher/status_check.hpp"

namespace tarnwick::launcher {

Status refresh_bootstrap(LauncherState& state) {
  // Cleared before the fetch, so a failure leaves no old bootstrap, plan or ready version behind.
  state.bootstrap.reset();
  state.plan.reset();
  state.ready_version.reset();
  state.bootstrap = TRY(api::fetch_bootstrap(state.api));
  return {};
}

Status refresh_account(LauncherState& state, const install::ProgressCallback& progress,
                       bool automatic_allowed) {
  TRY(refresh_bootstrap(state));
  const std::optional<api::Player> player = TRY(api::restore_session(state.api));
  if (player) TRY(api::fetch_me(state.api));
  return check_status(state, progress, automatic_allowed);
}

} // namespace tarnwick::launcher
