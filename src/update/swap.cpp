#include "update/swap.hpp"

#include <array>
#include <memory>

#include <openssl/evp.h>

#include "files/file_rules.hpp"
#include "install/handoff_names.hpp"
#include "platform/code_signature.hpp"
#include "platform/file_system.hpp"
#include "platform/input_file.hpp"
#include "platform/new_file.hpp"
#include "platform/open_folder.hpp"

namespace tarnwick::update {
namespace {

constexpr std::string_view in_use_message =
    "Eine Anwendungsdatei ist noch in Benutzung oder schreibgeschützt.";
constexpr std::string_view restore_failed_message =
    "Die vorherige Version konnte nicht wiederhergestellt werden. Bitte das Setup erneut laden.";
constexpr std::string_view restored_message =
    "Das Update ist fehlgeschlagen. Die vorige Version wurde wiederhergestellt.";
constexpr std::string_view changed_message = "Eine Datei hat sich geändert. Bitte reparieren.";
constexpr std::string_view damaged_message = "Eine Datei ist beschädigt. Bitte die Installation reparieren.";
constexpr std::string_view locked_message =
    "Die vorige Version ist gesperrt. Bitte das neue Setup von der Downloadseite zur Reparatur starten.";

// Helper first, so that a launcher file is never newer than its helper.
constexpr const auto& program_files = install::launcher_program_files;

struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// What was copied: its length and SHA-256 text.
struct Copied {
  std::uint64_t size = 0;
  std::string sha256;
};

Status copy_and_measure(platform::InputFile& input, platform::NewFile& target, Copied& copied) {
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
    return fail(Error::msg("SHA-256 nicht verfügbar"));
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    auto got = input.read(buffer);
    if (!got) {
      const std::error_code* code = got.error().find_system();
      if (code && *code == std::errc::interrupted) continue;
      return fail(std::move(got).error());
    }
    if (*got == 0) break;
    EVP_DigestUpdate(digest.get(), buffer.data(), *got);
    copied.size += *got;
    TRY(target.write_all(std::string_view(buffer.data(), *got)));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(digest.get(), value.data(), &length) != 1)
    return fail(Error::msg("SHA-256 nicht verfügbar"));
  static constexpr char hex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    copied.sha256 += hex[value[i] >> 4];
    copied.sha256 += hex[value[i] & 15];
  }
  return {};
}

// The folder of target, which must pass the install-folder rules, held open.
Result<platform::OpenFolder> open_target_folder(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  if (folder.empty()) return fail("Ungültiges Updateziel.");
  TRY(files::validate_install_folder(folder));
  return platform::OpenFolder::open(folder);
}

// Copies source into a fresh temporary program file of folder, flushes it,
// proves it and only then renames it to `name`, all relative to the open
// folder; on failure before the rename the temporary file does not remain.
// With `expected`, the bytes copied must have that size and digest.
// `replaced` tells whether `name` was renamed over, even when placing
// failed after that.
Status place_file(platform::InputFile& source, const platform::OpenFolder& folder, std::string_view name,
                  const ProgramCheck& check, const ExpectedContent* expected, bool& replaced) {
  replaced = false;
  platform::NewFile temporary = TRY(folder.create_temporary_file(".exe", platform::FileMode::executable));
  const std::string temporary_name = temporary.path().filename().string();
  // The copy stays open until its final name is known to be it: the check
  // reads it through this handle, and a program that another process puts
  // under the temporary name (closing a file is a signal to watchers) is
  // found after the rename instead of reported as installed.
  auto placed = [&]() -> Status {
    Copied copy;
    TRY(copy_and_measure(source, temporary, copy));
    TRY(temporary.sync());
    if (expected && (copy.size != expected->size || copy.sha256 != expected->sha256))
      return fail(std::string(copy.size != expected->size ? changed_message : damaged_message));
    TRY(check(folder, temporary_name, temporary));
    if (auto moved = folder.rename(temporary_name, name); !moved)
      return fail(std::move(moved).error().context(std::string(in_use_message)));
    replaced = true;
    if (!TRY(folder.is_same_file(name, temporary))) return fail(std::string(changed_message));
    return temporary.close();
  }();
  if (!placed) {
    (void)temporary.close();
    // After the rename the temporary name is no longer ours to remove.
    if (!replaced) (void)folder.remove_file(temporary_name);
    return fail(std::move(placed).error());
  }
  // The rename has happened; flushing the folder only makes it survive a
  // power loss, so a file system that cannot flush folders is no failure.
  (void)folder.sync();
  return {};
}

// The backup folder, made new and held open: its copies are written,
// proved, renamed and read back relative to it, so a folder swapped for a
// link after it was made (or a stage folder that is a link) neither
// receives a program file nor hands one back.
Result<platform::OpenFolder> make_backup_folder(const std::filesystem::path& backup) {
  const platform::OpenFolder stage = TRY(platform::OpenFolder::open(backup.parent_path()));
  return stage.new_folder(backup.filename().string());
}

// Copies source into the backup folder as `name`, the way
// install_file_atomically puts a file in place.
Status back_up_file(const std::filesystem::path& source, const platform::OpenFolder& backup,
                    std::string_view name, const ProgramCheck& check) {
  TRY(files::check_install_file(source));
  TRY(files::validate_install_folder(backup.path()));
  platform::InputFile input = TRY(platform::InputFile::open(source));
  bool replaced = false;
  return place_file(input, backup, name, check, nullptr, replaced);
}

// Puts the backup copy `name` back as target, read from the backup folder
// held open.
Status restore_file(const platform::OpenFolder& backup, std::string_view name,
                    const std::filesystem::path& target, const ProgramCheck& check) {
  const platform::OpenFolder folder = TRY(open_target_folder(target));
  platform::InputFile source = TRY(backup.open_file(name));
  bool replaced = false;
  return place_file(source, folder, target.filename().string(), check, nullptr, replaced);
}

// install_file_atomically; `replaced` tells whether target was renamed
// over, even when placing failed after that.
Status install_file(const std::filesystem::path& source, const std::filesystem::path& target,
                    const ProgramCheck& check, const ExpectedContent* expected, bool& replaced) {
  replaced = false;
  TRY(files::check_install_file(source));
  const platform::OpenFolder folder = TRY(open_target_folder(target));
  platform::InputFile input = TRY(platform::InputFile::open(source));
  return place_file(input, folder, target.filename().string(), check, expected, replaced);
}

Status install_new_files(std::span<const std::string_view> names, const std::filesystem::path& package,
                         const std::filesystem::path& install, const ProgramCheck& check,
                         const Handshake& handshake, const ExpectedContents* expected, std::size_t& placed) {
  for (std::string_view name : names) {
    const ExpectedContent* content = nullptr;
    if (expected) {
      auto entry = expected->find(name);
      if (entry == expected->end()) return fail(std::string(changed_message));
      content = &entry->second;
    }
    bool replaced = false;
    auto installed = install_file(package / name, install / name, check, content, replaced);
    // A target renamed over holds something new even when placing failed
    // after that, and must be restored.
    if (replaced) ++placed;
    if (!installed) return fail(std::move(installed).error());
  }
  return handshake();
}

} // namespace

ProgramCheck::ProgramCheck(config::PublisherCheck by_path)
    : held_([by_path = std::move(by_path)](const platform::OpenFolder& folder, std::string_view name,
                                           const platform::NewFile&) {
        return by_path(folder.path() / std::string(name));
      }) {}

ProgramCheck held_publisher_check(const config::BuildConfig& config) {
  return ProgramCheck::Held([policy = config::signature_policy(config)](const platform::OpenFolder&,
                                                                        std::string_view,
                                                                        const platform::NewFile& file) {
    return platform::verify_code_signature(file, policy);
  });
}

Status install_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target,
                               const ProgramCheck& check, const ExpectedContent* expected) {
  bool replaced = false;
  return install_file(source, target, check, expected, replaced);
}

Status install_new_files(std::span<const std::string_view> names, const std::filesystem::path& package,
                         const std::filesystem::path& install, const ProgramCheck& check,
                         const Handshake& handshake, const ExpectedContents* expected) {
  std::size_t placed = 0;
  return install_new_files(names, package, install, check, handshake, expected, placed);
}

Status swap_with_rollback(const std::filesystem::path& install, const std::filesystem::path& package,
                          const std::filesystem::path& backup, bool rollback_allowed,
                          const ProgramCheck& check, const Handshake& handshake,
                          const ExpectedContents* expected) {
  // The backup folder is created on its own: one left by an earlier run for
  // the same update must not be mixed with this run's files.
  const platform::OpenFolder backup_folder = TRY(make_backup_folder(backup));

  if (!rollback_allowed) {
    if (auto installed = install_new_files(program_files, package, install, check, handshake, expected);
        !installed)
      return fail(std::string(locked_message));
    return {};
  }

  for (std::string_view name : program_files) TRY(back_up_file(install / name, backup_folder, name, check));
  std::size_t placed = 0;
  auto installed = install_new_files(program_files, package, install, check, handshake, expected, placed);
  if (installed) return {};
  // Only what was replaced goes back: a file still in place needs no
  // restore, and restoring it into a full or read-only folder would report
  // damage where there is none.
  for (std::string_view name : std::span(program_files).first(placed)) {
    if (auto restored = restore_file(backup_folder, name, install / name, check); !restored)
      return fail(std::move(restored).error().context(std::string(restore_failed_message)));
  }
  return fail(std::move(installed).error().context(std::string(restored_message)));
}

} // namespace tarnwick::update
