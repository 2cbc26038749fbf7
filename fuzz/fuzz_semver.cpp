// Versions come from signed start data and releases, but their order decides
// what may be installed: parsing must round-trip, and the order must be
// total and agree with a comparison written here from the rules alone.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/semver.hpp"

using namespace tarnwick;

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Numbers without leading zeros: the longer one is larger, else text order.
std::strong_ordering numeric(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::strong_ordering identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = all_digits(a[i]), nb = all_digits(b[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (na && nb)
      c = numeric(a[i], b[i]);
    else if (na != nb)
      c = na ? std::strong_ordering::less : std::strong_ordering::greater;
    else
      c = a[i].compare(b[i]) <=> 0;
    if (c != 0) return c;
  }
  return a.size() <=> b.size();
}

std::strong_ordering reference_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release sorts before the plain version.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  return identifiers(a.pre_release, b.pre_release);
}

std::strong_ordering reference_order(const SemVer& a, const SemVer& b) {
  if (auto c = reference_precedence(a, b); c != 0) return c;
  return identifiers(a.build, b.build);
}

std::strong_ordering reverse(std::strong_ordering o) { return 0 <=> o; }

} // namespace

// The input holds up to three version texts separated by newlines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<SemVer> versions;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = rest.find('\n');
    const std::string_view text = rest.substr(0, end);
    if (auto v = parse_semver(text)) {
      if (to_string(*v) != text) std::abort(); // strict reading keeps only canonical texts
      auto again = parse_semver(to_string(*v));
      if (!again || semver_order(*again, *v) != 0) std::abort();
      versions.push_back(std::move(*v));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  for (const SemVer& a : versions) {
    for (const SemVer& b : versions) {
      const auto order = semver_order(a, b);
      if (order != reference_order(a, b)) std::abort();
      if (semver_precedence(a, b) != reference_precedence(a, b)) std::abort();
      if (order != reverse(semver_order(b, a))) std::abort();
      if ((order == 0) != (to_string(a) == to_string(b))) std::abort();
      for (const SemVer& c : versions)
        if (order <= 0 && semver_order(b, c) <= 0 && semver_order(a, c) > 0) std::abort();
    }
  }
  return 0;
}
