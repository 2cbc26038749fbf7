// A stand-in for the update helper: it records its arguments, working
// folder and language to helper-record.json in its working folder (the
// stage folder), writes "prepared" as the real helper does once its checks
// passed, and then waits for the launcher (its first argument) to end.
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

bool write_renamed(const fs::path& file, const std::string& bytes) {
  const fs::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(partial, file, ec);
  return !ec;
}

} // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  if (ec) return 3;
  nlohmann::ordered_json out;
  out["arguments"] = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) out["arguments"].push_back(argv[i]);
  out["workingFolder"] = here.string();
  const char* language = std::getenv("TARNWICK_LANGUAGE");
  out["language"] = language ? language : "";
  if (!write_renamed(here / "helper-record.json", out.dump())) return 5;
  if (!write_renamed(here / "prepared", "ok")) return 5;

  // The launcher exits once it has seen "prepared".
  if (argc < 2) return 0;
#ifdef _WIN32
  HANDLE launcher = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(argv[1])));
  if (launcher != nullptr) {
    ::WaitForSingleObject(launcher, 2 * 60 * 1000);
    ::CloseHandle(launcher);
  }
#else
  const fs::path launcher = fs::path("/proc") / argv[1];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (fs::exists(launcher) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
#endif
  return 0;
}
