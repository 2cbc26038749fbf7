#pragma once

// The demo game folder of each game release: the signed stand-in game, the
// file beside it that names where it records its start, and some MiB of
// data. Release n + 1 differs from release n in one block of the world data
// and in the small version file, so an update downloads only those blocks.

#include <filesystem>
#include <map>
#include <string>

namespace tarnwick::dev {

struct GameFolderInputs {
  std::string signed_game;             // Driftmarch.exe as released
  std::filesystem::path launch_record; // where the game writes its launch data
  std::filesystem::path exit_marker;   // the game ends once this file exists
};

// "1.0.0" for release 1, "1.0.1" for release 2, ...
std::string demo_game_version(unsigned release);

// Relative path ("/"-separated) -> bytes, the same for the same inputs.
std::map<std::string, std::string> demo_game_files(unsigned release, const GameFolderInputs& inputs);

// Writes the files into the folder (replacing what is there) and reads the
// folder back as the release's files.
std::map<std::string, std::string> write_game_folder(const std::filesystem::path& folder,
                                                     const std::map<std::string, std::string>& files);

} // namespace tarnwick::dev
