#include "files/file_rules.hpp"

#include <array>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/ascii.hpp"
#include "platform/file_system.hpp"
#include "platform/input_file.hpp"
#include "platform/path_text.hpp"

namespace tarnwick::files {

namespace fs = std::filesystem;

namespace {

constexpr const char* not_absolute = "Bitte einen absoluten Installationspfad wählen.";
constexpr const char* not_local = "Bitte ein lokales Windows-Laufwerk verwenden.";
constexpr const char* in_steam_library = "Bitte einen Ort außerhalb der Steam-Bibliothek wählen.";
constexpr const char* no_access = "Auf den Installationsordner kann nicht zugegriffen werden.";
constexpr const char* link_or_file =
    "Der Pfad enthält eine Verknüpfung oder eine Datei. Bitte einen anderen Ordner wählen.";
constexpr const char* no_folder = "Dateipfad ohne Verzeichnis.";
constexpr const char* file_missing = "Eine Datei der Installation fehlt.";
constexpr const char* bad_link = "Ungültige Verknüpfung in der Installation.";
constexpr const char* too_large = "Die Datei überschreitet die zulässige Größe.";
constexpr const char* not_activated = "Datei konnte nicht aktiviert werden. Bitte freien Speicher prüfen.";

using Name = fs::path::string_type;

// A path as its root and names, without empty and "." elements, so that a
// trailing separator can never make a system call follow a final link.
struct Parts {
  bool absolute = false;
  // Whether the root is a local drive's (Windows: C:\ or \\?\C:\, not a
  // share or a device); every absolute root elsewhere.
  bool drive = true;
  Name root;
  std::vector<Name> names;

  fs::path prefix(std::size_t count) const {
    fs::path out(root);
    for (std::size_t i = 0; i < count; ++i) out /= names[i];
    return out;
  }
  fs::path whole() const { return prefix(names.size()); }
};

#if defined(_WIN32)
// The Windows forms: C:\..., \\?\C:\... (verbatim: only '\' separates
// and nothing is normalised), \\server\share\..., \\?\UNC\... and
// devices (\\.\...). C:Games and \Games are relative to a current folder.
Parts split(const fs::path& path) {
  const std::wstring_view text = path.native();
  auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  auto drive_letter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
  Parts parts;
  std::wstring_view rest;
  bool verbatim = false;
  if (text.starts_with(L"\\\\?\\")) {
    verbatim = true;
    parts.absolute = true;
    rest = text.substr(4);
    if (rest.size() >= 2 && drive_letter(rest[0]) && rest[1] == L':' &&
        (rest.size() == 2 || rest[2] == L'\\')) {
      parts.root = Name(text.substr(0, 6)) + L'\\';
      rest.remove_prefix(std::min<std::size_t>(rest.size(), 3));
    } else {
      parts.drive = false;
    }
  } else if (text.size() >= 2 && separator(text[0]) && separator(text[1])) {
    parts.absolute = true;
    parts.drive = false;
  } else if (text.size() >= 3 && drive_letter(text[0]) && text[1] == L':' && separator(text[2])) {
    parts.absolute = true;
    parts.root = Name(text.substr(0, 2)) + L'\\';
    rest = text.substr(3);
  } else {
    // Relative: its names still count, so that a file's missing folder is
    // told apart from a relative one.
    rest = text;
  }
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !(verbatim ? rest[end] == L'\\' : separator(rest[end]))) ++end;
    const std::wstring_view name = rest.substr(0, end);
    if (!name.empty() && (verbatim || name != L".")) parts.names.emplace_back(name);
    rest.remove_prefix(std::min(rest.size(), end + 1));
  }
  return parts;
}
#else
Parts split(const fs::path& path) {
  Parts parts;
  parts.absolute = path.has_root_directory();
  if (parts.absolute) parts.root.assign(1, '/');
  for (const auto& element : path.relative_path()) {
    const Name& name = element.native();
    if (name.empty() || name == ".") continue;
    parts.names.push_back(name);
  }
  return parts;
}
#endif

// Only A-Z fold to a-z; `lower` is ASCII lower case.
bool equals_ascii_nocase(const Name& a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != static_cast<Name::value_type>(static_cast<unsigned char>(lower[i])))
      return false;
  return true;
}

bool is_steam_library_name(const Name& name) {
  return equals_ascii_nocase(name, "steamapps") || equals_ascii_nocase(name, "steamlibrary");
}

// A path as message text; a name without a UTF-8 form does not hide the
// error it belongs to.
std::string shown(const fs::path& path) {
  auto text = platform::path_to_utf8(path);
  return text ? std::move(*text) : std::string("(path without a UTF-8 form)");
}

Status validate_parts(const Parts& parts) {
  if (!parts.absolute) return fail(not_absolute);
  for (const auto& name : parts.names)
    if (name == fs::path::string_type(2, '.')) return fail(not_absolute);
  if (!parts.drive) return fail(not_local);

  for (std::size_t count = parts.names.size() + 1; count-- > 0;) {
    if (count > 0 && is_steam_library_name(parts.names[count - 1])) return fail(in_steam_library);
    fs::path entry = parts.prefix(count);
    auto type = TRY_CONTEXT(no_access, platform::entry_kind(entry));
    if (type == platform::EntryKind::missing || type == platform::EntryKind::directory) continue;
    return fail(link_or_file);
  }
  // The file system is judged only after the walk: asking it follows links,
  // and a link on the way is reported as a link wherever it leads. A file
  // system that cannot be asked is an access failure.
  auto kind = platform::file_system_kind(parts.whole());
  if (!kind) return fail(std::move(kind).error().context(no_access));
  if (*kind != platform::FileSystemKind::local) return fail(not_local);
  return {};
}

// The parent of a file path, or the "no folder" error for a root or an
// empty path. A relative name's parent is the empty (relative) path, which
// the folder rules then refuse.
Result<Parts> parent_of(const Parts& file) {
  if (file.names.empty()) return fail(no_folder);
  Parts parent = file;
  parent.names.pop_back();
  return parent;
}

} // namespace

Status validate_install_folder(const fs::path& folder) { return validate_parts(split(folder)); }

Status check_install_file(const fs::path& file) {
  Parts parts = split(file);
  Parts parent = TRY(parent_of(parts));
  TRY(validate_parts(parent));
  fs::path whole = parts.whole();
  auto type = TRY_CONTEXT(file_missing, platform::entry_kind(whole));
  switch (type) {
  case platform::EntryKind::file: return {};
  case platform::EntryKind::missing:
    return fail(Error::system(std::make_error_code(std::errc::no_such_file_or_directory), shown(whole))
                    .context(file_missing));
  // A device, pipe or socket is no plain file either; reading a pipe would
  // never end.
  case platform::EntryKind::directory:
  case platform::EntryKind::link:
  case platform::EntryKind::other: return fail(bad_link);
  }
  return fail(bad_link);
}

Result<std::string> read_file_limited(const fs::path& file, std::uint64_t max_bytes) {
  TRY(check_install_file(file));
  std::uint64_t want = max_bytes == UINT64_MAX ? max_bytes : max_bytes + 1;
  std::string bytes = TRY(platform::read_file_head(split(file).whole(), want));
  if (bytes.size() > max_bytes) return fail(too_large);
  return bytes;
}

Status write_file_atomically(const fs::path& file, std::string_view bytes, platform::FileMode mode,
                             FolderFlush folder_flush) {
  Parts parts = split(file);
  Parts parent_parts = TRY(parent_of(parts));
  TRY(validate_parts(parent_parts));
  const fs::path parent = parent_parts.whole();
  const fs::path target = parts.whole();

  std::optional<platform::NewFile> temp = TRY(platform::create_temporary_file(parent, {}, mode));

  const fs::path temp_path = temp->path();
  auto discard = [&](Error e) -> Status {
    temp.reset();
    (void)platform::remove_file(temp_path);
    return fail(std::move(e));
  };
  if (auto s = temp->write_all(bytes); !s) return discard(std::move(s).error());
  if (auto s = temp->sync(); !s) return discard(std::move(s).error());
  if (auto s = temp->close(); !s) return discard(std::move(s).error());
  if (auto s = platform::replace_file(temp_path, target); !s)
    return discard(std::move(s).error().context(not_activated));
  // The rename is only durable once the folder's entries are on the disk.
  if (folder_flush == FolderFlush::skip) return {};
  return platform::sync_folder(parent);
}

Status write_file_atomically(const platform::OpenFolder& folder, std::string_view name,
                             std::string_view bytes, platform::FileMode mode) {
  std::optional<platform::NewFile> temp = TRY(folder.create_temporary_file({}, mode));
  const std::string temp_name = temp->path().filename().string();
  auto discard = [&](Error e) -> Status {
    temp.reset();
    (void)folder.remove_file(temp_name);
    return fail(std::move(e));
  };
  if (auto s = temp->write_all(bytes); !s) return discard(std::move(s).error());
  if (auto s = temp->sync(); !s) return discard(std::move(s).error());
  if (auto s = temp->close(); !s) return discard(std::move(s).error());
  if (auto s = folder.rename(temp_name, name); !s)
    return discard(std::move(s).error().context(not_activated));
  return folder.sync();
}

Result<StagedFile> stage_file_atomically(const fs::path& file, std::string_view bytes,
                                         platform::FileMode mode) {
  Parts parts = split(file);
  Parts parent_parts = TRY(parent_of(parts));
  TRY(validate_parts(parent_parts));
  platform::NewFile temp = TRY(platform::create_temporary_file(parent_parts.whole(), {}, mode));
  StagedFile staged(std::move(temp), parts.whole());
  TRY(staged.temp_->write_all(bytes));
  staged.temp_->start_sync();
  return staged;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : temp_(std::exchange(other.temp_, std::nullopt)), target_(std::move(other.target_)) {}

StagedFile::~StagedFile() {
  if (!temp_) return;
  const fs::path temp_path = temp_->path();
  temp_.reset();
  (void)platform::remove_file(temp_path);
}

bool StagedFile::flushed() { return !temp_ || temp_->started_sync_finished(); }

Status StagedFile::commit() && {
  StagedFile self(std::move(*this));
  platform::NewFile& temp = *self.temp_;
  TRY(temp.sync());
  TRY(temp.close());
  TRY_CONTEXT(not_activated, platform::replace_file(temp.path(), self.target_));
  self.temp_.reset(); // renamed: nothing left to remove
  return {};
}

Status remove_temporary_files(const fs::path& folder, std::string_view suffix) {
  TRY(validate_install_folder(folder));
  if (TRY(platform::entry_kind(folder)) == platform::EntryKind::missing) return {};
  for (const std::string& name : TRY(platform::list_folder(folder))) {
    if (!platform::is_temporary_file_name(name, suffix)) continue;
    // A folder or link under such a name is not ours.
    const fs::path entry = folder / TRY(platform::path_from_utf8(name));
    if (TRY(platform::entry_kind(entry)) != platform::EntryKind::file) continue;
    TRY(platform::remove_file(entry));
  }
  return {};
}

Status copy_file_content(const fs::path& source, platform::NewFile& target) {
  platform::InputFile input = TRY(platform::InputFile::open(source));
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const std::size_t got = TRY(input.read(buffer));
    if (got == 0) return {};
    TRY(target.write_all(std::string_view(buffer.data(), got)));
  }
}

Status copy_to_new_file(const fs::path& source, const fs::path& target, platform::FileMode mode) {
  platform::NewFile output = TRY(platform::NewFile::create(target, mode));
  auto copied = [&]() -> Status {
    TRY(copy_file_content(source, output));
    return output.close();
  }();
  if (!copied) {
    (void)output.close();
    (void)platform::remove_file(target);
  }
  return copied;
}

Status remove_file_if_present(const fs::path& file) {
  auto removed = platform::remove_file(file);
  if (removed) return {};
  const std::error_code* code = removed.error().find_system();
  if (code && *code == std::errc::no_such_file_or_directory) return {};
  return removed;
}

} // namespace tarnwick::files
