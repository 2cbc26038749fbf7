// Start-up of the development launcher against the development service
// under Xvfb: the time from the process start to its window being mapped
// (the page's `ready` shows it), against the same for the smallest GTK 3 +
// WebKitGTK program that shows a blank page from a custom scheme. The two
// alternate which goes first in each round. Then the memory of each one's
// process tree (the program and its web processes) once its page has
// started: the launcher's after the start data and the news have been
// served to it.
//
//   startup_bench [rounds]       (default 10, after one warm-up round each)
//
// It runs inside a session bus and keyring of its own (scripts/run-with-
// keyring), so its launcher meets no other on the bus.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_world.hpp"
#include "ratio.hpp"
#include "shell/process_tree.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarnwick::e2e::Process;
using tarnwick::e2e::World;

// Watches the display for the first window a given process maps.
class MapWatch {
public:
  explicit MapWatch(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
    pid_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
  }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;
  ~MapWatch() { XCloseDisplay(display_); }

  // Drops what came before, so a round sees only its own windows.
  void forget() { XSync(display_, True); }

  // Waits for the map of a top-level window of the process; false after the
  // limit.
  bool wait_for_map(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify && owner(event.xmap.window) == pid) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
  }

private:
  pid_t owner(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display_, window, pid_atom_, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
      if (format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
      XFree(data);
    }
    return pid;
  }
  Display* display_;
  Atom pid_atom_ = None;
};

struct Round {
  double seconds = 0;
  tarnwick::bench::TreeMemory memory;
};

// Samples the tree a few times and keeps the largest sums.
tarnwick::bench::TreeMemory peak_memory(pid_t root) {
  tarnwick::bench::TreeMemory peak;
  for (int sample = 0; sample < 10; ++sample) {
    const auto now = tarnwick::bench::tree_memory(tarnwick::bench::process_tree(root));
    peak.rss_kib = std::max(peak.rss_kib, now.rss_kib);
    peak.pss_kib = std::max(peak.pss_kib, now.pss_kib);
    peak.rss_hwm_kib = std::max(peak.rss_hwm_kib, now.rss_hwm_kib);
    peak.processes = std::max(peak.processes, now.processes);
    std::this_thread::sleep_for(50ms);
  }
  return peak;
}

// Ends the process and waits until its whole tree has gone.
void end_tree(Process& process) {
  const auto tree = tarnwick::bench::process_tree(process.pid());
  process.stop();
  if (!tarnwick::e2e::wait_until([&] { return !tarnwick::bench::any_alive(tree); }, 20s)) {
    for (pid_t pid : tree) ::kill(pid, SIGKILL);
    tarnwick::e2e::wait_until([&] { return !tarnwick::bench::any_alive(tree); }, 10s);
  }
}

Round run_launcher(World& world, MapWatch& watch) {
  const std::size_t before = world.request_log().size();
  tarnwick::bench::sync_disks();
  watch.forget();
  const auto start = std::chrono::steady_clock::now();
  Process& launcher = world.start_launcher();
  if (!watch.wait_for_map(launcher.pid(), 120s)) throw std::runtime_error("the launcher showed no window");
  Round round{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), {}};
  // The page has started once the start data and the news have been served.
  auto served = [&](const char* path) {
    const auto log = world.request_log();
    return std::any_of(
        log.begin() + static_cast<std::ptrdiff_t>(std::min(before, log.size())), log.end(),
        [&](const auto& line) { return line.value("path", "") == path && line.value("status", 0) == 200; });
  };
  if (!tarnwick::e2e::wait_until([&] { return served("/v1/bootstrap") && served("/v1/news"); }, 60s))
    std::fprintf(stderr, "the launcher's page did not get its start data and news\n");
  round.memory = peak_memory(launcher.pid());
  end_tree(launcher);
  return round;
}

Round run_empty_window(World& world, MapWatch& watch, const std::vector<std::string>& environment) {
  tarnwick::bench::sync_disks();
  watch.forget();
  const auto start = std::chrono::steady_clock::now();
  Process window(TARNWICK_BENCH_EMPTY_WINDOW, {}, environment, world.root(),
                 world.root() / "empty-window.log");
  if (!watch.wait_for_map(window.pid(), 120s)) throw std::runtime_error("the empty window was not shown");
  Round round{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), {}};
  round.memory = peak_memory(window.pid());
  end_tree(window);
  return round;
}

double mib(std::uint64_t kib) { return static_cast<double>(kib) / 1024.0; }

double median_of(std::vector<double> values) {
  tarnwick::bench::Rounds r{std::move(values)};
  return r.median();
}

int run(int rounds) {
  World world("startup_bench");
  MapWatch watch(world.display());
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("HOME=", 0) != 0) environment.push_back(entry);
  }
  fs::create_directories(world.root() / "empty-home");
  environment.push_back("DISPLAY=" + world.display());
  environment.push_back("HOME=" + (world.root() / "empty-home").string());

  // The first start of each fills the caches and the launcher's data folder.
  run_launcher(world, watch);
  run_empty_window(world, watch, environment);

  tarnwick::bench::Comparison times;
  std::vector<Round> subject, baseline;
  for (int i = 0; i < rounds; ++i) {
    auto launcher_round = [&] { subject.push_back(run_launcher(world, watch)); };
    auto empty_round = [&] { baseline.push_back(run_empty_window(world, watch, environment)); };
    if (i % 2 == 0) {
      launcher_round();
      empty_round();
    } else {
      empty_round();
      launcher_round();
    }
  }
  for (std::size_t i = 0; i < subject.size(); ++i) {
    times.subject.seconds.push_back(subject[i].seconds);
    times.baseline.seconds.push_back(baseline[i].seconds);
  }
  std::printf("start-up to the mapped window, %d rounds after a warm-up round each:\n", rounds);
  tarnwick::bench::print_times("development launcher (page ready)", times.subject);
  tarnwick::bench::print_times("empty GTK 3 + WebKitGTK window (blank page)", times.baseline);

  auto figure = [](const std::vector<Round>& r, auto field) {
    std::vector<double> v;
    for (const auto& round : r) v.push_back(mib(field(round.memory)));
    return median_of(v);
  };
  const auto rss = [](const auto& m) { return m.rss_kib; };
  const auto pss = [](const auto& m) { return m.pss_kib; };
  const auto hwm = [](const auto& m) { return m.rss_hwm_kib; };
  std::size_t processes = 0;
  for (const auto& r : subject) processes = std::max(processes, r.memory.processes);
  std::printf("memory startup_window launcher rss_peak_mib %.0f pss_peak_mib %.0f rss_hwm_sum_mib %.0f "
              "processes %zu; empty_window rss_peak_mib %.0f pss_peak_mib %.0f (medians over the rounds)\n",
              figure(subject, rss), figure(subject, pss), figure(subject, hwm), processes,
              figure(baseline, rss), figure(baseline, pss));
  tarnwick::bench::print_ratio_lines(
      {tarnwick::bench::ratio_of("startup_window", tarnwick::bench::Goal::at_most, 1.3, times)});
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (auto status = tarnwick::e2e::enter_private_session(argc, argv)) return *status;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  try {
    return run(rounds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "startup_bench: %s\n", e.what());
    return 1;
  }
}
