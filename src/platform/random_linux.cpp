#include "platform/random.hpp"

#include <cerrno>
#include <sys/random.h>

namespace tarnwick::platform {

Status fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno, "getrandom"));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

} // namespace tarnwick::platform
