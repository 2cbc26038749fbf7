#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "platform/new_file.hpp"
#include "platform/open_folder.hpp"

namespace tarnwick::files {

// Whether the launcher may use (and create) this folder: an absolute path
// without "..", on a local file system, outside a Steam library, and with
// no link or file anywhere from the folder up to the root. Entries that do
// not exist yet are allowed.
Status validate_install_folder(const std::filesystem::path& folder);

// Whether an existing file may be read or verified: its folder passes
// validate_install_folder and the file itself is a plain file.
Status check_install_file(const std::filesystem::path& file);

// The whole file, if it holds at most `max_bytes` bytes. Never reads or
// allocates more than `max_bytes` + 1 bytes.
Result<std::string> read_file_limited(const std::filesystem::path& file, std::uint64_t max_bytes);

// Whether a finished write also flushes the folder's entries, so that the
// rename itself survives a power loss.
enum class FolderFlush { flush, skip };

// Replaces the file's contents with `bytes` through a temporary file in the
// same folder, flushed and renamed over the target; the folder must exist.
// A failure leaves the old target untouched and no temporary file behind.
// FolderFlush::skip is for files that are only fetched again when a power
// loss takes them (downloaded blocks): their contents are still flushed
// before the rename, so a file of that name is always complete.
Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                             platform::FileMode mode = platform::FileMode::normal,
                             FolderFlush folder_flush = FolderFlush::flush);

// The same for the file `name` of a folder held open: the temporary file,
// the rename and the flush all stay in that folder, even when its path has
// been swapped for a link meanwhile. A link of that name is replaced, not
// followed.
Status write_file_atomically(const platform::OpenFolder& folder, std::string_view name,
                             std::string_view bytes, platform::FileMode mode = platform::FileMode::normal);

// write_file_atomically in two steps, without the folder flush, for files
// that are only fetched again when a power loss takes them: the bytes go to
// a temporary file whose flush then runs while the caller does other work;
// commit() waits for the flush and renames the file into place. Dropped
// without a commit, the temporary file is removed and the target untouched.
class StagedFile {
public:
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

  // Whether the flush has ended, so commit() will not wait; never waits.
  bool flushed();
  // The same errors as write_file_atomically's flush and rename.
  Status commit() &&;

private:
  friend Result<StagedFile> stage_file_atomically(const std::filesystem::path&, std::string_view,
                                                  platform::FileMode);
  StagedFile(platform::NewFile temp, std::filesystem::path target)
      : temp_(std::move(temp)), target_(std::move(target)) {}
  std::optional<platform::NewFile> temp_;
  std::filesystem::path target_;
};

// Checks the folder and writes the bytes to a new temporary file beside
// `file`, with the same errors as write_file_atomically.
Result<StagedFile> stage_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                         platform::FileMode mode = platform::FileMode::normal);

// Removes the plain files directly in `folder` whose names are temporary
// file names with `suffix`, left when a write was killed; nothing else is
// touched. A folder that does not exist holds none.
Status remove_temporary_files(const std::filesystem::path& folder, std::string_view suffix = "");

// Appends everything source holds to target.
Status copy_file_content(const std::filesystem::path& source, platform::NewFile& target);

// Copies source into target, which must not exist yet; on failure target
// does not remain.
Status copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target,
                        platform::FileMode mode = platform::FileMode::normal);

// Removes a file (a link is removed, not followed); a missing file is no
// failure.
Status remove_file_if_present(const std::filesystem::path& file);

} // namespace tarnwick::files
