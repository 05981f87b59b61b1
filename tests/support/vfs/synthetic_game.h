// A synthetic game folder: our own test and demo content in the layout of an
// extracted game folder (chunk1.psarc holding the core fpk packages, and
// texture.qar). It holds none of the console game's content. Later areas add
// their own files (stages, models, textures, scripts) to SyntheticGame before
// it is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/vfs/archive_writers.h"

namespace hv::test {

struct SyntheticGame {
  struct File {
    std::string path;  // game path, e.g. "/Assets/qorv/ui/x.uif"
    Bytes data;
  };
  // Files of each core package, by package path.
  struct Package {
    std::string path;
    std::vector<File> files;
  };
  std::vector<Package> packages;   // stored in chunk1.psarc as fpk images
  std::vector<File> archiveFiles;  // stored in chunk1.psarc as they are
  std::vector<File> textures;      // stored in texture.qar by path code
};

// The base content: the 12 core packages, each with a small text file, a
// small texture-archive entry, the skinned model of synthetic_model.h with its
// four textures, the resident package's entity file with our game script and
// the two hallway stages of synthetic_stages.h (the first with two scripts), the UI content of synthetic_ui.h, the
// English and French subtitle packages of synthetic_subtitles.h, and the
// sound data of support/audio/package_writer.h (Init.bnk and the four
// resident sound packages, with an event that plays a 440 Hz sine).
SyntheticGame DefaultSyntheticGame();

// Writes chunk1.psarc and texture.qar into `folder` (created when missing).
// False, with the reason in `error`, when a file cannot be written.
bool WriteSyntheticGame(const SyntheticGame& game, const std::filesystem::path& folder, std::string* error);

}  // namespace hv::test
