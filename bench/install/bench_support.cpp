/*
 * Builds the files that install benchmarks work on and takes their measurements. One part writes
 * pseudo-random files together with a manifest whose hashes and block lists match the bytes
 * written; another reads such a tree back and hashes it as a plain baseline. The rest makes a
 * unique run folder, reads memory figures from the Linux process status and measures elapsed time.
 * The functions share no state, but the hashing pass needs its files on disk first.
 */
#include "install/bench_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>

#include <openssl/evp.h>

#include "release/digest.hpp"

namespace tarnwick::bench {

namespace {

std::string hex(const unsigned char* digest, unsigned int length) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(digits[digest[i] >> 4]);
    text.push_back(digits[digest[i] & 15]);
  }
  return text;
}

} // namespace

InstalledTree make_installed_tree(const std::filesystem::path& folder, std::size_t count,
                                  std::size_t file_size, std::size_t block_size) {
  InstalledTree tree;
  tree.folder = folder;
  release::Manifest& m = tree.manifest;
  m.component = "game";
  m.channel = "alpha";
  m.platform = "windows-x64";
  m.version = "1.0.0";
  m.sequence = 1;
  m.build = 1;
  m.min_launcher = "0.0.1";
  m.min_build = 1;
  m.expires_at = std::uint64_t{1} << 52;
  // The fixed seed gives the same bytes, and so the same hashes, in every run.
  std::mt19937_64 random(7);
  std::string content(file_size, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    // Only whole 8-byte words are filled: with a file_size of 20, bytes 16 to 19 stay zero.
    for (std::size_t at = 0; at + 8 <= file_size; at += 8) {
      const std::uint64_t v = random();
      std::memcpy(content.data() + at, &v, 8);
    }
    release::ReleaseFile file;
    file.path = i == 0 ? "Driftmarch.exe" : "data/pack" + std::to_string(i) + ".pak";
    file.size = file_size;
    file.sha256 = release::sha256_hex(content);
    // substr stops at the end of the content, so 40 KiB in 32 KiB blocks gives pieces of 32 and 8
    // KiB. block_size must be above zero for the loop to advance.
    for (std::size_t at = 0; at < file_size; at += block_size) {
      const std::string_view piece = std::string_view(content).substr(at, block_size);
      file.blocks.push_back(release::Block{release::sha256_hex(piece), piece.size(), piece.size() + 64});
    }
    const auto path = folder / file.path;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    m.files.push_back(std::move(file));
  }
  return tree;
}

// Digests come back in manifest order and are not compared with the manifest here.
std::vector<std::string> sha256_pass(const std::filesystem::path& folder, const release::Manifest& manifest) {
  std::vector<std::string> digests;
  std::vector<char> buffer(1 << 20);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  for (const auto& file : manifest.files) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> in(std::fopen((folder / file.path).c_str(), "rb"),
                                                          std::fclose);
    if (!in) throw std::runtime_error("cannot open " + file.path);
    // Without stdio's own buffer the reads can go straight into the 1 MiB buffer; this has to be
    // set before the first read.
    std::setvbuf(in.get(), nullptr, _IONBF, 0);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0)
      EVP_DigestUpdate(ctx.get(), buffer.data(), n);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    digests.push_back(hex(digest, length));
  }
  return digests;
}

namespace {
// The wanted key includes its colon, as in "VmRSS:". A value of 2048 kB gives 2048 * 1024 =
// 2097152; a missing key or a file that cannot be opened gives 0.
std::uint64_t status_value(std::string_view wanted) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == wanted) {
      std::uint64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
    std::string rest;
    // Drops the rest of the line so that the next read begins at a key.
    std::getline(status, rest);
  }
  return 0;
}
} // namespace

std::filesystem::path make_run_folder(std::string_view benchmark) {
  // Canonical, so that the installation's folder rules see no link in it.
  const std::string pattern = (std::filesystem::canonical(std::filesystem::temp_directory_path()) /
                               ("tarnwick-" + std::string(benchmark) + "-XXXXXX"))
                                  .string();
  // mkdtemp replaces the X characters in place, so it needs a writable copy that ends in a null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a folder from " + pattern);
  return std::filesystem::path(name.data());
}

std::uint64_t peak_resident_bytes() { return status_value("VmHWM:"); }
std::uint64_t resident_bytes() { return status_value("VmRSS:"); }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace tarnwick::bench
