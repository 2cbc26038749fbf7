// The `parent` of settings.json is anyone's to edit: read as the launcher
// reads it and put through the install-folder rules against a real tree of
// folders, links, files and a pipe, the rules must end in a verdict, and a
// folder they accept must hold no link, file or Steam folder on its way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "files/file_rules.hpp"
#include "store/preferences.hpp"

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

const fs::path& tree() {
  static const fs::path root = [] {
    char dir[] = "/tmp/fuzz-folders-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    const fs::path r(dir);
    fs::create_directories(r / "valid/sub");
    fs::create_directories(r / "Games/steamapps/common");
    fs::create_directory_symlink(r / "valid", r / "link");
    fs::create_symlink(r / "gone", r / "dangling");
    if (FILE* f = std::fopen((r / "file").c_str(), "w")) std::fclose(f);
    if (::mkfifo((r / "pipe").c_str(), 0600) != 0) std::abort();
    return r;
  }();
  return root;
}

bool lower_equals(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// What an accepted folder must satisfy, checked independently.
void check_accepted(const fs::path& folder) {
  if (!folder.is_absolute()) std::abort();
  fs::path walked = "/";
  for (const auto& part : folder.relative_path()) {
    const std::string name = part.native();
    if (name.empty() || name == ".") continue;
    if (name == "..") std::abort();
    if (lower_equals(name, "steamapps") || lower_equals(name, "steamlibrary")) std::abort();
    walked /= name;
    struct stat st {};
    if (::lstat(walked.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) std::abort();
  }
}

void judge(const fs::path& folder) {
  if (files::validate_install_folder(folder)) check_accepted(folder);
  (void)files::check_install_file(folder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto preferences = store::parse_preferences(text);
  if (preferences && preferences->parent) {
    judge(*preferences->parent);
    // The same text below the tree, so the walk meets real entries.
    judge(tree() / preferences->parent->relative_path());
  }
  // Raw bytes as a path below the tree, for inputs that are no settings.
  if (size < 512) judge(tree() / std::string(text));
  return 0;
}
