#pragma once

// The system's handle of an open file, folder, pipe or process, without the
// system's headers: a HANDLE on Windows (none is null there, whatever the
// call that made it returned for a failure), a descriptor elsewhere.

#include <cstdint>
#include <utility>

namespace tarnwick::platform {

#if defined(_WIN32)
using NativeHandle = void*;
inline constexpr NativeHandle no_native_handle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle no_native_handle = -1;
#endif

// Closes the handle; a failure is not reported (the handle is gone either
// way). Callers that must see a failed close, as a written file must, call
// the system themselves on a released handle.
void close_native_handle(NativeHandle handle) noexcept;

// The one owner of a native handle: closes it when it goes out of scope or
// is replaced, and moves but never copies.
class OwnedHandle {
public:
  OwnedHandle() = default;
  explicit OwnedHandle(NativeHandle handle) : handle_(normal(handle)) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  explicit operator bool() const { return handle_ != no_native_handle; }
  NativeHandle get() const { return handle_; }
  // The handle, no longer owned.
  NativeHandle release() { return std::exchange(handle_, no_native_handle); }
  void reset(NativeHandle handle = no_native_handle) {
    const NativeHandle old = std::exchange(handle_, normal(handle));
    if (old != no_native_handle) close_native_handle(old);
  }
  // For a call that stores a new handle through a pointer; what was held
  // is closed first.
  NativeHandle* put() {
    reset();
    return &handle_;
  }

private:
  static NativeHandle normal(NativeHandle handle) {
#if defined(_WIN32)
    // INVALID_HANDLE_VALUE, which some calls return for a failure (the same
    // value is the own process's pseudo handle, which nothing owns).
    if (handle == reinterpret_cast<NativeHandle>(static_cast<std::intptr_t>(-1))) return no_native_handle;
#else
    if (handle < 0) return no_native_handle;
#endif
    return handle;
  }

  NativeHandle handle_ = no_native_handle;
};

} // namespace tarnwick::platform
