#pragma once

// The outside services the programs reach through one set, built once where
// a program starts and handed down, so that a test world can stand in for
// any of them: the clock, the volume's free space, the browser, the
// credential store and the folder of the running launcher.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "platform/credential_store.hpp"

namespace tarnwick::platform {

// Free bytes on the volume that holds a folder.
using FreeSpaceQuery = std::function<Result<std::uint64_t>(const std::filesystem::path& folder)>;

struct Seams {
  // Unix milliseconds of every expiry test.
  std::function<std::uint64_t()> now;
  FreeSpaceQuery free_space;
  // Opens an https address in the player's browser.
  std::function<Status(std::string_view address)> open_browser;
  // Where the refresh token is kept.
  std::shared_ptr<CredentialStore> credentials;
  // The folder of the running launcher program.
  std::function<Result<std::filesystem::path>()> launcher_folder;
};

// The real system's set: the wall clock, the volume query, the default
// browser, the system's credential store and the folder of this process's
// program file.
Seams system_seams();

} // namespace tarnwick::platform
