#pragma once

// A process and its descendants, read from /proc, and their memory.

#include <cstdint>
#include <vector>

#include <sys/types.h>

namespace tarnwick::bench {

// The process and every process below it (children, their children, ...).
std::vector<pid_t> process_tree(pid_t root);

struct TreeMemory {
  std::uint64_t rss_kib = 0;     // resident set, summed over the processes
  std::uint64_t pss_kib = 0;     // proportional set: shared pages split among their users
  std::uint64_t rss_hwm_kib = 0; // each process's own peak resident set, summed
  std::size_t processes = 0;
};

// From /proc/<pid>/smaps_rollup and /proc/<pid>/status of each process;
// processes that end meanwhile count for nothing.
TreeMemory tree_memory(const std::vector<pid_t>& pids);

bool any_alive(const std::vector<pid_t>& pids);

} // namespace tarnwick::bench
