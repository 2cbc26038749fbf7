#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tarnwick {

// A semantic version (SemVer 2.0.0).
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release; // dot-separated identifiers after "-"
  std::vector<std::string> build;       // dot-separated identifiers after "+"

  bool is_plain() const { return pre_release.empty() && build.empty(); }
};

// Strict reading: no leading zeros in numbers or numeric pre-release
// identifiers, numbers up to 2^64-1, no white space, sign or prefix.
Result<SemVer> parse_semver(std::string_view text);

// SemVer precedence: major, minor, patch, then pre-release (a pre-release
// sorts before the plain version); build metadata is ignored.
std::strong_ordering semver_precedence(const SemVer& a, const SemVer& b);

// Precedence, then build metadata compared identifier by identifier like
// pre-release identifiers, so that the order is total.
std::strong_ordering semver_order(const SemVer& a, const SemVer& b);

std::string to_string(const SemVer& v);

} // namespace tarnwick
