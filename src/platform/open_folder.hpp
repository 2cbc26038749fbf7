#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "platform/input_file.hpp"
#include "platform/native_handle.hpp"
#include "platform/new_file.hpp"

namespace tarnwick::platform {

// A folder held open, so that what is made in it stays in it: every level
// below it is made and entered relative to the open folder, and a level
// that was swapped for a link meanwhile is refused instead of followed.
// Closes itself.
class OpenFolder {
public:
  // The folder must exist; a link in its last component is refused.
  static Result<OpenFolder> open(const std::filesystem::path& path);

  // The folder `name` (one path element) in this one, made when missing. An
  // entry of that name that is no folder, a link included, is refused.
  Result<OpenFolder> folder(std::string_view name) const;
  // A new file `name` in this folder; it must not exist, not even as a link.
  Result<NewFile> create_file(std::string_view name, FileMode mode = FileMode::normal) const;
  // The folder `name` in this one, which must not exist yet, not even as a
  // link: one left by someone else is never mixed with what is made now.
  Result<OpenFolder> new_folder(std::string_view name) const;
  // The plain file `name` in this folder, opened for reading; a link, a
  // folder, a pipe or a device of that name is refused (a pipe without
  // waiting for a writer).
  Result<InputFile> open_file(std::string_view name) const;
  // A new file with a fresh temporary name (as create_temporary_file names
  // them) in this folder.
  Result<NewFile> create_temporary_file(std::string_view suffix = {}, FileMode mode = FileMode::normal) const;
  // Renames `from` over `to`, both entries of this folder.
  Status rename(std::string_view from, std::string_view to) const;
  // Whether the entry `name` of this folder (a link not followed) is the
  // file held open as `file` itself, not merely one with the same bytes. A
  // rename goes by name, so this tells whether what got the new name is
  // the file that was written and proved.
  Result<bool> is_same_file(std::string_view name, const NewFile& file) const;
  // Removes the entry `name` of this folder that is not a folder.
  Status remove_file(std::string_view name) const;
  // Flushes this folder's entries to the disk.
  Status sync() const;

  const std::filesystem::path& path() const { return path_; }

private:
  OpenFolder(NativeHandle fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  OwnedHandle fd_;
  std::filesystem::path path_;
};

} // namespace tarnwick::platform
