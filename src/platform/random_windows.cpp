#include "platform/random.hpp"

#include <fmt/format.h>

#include "platform/windows_detail.hpp"

#include <bcrypt.h>

namespace tarnwick::platform {
namespace {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng is the system's own generator since Windows 10; where
// bcryptprimitives.dll lacks it, BCryptGenRandom serves.
ProcessPrngFunction process_prng() {
  static const ProcessPrngFunction function = [] {
    HMODULE module = ::LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return ProcessPrngFunction{};
    return reinterpret_cast<ProcessPrngFunction>(
        reinterpret_cast<void*>(::GetProcAddress(module, "ProcessPrng")));
  }();
  return function;
}

} // namespace

Status fill_random(std::span<std::uint8_t> out) {
  if (out.empty()) return {};
  if (ProcessPrngFunction prng = process_prng()) {
    // Documented to always succeed.
    prng(out.data(), out.size());
    return {};
  }
  std::size_t done = 0;
  while (done < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0)
      return fail(fmt::format("BCryptGenRandom: NTSTATUS 0x{:08x}", static_cast<unsigned long>(status)));
    done += chunk;
  }
  return {};
}

} // namespace tarnwick::platform
