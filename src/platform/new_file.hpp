#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "platform/native_handle.hpp"

namespace tarnwick::platform {

// Permission bits of a file the launcher creates. Windows has no such bit;
// on Linux a program file must be executable to start.
enum class FileMode { normal, executable };

struct SignaturePolicy;

// A file created new (it must not exist yet), open for writing; what was
// written can be read back through the same handle. Closes itself.
class NewFile {
public:
  // Fails with the system's "file exists" error when the path is taken.
  static Result<NewFile> create(const std::filesystem::path& path, FileMode mode = FileMode::normal);

  NewFile(NewFile&& other) noexcept
      : fd_(std::move(other.fd_)), path_(std::move(other.path_)),
        started_sync_(std::exchange(other.started_sync_, 0)),
        sync_outcome_(std::exchange(other.sync_outcome_, -1)),
        volume_serial_(std::exchange(other.volume_serial_, 0)) {}
  // A flush still running on the handle that goes is waited for first.
  NewFile& operator=(NewFile&& other) noexcept {
    if (this != &other) {
      (void)wait_for_started_sync();
      fd_ = std::move(other.fd_);
      path_ = std::move(other.path_);
      started_sync_ = std::exchange(other.started_sync_, 0);
      sync_outcome_ = std::exchange(other.sync_outcome_, -1);
      volume_serial_ = std::exchange(other.volume_serial_, 0);
    }
    return *this;
  }
  ~NewFile() { (void)wait_for_started_sync(); }

  const std::filesystem::path& path() const { return path_; }
  Status write_all(std::string_view bytes);
  // Starts flushing what was written so far to the disk without waiting for
  // it, so the caller can do other work meanwhile; nothing may be written
  // after it. The next sync() waits for that flush. Where the system cannot
  // flush in the background, this does nothing and sync() does it all.
  void start_sync();
  // Whether a flush that start_sync began has ended (or none runs); never
  // waits. Its outcome is then kept for sync().
  bool started_sync_finished();
  // Flushes the file's contents to the disk.
  Status sync();
  Status close();

private:
  friend class OpenFolder; // makes files relative to an open folder
  // reads the signature through the handle
  friend Status verify_code_signature(const NewFile& file, const SignaturePolicy& policy);
  NewFile(NativeHandle fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
#if defined(_WIN32)
  // The new file of a handle that just made it, with the volume it was made
  // on (see volume_serial_).
  static Result<NewFile> made(OwnedHandle file, std::filesystem::path path);
#endif
  // Waits for a flush that start_sync began, if one ran; its error, if any.
  Status wait_for_started_sync();
  OwnedHandle fd_;
  std::filesystem::path path_;
  // The system's handle of a flush in progress; 0 when none runs.
  std::uint64_t started_sync_ = 0;
  // The outcome of a started flush seen ended but not yet taken by sync():
  // -1 none, 0 success, else the system's error number.
  int sync_outcome_ = -1;
  // Windows: the serial number of the volume the file was made on, read
  // when it was made. An open file never changes volume, but wine stops
  // reporting it for a handle once the file is renamed through another.
  std::uint64_t volume_serial_ = 0;
};

// A new file named ".tmp", six random letters and `suffix` in `folder`; a
// name that is taken is tried again with new letters.
Result<NewFile> create_temporary_file(const std::filesystem::path& folder, std::string_view suffix = {},
                                      FileMode mode = FileMode::normal);

// Whether the name is one create_temporary_file makes: ".tmp", six ASCII
// letters or digits, then `suffix`.
bool is_temporary_file_name(std::string_view name, std::string_view suffix = {});

// Moves `from` over `to` in one step, replacing an existing `to`; both must
// be in the same folder (one volume).
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a folder's entries to the disk, so that a rename in it survives a
// power loss.
Status sync_folder(const std::filesystem::path& folder);

} // namespace tarnwick::platform
