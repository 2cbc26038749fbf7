#include "install/file_stream.hpp"

#include <cerrno>
#include <climits>

namespace tarnwick::install {

namespace {

Error errno_error(int value, const std::filesystem::path& path) {
  return Error::system(std::error_code(value, std::generic_category()), path.string());
}

} // namespace

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  errno = 0;
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(errno_error(errno != 0 ? errno : EIO, path));
  // Our reads are large enough; a second buffer would only copy.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return InputFile(std::move(file), path);
}

Result<std::uint64_t> InputFile::length() {
  std::FILE* f = file_.get();
  errno = 0;
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return fail(errno_error(errno ? errno : EIO, path_));
  const long end = std::ftell(f);
  if (end < 0 || std::fseek(f, here, SEEK_SET) != 0) return fail(errno_error(errno ? errno : EIO, path_));
  return static_cast<std::uint64_t>(end);
}

Status InputFile::seek(std::uint64_t offset) {
  static_assert(sizeof(long) >= 8, "64-bit file offsets need a wider seek on this platform");
  if (offset > static_cast<std::uint64_t>(LONG_MAX)) return fail(errno_error(EINVAL, path_));
  errno = 0;
  if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0)
    return fail(errno_error(errno ? errno : EIO, path_));
  return {};
}

Result<std::size_t> InputFile::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  std::FILE* f = file_.get();
  errno = 0;
  const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
  if (n == buffer.size()) return n;
  if (std::ferror(f)) {
    const int value = errno != 0 ? errno : EIO;
    std::clearerr(f);
    // Bytes that arrived before the failure are delivered; the failure
    // shows again on the next read if it persists.
    if (n > 0) return n;
    return fail(errno_error(value, path_));
  }
  return n;
}

Status InputFile::read_exact(std::span<char> buffer) {
  std::size_t have = 0;
  while (have < buffer.size()) {
    auto n = read(buffer.subspan(have));
    if (!n) {
      const std::error_code* code = n.error().find_system();
      if (code && *code == std::errc::interrupted) continue;
      return fail(std::move(n).error());
    }
    if (*n == 0) return fail(errno_error(ENODATA, path_));
    have += *n;
  }
  return {};
}

ChunkReader InputFile::limited_reader(std::uint64_t limit) {
  return [this, left = limit](std::span<char> buffer) mutable -> Result<std::size_t> {
    if (left == 0) return std::size_t{0};
    if (buffer.size() > left) buffer = buffer.first(static_cast<std::size_t>(left));
    auto n = read(buffer);
    if (n) left -= *n;
    return n;
  };
}

} // namespace tarnwick::install
