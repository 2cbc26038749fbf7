/*
 * Checks a version folder against its manifest in two passes. The first hashes the listed files on
 * several threads, each through its own input and digest state, and turns exceptions into errors.
 * The second walks the folder on the calling thread and compares every entry with a set of allowed
 * paths built from the same manifest. The first pass finds missing or changed files, the second
 * finds extra ones, so verify_installation needs both.
 */
#include "install/verification.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "core/ascii.hpp"
#include "core/kept_objects.hpp"
#include "files/file_rules.hpp"
#include "install/ordered_work.hpp"

namespace tarnwick::install {

namespace {

// Large enough that system calls cost nothing beside hashing; one buffer per
// thread, kept.
constexpr std::size_t chunk_size = 256 * 1024;
// Files are hashed by up to this many threads; the error reported is still
// the first one in release order.
constexpr std::size_t verify_threads = 4;

// The end of the path counts as a last separator, so "bin/a.dll" gives {"bin", "a.dll"}. Empty
// parts are kept: "a//b" gives three.
std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Runs the cheap tests first: a wrong length is reported without reading the content, and the
// publisher is asked only about a file whose bytes already match the release.
Status verify_one(const std::filesystem::path& folder, const release::ReleaseFile& file,
                  const config::PublisherCheck& publisher) {
  const std::filesystem::path path = release_file_path(folder, file.path);
  TRY(files::check_install_file(path));
  platform::InputFile input = TRY(platform::InputFile::open(path));
  if (TRY(input.length()) != file.size) return fail("Eine Datei hat sich geändert. Bitte reparieren.");
  release::Sha256 state;
  // One byte more than listed shows a file that grew after the length test.
  const std::uint64_t fed = TRY(hash_file_chunks(limited_reader(input, file.size + 1), state));
  // For a listed size of 10 the reader yields up to 11 bytes, so a grown file gives 11 != 10 and a
  // shortened one fewer than 10.
  if (fed != file.size || state.finish_hex() != file.sha256)
    return fail("Eine Datei ist beschädigt. Bitte die Installation reparieren.");
  if (is_program_file(file.path)) TRY(publisher(path));
  return {};
}

// A check that ends abnormally on a worker thread must not end the process;
// the player gets the sentence of an interrupted operation, the exception's
// own text stays below it for diagnostics.
Status guarded_verify_one(const std::filesystem::path& folder, const release::ReleaseFile& file,
                          const config::PublisherCheck& publisher) {
  try {
    return verify_one(folder, file, publisher);
  } catch (const std::exception& e) {
    return fail(Error::msg(e.what()).context(std::string(verification_interrupted_sentence)));
  } catch (...) {
    return fail(std::string(verification_interrupted_sentence));
  }
}

} // namespace

std::filesystem::path release_file_path(const std::filesystem::path& folder, std::string_view release_path) {
  std::filesystem::path path = folder;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= release_path.size(); ++i) {
    if (i == release_path.size() || release_path[i] == '/') {
      path /= std::string(release_path.substr(start, i - start));
      start = i + 1;
    }
  }
  return path;
}

// Only the part after the last dot counts: "bin/Game.EXE" is a program file, "a.dll.txt" is not.
// Without the npos test, dot + 1 would wrap to 0 and a file named just "exe" would match.
bool is_program_file(std::string_view release_path) {
  const std::size_t dot = release_path.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = release_path.substr(dot + 1);
  return ascii_iequals(extension, "exe") || ascii_iequals(extension, "dll");
}

Result<std::uint64_t> hash_file_chunks(const ChunkReader& reader, release::Sha256& state) {
  static KeptObjects<std::unique_ptr<char[]>> kept;
  auto storage = kept.take();
  // Allocated only when the object taken has no buffer yet, and left unfilled because only the *n
  // bytes just read are hashed.
  if (!*storage) *storage = std::make_unique_for_overwrite<char[]>(chunk_size);
  const std::span<char> buffer(storage->get(), chunk_size);
  std::uint64_t total = 0;
  for (;;) {
    auto n = reader(buffer);
    if (!n) {
      const std::error_code* code = n.error().find_system();
      // An interrupted read delivered nothing, so neither the state nor the total has changed and
      // the read can simply be repeated.
      if (code && *code == std::errc::interrupted) continue;
      return fail(std::move(n).error());
    }
    if (*n == 0) return total;
    state.update(std::string_view(buffer.data(), *n));
    total += *n;
  }
}

Status verify_release_files(const std::filesystem::path& folder, const release::Manifest& manifest,
                            const config::PublisherCheck& publisher) {
  const auto& files = manifest.files;
  // The index is the file's place in the manifest, so the lowest failed index is the first failure
  // in release order.
  return run_in_release_order(files.size(), verify_threads,
                              [&](std::size_t i) { return guarded_verify_one(folder, files[i], publisher); });
}

AllowedSet allowed_set(const release::Manifest& manifest) {
  AllowedSet allowed;
  for (const auto& file : manifest.files) {
    std::vector<std::string> parts = split_components(file.path);
    // Adds the file, then each parent folder: "bin/data/a.pak" enters {bin, data, a.pak}, {bin,
    // data} and {bin}. The loop ends before the empty path, and the set absorbs folders shared by
    // several files.
    while (!parts.empty()) {
      allowed.insert(parts);
      parts.pop_back();
    }
  }
  return allowed;
}

Status scan_foreign_files(const std::filesystem::path& root, const std::filesystem::path& listed,
                          const AllowedSet& allowed) {
  TRY(files::validate_install_folder(listed));
  std::vector<std::string> prefix;
  // At the top level the relative path is ".", which is skipped so that the prefix stays empty; in
  // a sub-folder the prefix holds the folder names below root.
  for (const auto& part : listed.lexically_relative(root))
    if (part != ".") prefix.push_back(part.string());

  std::error_code ec;
  std::filesystem::directory_iterator it(listed, ec);
  if (ec) return fail(Error::system(ec, listed.string()));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(Error::system(ec, listed.string()));
    const std::filesystem::directory_entry& entry = *it;
    std::vector<std::string> relative = prefix;
    relative.push_back(entry.path().filename().string());
    // Tested before descending, so a folder that is not allowed is refused by its name without
    // being listed.
    if (!allowed.contains(relative))
      return fail("Fremde Datei im Spielordner. Bitte die Installation reparieren.");
    // Reads the entry itself, not a link's target, so the scan does not descend through a symbolic
    // link to a folder.
    const auto status = entry.symlink_status(ec);
    if (ec) return fail(Error::system(ec, entry.path().string()));
    if (std::filesystem::is_directory(status)) TRY(scan_foreign_files(root, entry.path(), allowed));
  }
  // A failed increment turns the iterator into the end iterator and leaves the loop like a
  // complete listing; only ec tells the two apart.
  if (ec) return fail(Error::system(ec, listed.string()));
  return {};
}

Status verify_installation(const std::filesystem::path& folder, const release::Manifest& manifest,
                           const config::PublisherCheck& publisher) {
  TRY(verify_release_files(folder, manifest, publisher));
  return scan_foreign_files(folder, folder, allowed_set(manifest));
}

} // namespace tarnwick::install
