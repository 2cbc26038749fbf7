#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "core/error.hpp"

namespace tarnwick::install {

// Reads up to buffer.size() bytes; 0 at the end of the data. A read that the
// system interrupted is an error whose system code is
// std::errc::interrupted, which the caller may repeat.
using ChunkReader = std::function<Result<std::size_t>(std::span<char> buffer)>;

// A file opened for reading. Other processes may read, write and delete it
// meanwhile; unbuffered, so each read is one request to the system.
class InputFile {
public:
  static Result<InputFile> open(const std::filesystem::path& path);

  InputFile(InputFile&&) noexcept = default;
  InputFile& operator=(InputFile&&) noexcept = default;

  // Length of the open file.
  Result<std::uint64_t> length();
  Status seek(std::uint64_t offset);
  Result<std::size_t> read(std::span<char> buffer);
  // Reads exactly buffer.size() bytes; a file that ends early is an error.
  Status read_exact(std::span<char> buffer);
  // A reader that stops after `limit` bytes.
  ChunkReader limited_reader(std::uint64_t limit);

  const std::filesystem::path& path() const { return path_; }

private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  InputFile(std::unique_ptr<std::FILE, Closer> file, std::filesystem::path path)
      : file_(std::move(file)), path_(std::move(path)) {}
  std::unique_ptr<std::FILE, Closer> file_;
  std::filesystem::path path_;
};

} // namespace tarnwick::install
