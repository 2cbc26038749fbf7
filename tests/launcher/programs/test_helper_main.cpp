// A stand-in for the update helper: it records its arguments, working
// folder and language to helper-record.json in its working folder (the
// stage folder), writes "prepared" as the real helper does once its checks
// passed, and then waits for the launcher (its first argument) to end.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"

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
  std::uint32_t launcher_id = 0;
  const std::string_view id(argv[1]);
  if (std::from_chars(id.data(), id.data() + id.size(), launcher_id).ec != std::errc{}) return 0;
  const auto launcher = tarnwick::platform::open_process(launcher_id);
  if (launcher && *launcher) (void)tarnwick::platform::wait_for_exit(**launcher, std::chrono::minutes(2));
  return 0;
}
