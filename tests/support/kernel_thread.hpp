#pragma once

// A kernel thread's process id, for tests of ids that name a process with no
// program file: kthreadd (2) when it is visible, else the first kernel thread
// found. None inside a process namespace that shows no kernel thread.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace tarnwick::test {

inline bool is_kernel_thread(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces; the fields after it are
  // state, ppid, pgrp, session, tty, tpgid and then the flags.
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return false;
  std::istringstream fields(stat.substr(end + 1));
  std::string skip;
  for (int i = 0; i < 6; ++i) fields >> skip;
  unsigned long flags = 0;
  if (!(fields >> flags)) return false;
  constexpr unsigned long kernel_thread_flag = 0x00200000; // PF_KTHREAD
  return (flags & kernel_thread_flag) != 0;
}

inline std::optional<std::uint32_t> kernel_thread_id() {
  if (is_kernel_thread(2)) return 2;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<std::uint32_t>(std::stoul(name));
    if (is_kernel_thread(pid)) return pid;
  }
  return std::nullopt;
}

} // namespace tarnwick::test
