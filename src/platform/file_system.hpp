#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace tarnwick::platform {

// What kind of file system holds a path.
enum class FileSystemKind { local, network, proc, sys, device };

// Kind of the file system of the nearest existing ancestor of the path (the
// path itself when it exists).
Result<FileSystemKind> file_system_kind(const std::filesystem::path& path);

// An entry's own type, read without following a link: a symbolic link is
// `link` (what Windows calls a reparse point). `other` is a device, pipe or
// socket. A path that does not exist, or has a non-folder on its way, is
// `missing`.
enum class EntryKind { missing, directory, link, file, other };
Result<EntryKind> entry_kind(const std::filesystem::path& path);

// The names in a folder, without "." and "..", in no particular order.
// Names are the raw bytes the file system holds.
Result<std::vector<std::string>> list_folder(const std::filesystem::path& folder);

// Who may enter the folders create_folders makes: whoever the system's
// defaults let (the umask, the inherited access list), or only their owner
// (Linux mode 0700; on Windows the inherited list as well).
enum class FolderAccess { inherited, owner_only };

// Creates the folder and every missing parent.
Status create_folders(const std::filesystem::path& folder, FolderAccess access = FolderAccess::inherited);

// Creates one folder that must not exist yet (its parent must); an existing
// entry fails with the system's "file exists" error.
Status create_new_folder(const std::filesystem::path& folder);

// Removes one entry that is not a folder (a link is removed, not followed).
Status remove_file(const std::filesystem::path& path);

// Removes an empty folder.
Status remove_empty_folder(const std::filesystem::path& folder);

// Removes a folder with everything in it. Links inside are removed as
// entries and never followed; the folder itself must not be a link.
Status remove_tree(const std::filesystem::path& folder);

// The absolute path with every link resolved; the path must exist.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Reads a file from its start until its end or until `max_bytes` bytes were
// read, whichever comes first; only a plain file is read (a link in the
// last component, a pipe or a device is refused).
// Allocates at most `max_bytes` bytes.
Result<std::string> read_file_head(const std::filesystem::path& path, std::uint64_t max_bytes);

} // namespace tarnwick::platform
