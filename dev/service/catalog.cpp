/*
 * Keeps the published releases in step between memory and disk. The constructor rebuilds both maps
 * from the folder, publish() extends them, and next_sequence() counts on from the latest release
 * they hold. publish() writes the new blocks first, then the envelope, then the description. The
 * constructor relies on that order, because it finds releases by their descriptions alone.
 */
#include "dev/service/catalog.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "support/test_service.hpp"

namespace tarnwick::dev {
namespace fs = std::filesystem;
namespace {

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Renamed into place, so a crash never leaves half a release behind.
void write_bytes(const fs::path& file, const std::string& bytes) {
  const fs::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The flush brings a failed write to light before the rename, and the inner scope closes the
    // stream first.
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, file);
}

std::string base_name(const Publication& p) { return p.component + "-" + std::to_string(p.sequence); }

} // namespace

std::map<std::string, std::string> file_digests(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> digests;
  for (const auto& [path, bytes] : files) digests[path] = test::test_sha256_hex(bytes);
  return digests;
}

Catalog::Catalog(fs::path folder, test_support::KeyPair release_key, std::string channel)
    : folder_(std::move(folder)), release_key_(std::move(release_key)), channel_(std::move(channel)) {
  // Creating the subfolder creates folder_ too, so both scans below also work on a first run.
  fs::create_directories(folder_ / "blocks");
  // Block files are named by their bare hash; a leftover ".partial" file has an extension and is
  // passed over.
  for (const auto& entry : fs::directory_iterator(folder_ / "blocks"))
    if (entry.is_regular_file() && entry.path().extension().empty())
      blocks_[entry.path().filename().string()] = read_bytes(entry.path());
  // The description is written last, so a release with one is complete.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    if (entry.path().extension() != ".json") continue;
    const auto info = nlohmann::json::parse(read_bytes(entry.path()));
    Publication p;
    p.component = info.at("component").get<std::string>();
    p.version = info.at("version").get<std::string>();
    p.sequence = info.at("sequence").get<std::uint64_t>();
    p.file_digests = info.at("files").get<std::map<std::string, std::string>>();
    p.blocks = info.at("blocks").get<std::size_t>();
    p.new_blocks = info.at("newBlocks").get<std::size_t>();
    // The name comes from the component and sequence in the description, so a missing envelope
    // makes the constructor throw.
    p.envelope = read_bytes(folder_ / (base_name(p) + ".envelope"));
    auto it = latest_.find(p.component);
    // Directory order is unspecified: game-10.json may come before game-9.json, so the sequences
    // decide.
    if (it == latest_.end() || it->second.sequence < p.sequence) latest_[p.component] = std::move(p);
  }
}

// The pointer leads into latest_. The next publish() of the same component assigns to that same
// entry, so a kept pointer then shows the newer release.
const Publication* Catalog::latest(const std::string& component) const {
  auto it = latest_.find(component);
  return it == latest_.end() ? nullptr : &it->second;
}

std::uint64_t Catalog::next_sequence(const std::string& component) const {
  const Publication* p = latest(component);
  return p ? p->sequence + 1 : 1;
}

// Channel and sequence in the recipe are overwritten, whatever the caller set.
const Publication& Catalog::publish(test_support::ReleaseRecipe recipe) {
  recipe.channel = channel_;
  recipe.sequence = next_sequence(recipe.component);
  const auto built = test_support::build_release(recipe, release_key_);

  Publication p;
  p.component = recipe.component;
  p.version = recipe.version;
  p.sequence = recipe.sequence;
  p.envelope = built.envelope;
  p.file_digests = file_digests(built.files);
  p.blocks = built.blocks.size();
  for (const auto& [hash, frame] : built.blocks) {
    if (blocks_.count(hash)) continue;
    write_bytes(folder_ / "blocks" / hash, frame);
    blocks_[hash] = frame;
    ++p.new_blocks;
  }
  write_bytes(folder_ / (base_name(p) + ".envelope"), p.envelope);
  const nlohmann::json info = {{"component", p.component}, {"version", p.version},
                               {"sequence", p.sequence},   {"files", p.file_digests},
                               {"blocks", p.blocks},       {"newBlocks", p.new_blocks}};
  write_bytes(folder_ / (base_name(p) + ".json"), info.dump(2) + "\n");
  // Reached only once all files are written; if a write throws, latest() still gives the former
  // release.
  return latest_[p.component] = std::move(p);
}

} // namespace tarnwick::dev
