/*
 * Creates files under random hidden names and recognises such names again later. Both create
 * functions draw a name, try to create the file and draw anew only when that name is taken. The
 * length and letters that temporary_name produces must stay in step with what
 * is_temporary_file_name accepts.
 */
#include <array>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/new_file.hpp"
#include "platform/open_folder.hpp"
#include "platform/random.hpp"

namespace tarnwick::platform {

namespace {

// A name that is already taken is tried again with new letters; after this
// many attempts something else is wrong with the folder.
constexpr int temporary_name_attempts = 32;

// The name grows from the 4 characters of ".tmp" to 10, so six letters are drawn, and the suffix
// follows. A byte of 63 gives index 1, 'b'; a byte of 250 is skipped. Should 16 bytes leave too
// few letters, the outer loop draws 16 more.
Result<std::string> temporary_name(std::string_view suffix) {
  static constexpr std::string_view alphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = ".tmp";
  while (name.size() < 10) {
    std::array<std::uint8_t, 16> bytes{};
    TRY(fill_random(bytes));
    for (std::uint8_t b : bytes) {
      // Only bytes below 248 (4 * 62) keep the letters evenly likely.
      if (b >= 4 * alphabet.size() || name.size() >= 10) continue;
      name.push_back(alphabet[b % alphabet.size()]);
    }
  }
  name += suffix;
  return name;
}

} // namespace

Result<NewFile> create_temporary_file(const std::filesystem::path& folder, std::string_view suffix,
                                      FileMode mode) {
  for (int attempt = 1;; ++attempt) {
    auto created = NewFile::create(folder / TRY(temporary_name(suffix)), mode);
    if (created) return created;
    // An error without a system code gives a null pointer here and ends the loop like any error
    // other than a taken name.
    const std::error_code* code = created.error().find_system();
    const bool taken = code != nullptr && *code == std::errc::file_exists;
    if (!taken || attempt == temporary_name_attempts) return fail(std::move(created).error());
  }
}

// The same retry loop, but the bare name goes to create_file of this folder instead of being
// joined to a path.
Result<NewFile> OpenFolder::create_temporary_file(std::string_view suffix, FileMode mode) const {
  for (int attempt = 1;; ++attempt) {
    auto created = create_file(TRY(temporary_name(suffix)), mode);
    if (created) return created;
    const std::error_code* code = created.error().find_system();
    const bool taken = code != nullptr && *code == std::errc::file_exists;
    if (!taken || attempt == temporary_name_attempts) return fail(std::move(created).error());
  }
}

bool is_temporary_file_name(std::string_view name, std::string_view suffix) {
  constexpr std::string_view prefix = ".tmp";
  constexpr std::size_t letters = 6;
  // The length is compared first, so prefix, letters and suffix cannot overlap and the substr
  // below stays in range. With suffix ".part" a match has 4 + 6 + 5 = 15 characters.
  if (name.size() != prefix.size() + letters + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return false;
  for (char c : name.substr(prefix.size(), letters))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

} // namespace tarnwick::platform
