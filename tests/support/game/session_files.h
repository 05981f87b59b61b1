// The files a game session reads at Init, written into a game folder that
// the file system mounts: the resident package and the three set-up scripts
// (our own small Lua), each optional; and the scrambled form of a script.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/vfs/archive_writers.h"
#include "support/vfs/scrambler.h"
#include "support/vfs/synthetic_game.h"  // kParameterScriptPath, ParameterScriptText

namespace hv::test {

inline constexpr std::string_view kGimmickScriptPath = "as/qorv/level_asset/chara/gimmick/QorvGimmickSetUp.lua";
inline constexpr std::string_view kMotionScriptPath = "as/qorv/sound/scripts/motion/setup.lua";
inline constexpr std::string_view kResidentPath = "/Assets/qorv/level/common/resident.fpk";

struct SessionFiles {
  bool resident = true;
  std::map<std::string, std::vector<std::uint8_t>> files;  // archive path -> bytes
};

// The three set-up scripts as plain text.
SessionFiles DefaultSessionFiles();
// Writes chunk1.psarc and texture.qar into `folder`. False on a write error.
bool WriteSessionGame(const SessionFiles& files, const std::filesystem::path& folder);

}  // namespace hv::test
