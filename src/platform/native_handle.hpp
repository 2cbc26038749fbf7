#pragma once

// The system's handle of an open file, folder, pipe or process, without the
// system's headers: a HANDLE on Windows (none is null there, whatever the
// call that made it returned for a failure), a descriptor elsewhere.

namespace tarnwick::platform {

#if defined(_WIN32)
using NativeHandle = void*;
inline constexpr NativeHandle no_native_handle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle no_native_handle = -1;
#endif

} // namespace tarnwick::platform
