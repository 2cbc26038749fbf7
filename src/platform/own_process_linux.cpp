#include "platform/own_process.hpp"

#include <array>
#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwick::platform {
namespace {

// Far above any command line the launcher is started with; the kernel's own
// limit depends on the stack size and is not a bound worth trusting.
constexpr std::size_t command_line_limit = 4 * 1024 * 1024;

} // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

Result<std::vector<std::string>> own_arguments() {
  constexpr const char* source = "/proc/self/cmdline";
  const int fd = ::open(source, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno, source));
  std::string bytes;
  std::array<char, 8192> buffer{};
  int failure = 0;
  while (true) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = errno;
      break;
    }
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
    if (bytes.size() > command_line_limit) {
      failure = E2BIG;
      break;
    }
  }
  ::close(fd);
  if (failure != 0) return fail(Error::from_errno(failure, source));

  // NUL-terminated entries; the first one is the program.
  std::vector<std::string> arguments;
  std::string_view rest = bytes;
  bool program = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    if (!program) arguments.emplace_back(entry);
    program = false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return arguments;
}

} // namespace tarnwick::platform
