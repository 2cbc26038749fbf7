/*
 * Finds a process and its descendants in /proc, sums their memory and tells whether any still
 * runs. One scan by process_tree yields the pid list that the other two functions take. Processes
 * may end between reads, and a stat or memory file that is gone reads as 0. Take the list before
 * stopping the root: orphans get a new parent and can no longer be found from it.
 */
#include "shell/process_tree.hpp"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tarnwick::bench {

namespace {

// The parent of a process from /proc/<pid>/stat, whose second field (the
// program name in parentheses) may itself hold blanks and parentheses.
pid_t parent_of(const std::filesystem::path& stat_file) {
  std::ifstream in(stat_file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The last parenthesis ends the name: "12 (a) b) S 1" leaves " S 1", so the parent is 1.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 1));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// The value in kB of a "Name:   123 kB" line.
std::uint64_t field_kib(const std::filesystem::path& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  // The colon keeps "Pss" from matching "Pss_Anon:", and stoull stops at the blank before "kB".
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1));
  return 0;
}

} // namespace

std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    children.emplace(parent_of(entry.path() / "stat"), pid);
  }
  std::vector<pid_t> tree{root};
  // The list grows while it is walked, hence the index: push_back may invalidate iterators.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

TreeMemory tree_memory(const std::vector<pid_t>& pids) {
  TreeMemory memory;
  for (pid_t pid : pids) {
    const std::filesystem::path proc = std::filesystem::path("/proc") / std::to_string(pid);
    const std::uint64_t rss = field_kib(proc / "smaps_rollup", "Rss");
    // A process that has ended, or a zombie, has no resident memory to read and is not counted.
    if (rss == 0) continue;
    memory.rss_kib += rss;
    memory.pss_kib += field_kib(proc / "smaps_rollup", "Pss");
    memory.rss_hwm_kib += field_kib(proc / "status", "VmHWM");
    ++memory.processes;
  }
  return memory;
}

bool any_alive(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids)
    if (::kill(pid, 0) == 0) {
      // A zombie waits only for its parent to read its end.
      std::ifstream in(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The state letter stands two places after the parenthesis, as in "(sh) Z".
      const auto close = text.rfind(')');
      if (close == std::string::npos || text.size() < close + 3 || text[close + 2] != 'Z') return true;
    }
  return false;
}

} // namespace tarnwick::bench
