/*
 * Generates the files of a numbered demo release from fixed seeds and writes them to a folder.
 * demo_game_files() builds everything in memory, with the release number choosing the world seeds
 * and the version text. write_game_folder() then returns what it reads back from disk, so its
 * caller works with the bytes that were really stored.
 */
#include "dev/service/demo_game.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace tarnwick::dev {
namespace {

constexpr std::size_t mib = 1024 * 1024;
constexpr unsigned world_blocks = 5;

// Bytes that look like packed game data: a repeating record structure with
// noise, so Zstandard has something to do without making them tiny.
std::string data_block(std::uint64_t seed, std::size_t size) {
  // The C++ standard fixes this generator's output, so a seed gives the same bytes everywhere.
  std::mt19937_64 random(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = random();
    // Five noise bytes, then one letter three times: record 0 ends in "aaa", record 27 in "bbb".
    // The size check cuts the last record short.
    for (std::size_t b = 0; b < 8 && i + b < size; ++b)
      out[i + b] =
          b < 5 ? static_cast<char>((word >> (8 * b)) & 0xff) : static_cast<char>('a' + (i / 8) % 26);
  }
  return out;
}

} // namespace

// Releases count from 1; the subtraction is unsigned and would wrap at 0.
std::string demo_game_version(unsigned release) { return "1.0." + std::to_string(release - 1); }

std::map<std::string, std::string> demo_game_files(unsigned release, const GameFolderInputs& inputs) {
  std::map<std::string, std::string> files;
  files["Driftmarch.exe"] = inputs.signed_game;
  files["driftmarch-test.txt"] =
      "record=" + inputs.launch_record.string() + "\nexit=" + inputs.exit_marker.string() + "\n";

  // Release r >= 2 rewrote world block (r - 2) % 5; each block shows its
  // latest rewrite.
  std::string world;
  for (unsigned block = 0; block < world_blocks; ++block) {
    unsigned seed = 0;
    // For release 8, block 0 ends with seed 7 (r = 2, 7) and block 1 with seed 8 (r = 3, 8), so
    // only block 1 differs from release 7.
    for (unsigned r = 2; r <= release; ++r)
      if ((r - 2) % world_blocks == block) seed = r;
    // The factor 1000 keeps the seeds of different blocks apart for releases below 1000.
    world += data_block(1000 * (block + 1) + seed, mib);
  }
  files["Daten/welt.pak"] = std::move(world);
  files["Daten/klang.pak"] = data_block(7, 2 * mib + 123457);
  files["Daten/version.txt"] = "Driftmarch " + demo_game_version(release) + "\n";
  return files;
}

std::map<std::string, std::string> write_game_folder(const std::filesystem::path& folder,
                                                     const std::map<std::string, std::string>& files) {
  namespace fs = std::filesystem;
  // Without this, files left from an earlier run would be read back as part of the release.
  fs::remove_all(folder);
  for (const auto& [path, bytes] : files) {
    const fs::path file = folder / path;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
  }
  std::map<std::string, std::string> read;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    read[fs::relative(entry.path(), folder).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return read;
}

} // namespace tarnwick::dev
