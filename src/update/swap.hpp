#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "config/build_config.hpp"
#include "config/publisher.hpp"
#include "core/error.hpp"
#include "platform/new_file.hpp"
#include "platform/open_folder.hpp"

namespace tarnwick::update {

// Starts the new launcher and waits for its confirmation.
using Handshake = std::function<Status()>;

// Proves a program file before it gets its final name: the copy `file`,
// still held open, which is the entry `name` of a folder held open. The
// helper's check reads the copy through its handle, so neither a folder on
// its path swapped for a link nor another program renamed over its name
// can show it other bytes than those that are renamed into place. A check
// by path (the installation check's, the tests' own) runs on the folder's
// path and the name.
class ProgramCheck {
public:
  using Held = std::function<Status(const platform::OpenFolder& folder, std::string_view name,
                                    const platform::NewFile& file)>;
  ProgramCheck(config::PublisherCheck by_path);
  ProgramCheck(Held held) : held_(std::move(held)) {}

  Status operator()(const platform::OpenFolder& folder, std::string_view name,
                    const platform::NewFile& file) const {
    return held_(folder, name, file);
  }

private:
  Held held_;
};

// The build's publisher check (its pins and root policy), on the copy held
// open.
ProgramCheck held_publisher_check(const config::BuildConfig& config);

// What a file of the release must hold: its size and SHA-256 text.
struct ExpectedContent {
  std::uint64_t size = 0;
  std::string sha256;
};
// By file name.
using ExpectedContents = std::map<std::string, ExpectedContent, std::less<>>;

// Copies source into a fresh temporary file beside target, flushes it, runs
// the publisher check on it and only then renames it over target, so target
// is always either the complete old file or the complete, checked new one.
// Success also means that target is that checked file: a file put under
// the temporary name after the check, and so renamed in its place, fails
// the placing.
// With `expected`, the bytes copied must also have that size and digest,
// measured while copying: the copy that is renamed is the copy that was
// proved, whatever the source became meanwhile.
Status install_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target,
                               const ProgramCheck& check, const ExpectedContent* expected = nullptr);

// Puts the named files from the package folder into the install folder, in
// order, stopping at the first error, then runs the handshake. With
// `expected`, every named file must be listed there.
Status install_new_files(std::span<const std::string_view> names, const std::filesystem::path& package,
                         const std::filesystem::path& install, const ProgramCheck& check,
                         const Handshake& handshake, const ExpectedContents* expected = nullptr);

// Replaces the program files of install with those of package; with rollback
// permission it backs them up into backup (a folder that must not exist yet)
// and restores them when anything after the backup fails. `expected` is
// what the release says the package files hold.
Status swap_with_rollback(const std::filesystem::path& install, const std::filesystem::path& package,
                          const std::filesystem::path& backup, bool rollback_allowed,
                          const ProgramCheck& check, const Handshake& handshake,
                          const ExpectedContents* expected = nullptr);

} // namespace tarnwick::update
