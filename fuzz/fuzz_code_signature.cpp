#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "config/publisher.hpp"
#include "support/signing_authority.hpp"

using namespace tarnwick;

namespace {

struct World {
  test::SigningAuthority authority;
  std::filesystem::path file;
  config::BuildConfig config;

  World() {
    char dir[] = "/tmp/fuzz-signature-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    file = std::filesystem::path(dir) / "TarnwickLauncher.exe";
    authority.write_root_pem(std::filesystem::path(dir) / "root.pem");
    setenv("SSL_CERT_FILE", (std::filesystem::path(dir) / "root.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", dir, 1);
    config.environment = "dev";
    config.channel = "internal";
    // The test signer is pinned, so a signature that holds reaches every
    // check up to the accepted result.
    config.signer_pins = {std::string(64, 'a'), authority.code_signer().pin()};
  }
};

} // namespace

// The appended signature of a program file is outside input: whatever its
// framing claims, the check must end with an error value and read nothing
// beyond the file. The first byte chooses what the file holds: the bytes as
// they are; a copy signed by the pinned signer, which must pass; or such a
// copy with the rest of the input written over its signature block.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string bytes;
  bool must_pass = false;
  switch (data[0] % 3) {
  case 0: bytes = input; break;
  case 1:
    bytes = world.authority.signed_copy(input);
    must_pass = true;
    break;
  default: {
    // Content of a fixed length, then the fuzzer's bytes over the block at a
    // position the first of them names.
    static const std::string signed_fixed = world.authority.signed_copy("\x7f"
                                                                        "ELF content");
    bytes = signed_fixed;
    if (!input.empty()) {
      const std::size_t at = 12 + static_cast<unsigned char>(input[0]) * (bytes.size() - 12) / 256;
      bytes.replace(at, std::min(input.size() - 1, bytes.size() - at), input.substr(1));
    }
  }
  }
  {
    std::ofstream out(world.file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const Status verdict = config::verify_authenticode_publisher(world.file, world.config);
  if (must_pass && !verdict) std::abort();
  return 0;
}
