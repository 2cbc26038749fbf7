#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "config/publisher.hpp"
#include "core/error.hpp"

namespace tarnwick::update {

// Starts the new launcher and waits for its confirmation.
using Handshake = std::function<Status()>;

// Copies source into a fresh temporary file beside target, flushes it, runs
// the publisher check on it and only then renames it over target, so target
// is always either the complete old file or the complete, checked new one.
Status install_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target,
                               const config::PublisherCheck& check);

// Puts the named files from the package folder into the install folder, in
// order, stopping at the first error, then runs the handshake.
Status install_new_files(std::span<const std::string_view> names, const std::filesystem::path& package,
                         const std::filesystem::path& install, const config::PublisherCheck& check,
                         const Handshake& handshake);

// Replaces the program files of install with those of package; with rollback
// permission it backs them up into backup (a folder that must not exist yet)
// and restores them when anything after the backup fails.
Status swap_with_rollback(const std::filesystem::path& install, const std::filesystem::path& package,
                          const std::filesystem::path& backup, bool rollback_allowed,
                          const config::PublisherCheck& check, const Handshake& handshake);

} // namespace tarnwick::update
