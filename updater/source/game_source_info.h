// What the updater found in the player's game source: the kind of source the
// player chose and, for a dump folder, the files to install and the release.
// Plain values, copied and moved member by member.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hv::setup {

enum class SourceKind : std::int32_t {
  Package = 0,     // an unencrypted console package, handed to the extraction program
  GameFolder = 1,  // a dumped game folder, whose files are copied
};

struct GameSourceInfo {
  std::filesystem::path psarcPath;     // installed as chunk1.psarc
  std::filesystem::path qarPath;       // installed as texture.qar
  std::filesystem::path pathListPath;  // installed as pathid_list_ps4.bin; empty when there is none
  std::string titleId;                 // normally nine characters such as CUSA58203; may be empty
  std::string contentId;               // as read from param.sfo; may be empty
  // UTF-8 texts in the order they were added: an archive found under another
  // name, the release, a missing file. The install keeps them with the
  // installation.
  std::vector<std::string> notes;
};

struct GameSourceCheck {
  SourceKind kind = SourceKind::Package;
  std::filesystem::path path;  // the package file, or the folder that holds the archives
  GameSourceInfo info;         // all empty for a package
};

}  // namespace hv::setup
