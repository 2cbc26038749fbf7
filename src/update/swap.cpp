#include "update/swap.hpp"

#include "files/file_rules.hpp"
#include "install/handoff_names.hpp"
#include "platform/file_system.hpp"
#include "platform/new_file.hpp"

namespace tarnwick::update {
namespace {

constexpr std::string_view in_use_message =
    "Eine Anwendungsdatei ist noch in Benutzung oder schreibgeschützt.";
constexpr std::string_view restore_failed_message =
    "Die vorherige Version konnte nicht wiederhergestellt werden. Bitte das Setup erneut laden.";
constexpr std::string_view restored_message =
    "Das Update ist fehlgeschlagen. Die vorige Version wurde wiederhergestellt.";
constexpr std::string_view locked_message =
    "Die vorige Version ist gesperrt. Bitte das neue Setup von der Downloadseite zur Reparatur starten.";

// Helper first, so that a launcher file is never newer than its helper.
constexpr const auto& program_files = install::launcher_program_files;

void remove_quietly(const std::filesystem::path& file) { (void)platform::remove_file(file); }

// Copies source into a new temporary program file in folder and flushes it
// to the disk; on failure the temporary file does not remain.
Result<std::filesystem::path> copy_to_temporary(const std::filesystem::path& source,
                                                const std::filesystem::path& folder) {
  platform::NewFile temporary =
      TRY(platform::create_temporary_file(folder, ".exe", platform::FileMode::executable));
  const std::filesystem::path path = temporary.path();
  auto copied = [&]() -> Status {
    TRY(files::copy_file_content(source, temporary));
    TRY(temporary.sync());
    return temporary.close();
  }();
  if (!copied) {
    (void)temporary.close();
    remove_quietly(path);
    return fail(std::move(copied).error());
  }
  return path;
}

// `placed` counts the files renamed into place: a failed install leaves its
// target as it was.
Status install_each(std::span<const std::string_view> names, const std::filesystem::path& from,
                    const std::filesystem::path& to, const config::PublisherCheck& check,
                    std::size_t& placed) {
  for (std::string_view name : names) {
    TRY(install_file_atomically(from / name, to / name, check));
    ++placed;
  }
  return {};
}

Status install_new_files(std::span<const std::string_view> names, const std::filesystem::path& package,
                         const std::filesystem::path& install, const config::PublisherCheck& check,
                         const Handshake& handshake, std::size_t& placed) {
  TRY(install_each(names, package, install, check, placed));
  return handshake();
}

} // namespace

Status install_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target,
                               const config::PublisherCheck& check) {
  TRY(files::check_install_file(source));
  const std::filesystem::path folder = target.parent_path();
  if (folder.empty()) return fail("Ungültiges Updateziel.");
  TRY(files::validate_install_folder(folder));

  const std::filesystem::path temporary = TRY(copy_to_temporary(source, folder));
  if (auto checked = check(temporary); !checked) {
    remove_quietly(temporary);
    return fail(std::move(checked).error());
  }
  if (auto moved = platform::replace_file(temporary, target); !moved) {
    remove_quietly(temporary);
    return fail(std::move(moved).error().context(std::string(in_use_message)));
  }
  // The rename has happened; flushing the folder only makes it survive a
  // power loss, so a file system that cannot flush folders is no failure.
  (void)platform::sync_folder(folder);
  return {};
}

Status install_new_files(std::span<const std::string_view> names, const std::filesystem::path& package,
                         const std::filesystem::path& install, const config::PublisherCheck& check,
                         const Handshake& handshake) {
  std::size_t placed = 0;
  return install_new_files(names, package, install, check, handshake, placed);
}

Status swap_with_rollback(const std::filesystem::path& install, const std::filesystem::path& package,
                          const std::filesystem::path& backup, bool rollback_allowed,
                          const config::PublisherCheck& check, const Handshake& handshake) {
  // The backup folder is created on its own: one left by an earlier run for
  // the same update must not be mixed with this run's files.
  TRY(platform::create_new_folder(backup));

  if (!rollback_allowed) {
    if (auto installed = install_new_files(program_files, package, install, check, handshake); !installed)
      return fail(std::string(locked_message));
    return {};
  }

  std::size_t backed_up = 0;
  TRY(install_each(program_files, install, backup, check, backed_up));
  std::size_t placed = 0;
  auto installed = install_new_files(program_files, package, install, check, handshake, placed);
  if (installed) return {};
  // Only what was replaced goes back: a file still in place needs no
  // restore, and restoring it into a full or read-only folder would report
  // damage where there is none.
  for (std::string_view name : std::span(program_files).first(placed)) {
    if (auto restored = install_file_atomically(backup / name, install / name, check); !restored)
      return fail(std::move(restored).error().context(std::string(restore_failed_message)));
  }
  return fail(std::move(installed).error().context(std::string(restored_message)));
}

} // namespace tarnwick::update
