// A small program for the process tests.
//   test_child exit <n>       ends with status n
//   test_child sleep          sleeps a minute (to be waited for or ended)
//   test_child report <file>  writes its arguments, environment, working
//                             folder, open descriptors and standard input
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv, char** envp) {
  if (argc >= 3 && std::string(argv[1]) == "exit") return std::atoi(argv[2]);
  if (argc >= 2 && std::string(argv[1]) == "sleep") {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  if (argc < 3 || std::string(argv[1]) != "report") return 100;

  std::string out;
  for (int i = 0; i < argc; ++i) out += std::string("arg:") + argv[i] + "\n";
  std::vector<std::string> env;
  for (char** e = envp; *e != nullptr; ++e) env.emplace_back(*e);
  std::sort(env.begin(), env.end());
  for (const auto& e : env) out += "env:" + e + "\n";
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) out += std::string("cwd:") + cwd + "\n";
  if (DIR* dir = opendir("/proc/self/fd")) {
    std::vector<int> fds;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      int fd = std::atoi(entry->d_name);
      if (fd != dirfd(dir)) fds.push_back(fd);
    }
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    out += "fds:";
    for (int fd : fds) out += std::to_string(fd) + ",";
    out += "\n";
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  out += "stdin:" + input;

  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out;
  return file.flush() ? 0 : 101;
}
