#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "config/publisher.hpp"

using namespace tarnwick;

// The appended signature of a program file is outside input: whatever its
// framing claims, the check must end with an error value and read nothing
// beyond the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file = [] {
    char dir[] = "/tmp/fuzz-signature-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    return std::filesystem::path(dir) / "TarnwickLauncher.exe";
  }();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  config::BuildConfig config;
  config.environment = "dev";
  config.channel = "internal";
  config.signer_pins = {std::string(64, 'a')};
  (void)config::verify_authenticode_publisher(file, config);
  return 0;
}
