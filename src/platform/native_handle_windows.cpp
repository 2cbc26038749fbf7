/*
 * Closes a handle with CloseHandle and ignores the result.
 */
#include "platform/native_handle.hpp"

#include "platform/windows_detail.hpp"

namespace tarnwick::platform {

void close_native_handle(NativeHandle handle) noexcept { ::CloseHandle(handle); }

} // namespace tarnwick::platform
