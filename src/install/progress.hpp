#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "release/component.hpp"

namespace tarnwick::install {

// Phase names of the progress event; the page labels them.
inline constexpr const char* phase_check = "check";
inline constexpr const char* phase_download = "download";
inline constexpr const char* phase_verify = "verify";
inline constexpr const char* phase_activate = "activate";

// Payload of the `progress` event. Units of done/total depend on the phase
// (compressed bytes while downloading, unpacked bytes while assembling).
struct ProgressPayload {
  release::Component component = release::Component::game;
  std::string phase;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t bytes_per_second = 0;

  friend bool operator==(const ProgressPayload&, const ProgressPayload&) = default;
};

// Called from several download threads at once; must not throw.
using ProgressCallback = std::function<void(ProgressPayload)>;

} // namespace tarnwick::install
