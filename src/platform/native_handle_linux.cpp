#include "platform/native_handle.hpp"

#include <unistd.h>

namespace tarnwick::platform {

// After an interrupted close the descriptor is gone on Linux: never closed twice.
void close_native_handle(NativeHandle handle) noexcept { ::close(handle); }

} // namespace tarnwick::platform
