#include "release/files.hpp"

#include <array>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii.hpp"
#include "release/digest.hpp"

namespace tarnwick::release {
namespace {

// A digest as four 64-bit words, so that the block map compares keys held in
// its nodes instead of following a pointer to each text.
using Digest = std::array<std::uint64_t, 4>;

constexpr std::array<std::uint8_t, 256> hex_values = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(0xff);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  return t;
}();

// False unless the text is 64 lower-case hexadecimal digits.
bool read_digest(std::string_view text, Digest& out) {
  if (text.size() != 64) return false;
  std::uint8_t bad = 0;
  for (std::size_t w = 0; w < 4; ++w) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      std::uint8_t v = hex_values[static_cast<unsigned char>(text[w * 16 + i])];
      bad |= v;
      word = word << 4 | (v & 0x0f);
    }
    out[w] = word;
  }
  return (bad & 0xf0) == 0;
}

// Digest -> sizes of its first occurrence. A large release has tens of
// thousands of blocks, and the lookups go to random places: so the table
// holds 8-byte slots (a tag of the digest and the entry's number), small
// enough to stay in the core's cache, and the entries themselves are
// written in order and read only when a tag matches.
class BlockSizes {
public:
  // An envelope of at most 8 MiB cannot list anywhere near 2^32 blocks, and
  // the caller has the blocks in memory, so entry numbers fit 32 bits.
  explicit BlockSizes(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    entries_.reserve(count);
  }

  // Records the sizes of a new digest; for a known one, whether they match.
  bool insert_or_matches(const Digest& digest, std::uint64_t size, std::uint64_t compressed) {
    const std::uint64_t h = mix(digest);
    const std::uint64_t tag = h >> 32;
    for (std::size_t i = static_cast<std::size_t>(h) & mask_;; i = (i + 1) & mask_) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) {
        entries_.push_back(Entry{digest, size, compressed});
        slots_[i] = tag << 32 | static_cast<std::uint32_t>(entries_.size());
        return true;
      }
      if (slot >> 32 != tag) continue;
      const Entry& e = entries_[static_cast<std::uint32_t>(slot) - 1];
      if (e.digest == digest) return e.size == size && e.compressed == compressed;
    }
  }

private:
  struct Entry {
    Digest digest;
    std::uint64_t size;
    std::uint64_t compressed;
  };
  static std::uint64_t mix(const Digest& d) {
    std::uint64_t h = d[0] ^ (d[1] * 0x9E3779B97F4A7C15u) ^ (d[2] >> 7) ^ d[3];
    h = (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9u;
    return h ^ (h >> 29);
  }
  std::vector<std::uint64_t> slots_; // 0: empty; else tag << 32 | entry number + 1
  std::vector<Entry> entries_;
  std::size_t mask_ = 0;
};

bool block_sizes_in_range(const Block& b) {
  return b.size >= 1 && b.size <= max_block_size && b.compressed_size >= 1 &&
         b.compressed_size <= max_compressed_block_size;
}

bool is_path_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
         c == '_' || c == '+' || c == '-' || c == '(' || c == ')';
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_reserved_device_name(std::string_view component) {
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string name;
  for (char c : stem) name += ascii_upper(c);
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
  return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) && name[3] >= '0' &&
         name[3] <= '9';
}

Status check_path_component(std::string_view c) {
  if (c.empty() || c.front() == '.' || c.front() == ' ' || c.back() == '.' || c.back() == ' ')
    return fail("unzulässiger Windows-Pfad");
  for (char b : c)
    if (!is_path_byte(b)) return fail("unzulässiger Windows-Pfad");
  if (is_reserved_device_name(c)) return fail("reservierter Windows-Gerätename");
  return {};
}

std::string fold_path(std::string_view path) { return ascii_lower(path); }

Status check_file_count(const Manifest& m) {
  if (m.component == "game") {
    if (m.files.empty() || m.files.size() > max_game_files) return fail("ungültige Anzahl Dateien");
  } else if (m.files.size() != 2) {
    return fail("unerwartete Dateien im Launcher-Paket");
  }
  return {};
}

Status check_required_files(const Manifest& m) {
  static constexpr std::array<std::string_view, 1> game{"Driftmarch.exe"};
  static constexpr std::array<std::string_view, 2> launcher{"TarnwickLauncher.exe", "TarnwickUpdate.exe"};
  std::span<const std::string_view> required = m.component == "game"
                                                   ? std::span<const std::string_view>(game)
                                                   : std::span<const std::string_view>(launcher);
  for (std::string_view name : required) {
    bool found = false;
    for (const ReleaseFile& f : m.files)
      if (f.path == name && f.size != 0) {
        found = true;
        break;
      }
    if (!found) return fail(std::string(name) + " fehlt oder ist leer");
  }
  return {};
}

} // namespace

Status check_sha256_text(std::string_view text) {
  Digest ignored;
  if (!read_digest(text, ignored)) return fail("ungültiger SHA-256-Hash");
  return {};
}

Status check_block(const Block& block) {
  TRY(check_sha256_text(block.hash));
  if (!block_sizes_in_range(block)) return fail("ungültige Blockgröße");
  return {};
}

Status check_release_path(std::string_view path) {
  if (path.empty() || path.size() > max_path_bytes) return fail("ungültige Pfadlänge");
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string_view component =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    TRY(check_path_component(component));
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

Status check_manifest_files(const Manifest& m) {
  TRY(check_file_count(m));
  TRY(check_required_files(m));

  std::set<std::string, std::less<>> folded_paths;
  // Block digest -> (size, compressed size) of its first occurrence.
  std::size_t block_count = 0;
  for (const ReleaseFile& file : m.files) block_count += file.blocks.size();
  BlockSizes block_sizes(block_count);
  std::uint64_t total = 0;
  for (const ReleaseFile& file : m.files) {
    TRY(check_release_path(file.path));
    if (!folded_paths.insert(fold_path(file.path)).second) return fail("mehrdeutiger Dateipfad");
    TRY(check_sha256_text(file.sha256));
    if (file.size > max_install_bytes - total) return fail("Installation zu groß");
    total += file.size;

    std::uint64_t block_total = 0;
    for (const Block& block : file.blocks) {
      // check_block, reading the digest for the map on the way.
      Digest digest;
      if (!read_digest(block.hash, digest)) return fail("ungültiger SHA-256-Hash");
      if (!block_sizes_in_range(block)) return fail("ungültige Blockgröße");
      if (!block_sizes.insert_or_matches(digest, block.size, block.compressed_size))
        return fail("widersprüchliche Größen für denselben Block");
      block_total += block.size; // at most 1 MiB per block: no overflow for any list that fits in memory
    }
    if (block_total != file.size) return fail("Dateigröße stimmt nicht mit Blockliste überein");

    if (file.blocks.size() == 1) {
      if (file.blocks.front().hash != file.sha256) return fail("Datei- und Blockhash widersprechen sich");
    } else if (file.blocks.empty()) {
      static const std::string empty_sha256 = sha256_hex({});
      if (file.sha256 != empty_sha256) return fail("falscher Hash für leere Datei");
    }
  }

  for (const std::string& path : folded_paths) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      if (folded_paths.contains(std::string_view(path).substr(0, slash)))
        return fail("Datei zugleich als Ordner verwendet");
  }
  return {};
}

} // namespace tarnwick::release
