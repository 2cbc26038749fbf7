#include "platform/seams.hpp"

#include "platform/browser.hpp"
#include "platform/clock.hpp"
#include "platform/process.hpp"
#include "platform/volume.hpp"

namespace tarnwick::platform {

Seams system_seams() {
  Seams seams;
  seams.now = system_now_unix_millis;
  seams.free_space = free_space_bytes;
  seams.open_browser = open_in_browser;
  seams.credentials = system_credential_store();
  seams.launcher_folder = []() -> Result<std::filesystem::path> {
    const std::filesystem::path program = TRY(own_executable_path());
    return program.parent_path();
  };
  return seams;
}

} // namespace tarnwick::platform
