#pragma once

// Side-by-side timing of a subject and its baseline, and the closing ratio
// lines every benchmark program prints:
//
//   ratio NAME VALUE goal OP VALUE met|missed
//
// VALUE is the median over the rounds of the per-round ratio: subject time
// over baseline time for a "<=" goal, baseline over subject for ">=".
// The machine may be shared, so subject and baseline alternate which goes
// first, every run starts after a sync (no write-back of an earlier run lands
// on the next one), and min and median are both reported.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::bench {

struct Rounds {
  std::vector<double> seconds;

  double min() const { return seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end()); }
  double median() const {
    if (seconds.empty()) return 0;
    std::vector<double> s = seconds;
    std::sort(s.begin(), s.end());
    const std::size_t n = s.size();
    return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }
};

// Flushes dirty pages of every file system before a timed run.
inline void sync_disks() {
  if (std::system("sync") != 0) std::fprintf(stderr, "sync failed\n");
}

inline double time_run(const std::function<void()>& work, bool sync_first = true) {
  if (sync_first) sync_disks();
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Comparison {
  Rounds subject, baseline;
};

// `rounds` runs of each, alternating which of the two goes first.
inline Comparison alternate(int rounds, const std::function<void()>& subject,
                            const std::function<void()>& baseline, bool sync_first = true) {
  Comparison c;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      c.subject.seconds.push_back(time_run(subject, sync_first));
      c.baseline.seconds.push_back(time_run(baseline, sync_first));
    } else {
      c.baseline.seconds.push_back(time_run(baseline, sync_first));
      c.subject.seconds.push_back(time_run(subject, sync_first));
    }
  }
  return c;
}

enum class Goal { at_most, at_least };

struct RatioLine {
  std::string name;
  Goal goal;
  double goal_value;
  Rounds ratios; // one per round, already oriented for the goal

  double value() const { return ratios.median(); }
  bool met() const { return goal == Goal::at_most ? value() <= goal_value : value() >= goal_value; }
};

inline RatioLine ratio_of(std::string name, Goal goal, double goal_value, const Comparison& c) {
  RatioLine line{std::move(name), goal, goal_value, {}};
  const std::size_t n = std::min(c.subject.seconds.size(), c.baseline.seconds.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double s = c.subject.seconds[i], b = c.baseline.seconds[i];
    line.ratios.seconds.push_back(goal == Goal::at_most ? s / b : b / s);
  }
  return line;
}

inline void print_times(const char* what, const Rounds& r, double mib = 0) {
  std::printf("  %-48s min %9.2f ms  median %9.2f ms", what, r.min() * 1000, r.median() * 1000);
  if (mib > 0) std::printf("  %8.0f MiB/s (median)", mib / r.median());
  std::printf("\n");
}

// The summary of one ratio over the rounds, then (by print_ratio_lines) the
// closing line in the fixed form.
inline void print_ratio_summary(const RatioLine& line) {
  std::printf("%s: ratio min %.3g, median %.3g over %zu rounds (goal %s %g)\n", line.name.c_str(),
              line.ratios.min(), line.ratios.median(), line.ratios.seconds.size(),
              line.goal == Goal::at_most ? "<=" : ">=", line.goal_value);
}

inline void print_ratio_lines(const std::vector<RatioLine>& lines) {
  for (const auto& line : lines) print_ratio_summary(line);
  for (const auto& line : lines)
    std::printf("ratio %s %.3g goal %s %g %s\n", line.name.c_str(), line.value(),
                line.goal == Goal::at_most ? "<=" : ">=", line.goal_value, line.met() ? "met" : "missed");
  std::fflush(stdout);
}

} // namespace tarnwick::bench
