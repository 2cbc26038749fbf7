#include "core/semver.hpp"

#include <fmt/format.h>

namespace tarnwick {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return !s.empty();
}

Result<std::uint64_t> parse_number(std::string_view s, const char* what) {
  if (s.empty()) return fail(fmt::format("{} fehlt", what));
  if (!all_digits(s)) return fail(fmt::format("{} ist keine Zahl", what));
  if (s.size() > 1 && s[0] == '0') return fail(fmt::format("{} mit führender Null", what));
  std::uint64_t v = 0;
  for (char c : s) {
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return fail(fmt::format("{} zu groß", what));
    v = v * 10 + d;
  }
  return v;
}

Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_rule, const char* what) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return fail(fmt::format("leere Kennung im {}", what));
    for (char c : id)
      if (!is_ident_char(c)) return fail(fmt::format("unzulässiges Zeichen im {}", what));
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
      return fail(fmt::format("führende Null im {}", what));
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    bool an = all_digits(a[i]), bn = all_digits(b[i]);
    if (an && bn) {
      // No leading zeros, so a longer number is larger.
      if (a[i].size() != b[i].size()) return a[i].size() <=> b[i].size();
      if (auto c = a[i].compare(b[i]); c != 0) return c <=> 0;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]); c != 0) {
      return c <=> 0;
    }
  }
  return a.size() <=> b.size();
}

} // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  std::size_t plus = text.find('+');
  std::string_view build_part, pre_part;
  bool has_build = false, has_pre = false;
  if (plus != std::string_view::npos) {
    build_part = text.substr(plus + 1);
    core = text.substr(0, plus);
    has_build = true;
  }
  std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    pre_part = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  std::size_t d1 = core.find('.');
  if (d1 == std::string_view::npos) return fail("Version ohne Neben- und Patchnummer");
  std::size_t d2 = core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return fail("Version ohne Patchnummer");
  if (core.find('.', d2 + 1) != std::string_view::npos) return fail("Version mit zu vielen Teilen");
  v.major = TRY(parse_number(core.substr(0, d1), "Hauptnummer"));
  v.minor = TRY(parse_number(core.substr(d1 + 1, d2 - d1 - 1), "Nebennummer"));
  v.patch = TRY(parse_number(core.substr(d2 + 1), "Patchnummer"));
  if (has_pre) v.pre_release = TRY(parse_identifiers(pre_part, true, "Vorabteil"));
  if (has_build) v.build = TRY(parse_identifiers(build_part, false, "Buildteil"));
  return v;
}

std::strong_ordering semver_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  return compare_identifiers(a.pre_release, b.pre_release);
}

std::strong_ordering semver_order(const SemVer& a, const SemVer& b) {
  if (auto c = semver_precedence(a, b); c != 0) return c;
  return compare_identifiers(a.build, b.build);
}

std::string to_string(const SemVer& v) {
  std::string s = fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
  auto join = [&](char lead, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    s += lead;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i) s += '.';
      s += ids[i];
    }
  };
  join('-', v.pre_release);
  join('+', v.build);
  return s;
}

} // namespace tarnwick
