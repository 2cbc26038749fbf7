// Appends the development build's program-file signature to a copy of a
// program: sign_program <signer.pem> <signer.key> <root.pem> <in> <out>.
// The copy is written beside the target and renamed into place, so a
// half-written program never carries the final name.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/signing_authority.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <signer.pem> <signer.key> <root.pem> <program> <signed copy>\n", argv[0]);
    return 64;
  }
  try {
    const auto signer = tarnwick::test::load_signer(argv[1], argv[2], argv[3]);
    std::ifstream in(argv[4], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[4]);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    const fs::path target = argv[5];
    const fs::path partial = target.string() + ".partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << content << tarnwick::test::program_signature(content, signer);
      if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
    }
    fs::permissions(partial, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    fs::rename(partial, target);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sign_program: %s\n", e.what());
    return 1;
  }
  return 0;
}
