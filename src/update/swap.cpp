#include "update/swap.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "files/file_rules.hpp"
#include "platform/new_file.hpp"
#include "platform/random.hpp"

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

// A name that is already taken is tried again with new letters; after this
// many attempts something else is wrong with the folder.
constexpr int temporary_name_attempts = 32;

Result<std::string> temporary_program_name() {
  static constexpr std::string_view alphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<std::uint8_t, 6> noise{};
  TRY(platform::fill_random(noise));
  std::string name = ".tmp";
  // 248 is the largest multiple of 62 below 256; rejecting above it keeps
  // the letters uniform, and the rare rejection just draws again.
  for (std::uint8_t& byte : noise) {
    while (byte >= 248) {
      std::array<std::uint8_t, 1> again{};
      TRY(platform::fill_random(again));
      byte = again[0];
    }
    name += alphabet[byte % alphabet.size()];
  }
  name += ".exe";
  return name;
}

void remove_quietly(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

Result<platform::NewFile> create_temporary(const std::filesystem::path& folder) {
  for (int attempt = 1;; ++attempt) {
    auto created =
        platform::NewFile::create(folder / TRY(temporary_program_name()), platform::FileMode::executable);
    if (created) return created;
    const std::error_code* code = created.error().find_system();
    const bool taken = code != nullptr && *code == std::errc::file_exists;
    if (!taken || attempt == temporary_name_attempts) return fail(std::move(created).error());
  }
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

Error read_error(const std::filesystem::path& path) {
  return Error::from_errno(errno != 0 ? errno : EIO, path.string());
}

Result<InputFile> open_source(const std::filesystem::path& source) {
  errno = 0;
  InputFile file(std::fopen(source.c_str(), "rb"));
  if (!file) return fail(read_error(source));
  return file;
}

Status copy_content(const std::filesystem::path& source, platform::NewFile& target) {
  InputFile input = TRY(open_source(source));
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), input.get());
    if (got > 0) TRY(target.write_all(std::string_view(buffer.data(), got)));
    if (got < buffer.size()) {
      if (std::ferror(input.get())) return fail(read_error(source));
      return {};
    }
  }
}

// Copies source into a new temporary program file in folder and flushes it
// to the disk; on failure the temporary file does not remain.
Result<std::filesystem::path> copy_to_temporary(const std::filesystem::path& source,
                                                const std::filesystem::path& folder) {
  platform::NewFile temporary = TRY(create_temporary(folder));
  const std::filesystem::path path = temporary.path();
  auto copied = [&]() -> Status {
    TRY(copy_content(source, temporary));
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
                    const std::filesystem::path& to, const PublisherCheck& check, std::size_t& placed) {
  for (std::string_view name : names) {
    TRY(install_file_atomically(from / name, to / name, check));
    ++placed;
  }
  return {};
}

Status install_new_files(std::span<const std::string_view> names, const std::filesystem::path& package,
                         const std::filesystem::path& install, const PublisherCheck& check,
                         const Handshake& handshake, std::size_t& placed) {
  TRY(install_each(names, package, install, check, placed));
  return handshake();
}

} // namespace

Status install_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target,
                               const PublisherCheck& check) {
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
                         const std::filesystem::path& install, const PublisherCheck& check,
                         const Handshake& handshake) {
  std::size_t placed = 0;
  return install_new_files(names, package, install, check, handshake, placed);
}

Status swap_with_rollback(const std::filesystem::path& install, const std::filesystem::path& package,
                          const std::filesystem::path& backup, bool rollback_allowed,
                          const PublisherCheck& check, const Handshake& handshake) {
  // The backup folder is created on its own: one left by an earlier run for
  // the same update must not be mixed with this run's files.
  std::error_code ec;
  if (!std::filesystem::create_directory(backup, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return fail(Error::system(ec, backup.string()));
  }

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
