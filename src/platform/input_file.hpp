#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/error.hpp"
#include "platform/native_handle.hpp"

namespace tarnwick::platform {

// A file opened for reading. Other processes may read, write and delete it
// meanwhile; unbuffered, so each read goes to the system. Offsets and
// lengths are 64-bit on every target. Closes itself.
class InputFile {
public:
  // Only a plain file: a link in the last component, a folder, a pipe or a
  // device is refused (a pipe without waiting for a writer).
  static Result<InputFile> open(const std::filesystem::path& path);

  // Length of the open file.
  Result<std::uint64_t> length();
  Status seek(std::uint64_t offset);
  // Fills the buffer unless the file ends first; 0 at the end. Bytes that
  // arrived before a failure are delivered and the failure shows on the
  // next read. A read that a signal interrupts is repeated here.
  Result<std::size_t> read(std::span<char> buffer);
  // Reads exactly buffer.size() bytes; a file that ends early is an error.
  Status read_exact(std::span<char> buffer);

  const std::filesystem::path& path() const { return path_; }

private:
  friend class OpenFolder; // opens files relative to an open folder
  InputFile(NativeHandle fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  OwnedHandle fd_;
  std::filesystem::path path_;
};

} // namespace tarnwick::platform
