#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick::test {

// A fresh folder of its own under the system's temporary folder, removed
// with everything in it when the object goes. Its path holds no link, so the
// launcher's folder rules accept it.
class TempFolder {
public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
  std::filesystem::path path_;
};

// Writes a file directly (creating missing folders), for fixtures.
void write_file(const std::filesystem::path& file, std::string_view bytes);
std::string read_file(const std::filesystem::path& file);

} // namespace tarnwick::test
