#include "vfs/game_dir_search.h"

#include "app/core/log.h"
#include "vfs/game_dir_record.h"
#include "vfs/game_source.h"

namespace hv {

namespace {

bool IsUsableGameFolder(const std::filesystem::path& folder) { return IsRealFolder(folder) && IsGameFolder(folder); }

}  // namespace

std::filesystem::path DefaultGameFolder(const GameDirPlaces& places) {
  std::filesystem::path folder = places.gameDir.is_relative() ? places.programFolder / places.gameDir : places.gameDir;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  return (ec ? folder : absolute).lexically_normal();
}

GameDirSearch SearchGameDir(const GameDirPlaces& places) {
  if (places.gameDirGiven) return {true, places.gameDir, kFoundByOption};

  const std::filesystem::path defaultFolder = DefaultGameFolder(places);
  if (IsRealFolder(defaultFolder)) {
    // The default folder itself, then two levels of subfolders.
    if (auto folder = FindGameFolder(defaultFolder, 3)) return {true, *folder, kFoundInDefaultFolder};
  }

  if (auto recorded = ReadGameDirRecord(places.dataFolder)) {
    if (IsUsableGameFolder(*recorded)) return {true, *recorded, kFoundByRecord};
    LogWarn("game folder: {} names {}, which holds no game files now", places.dataFolder / kGameDirRecordName,
            *recorded);
  }
  LogInfo("game folder: no game files in {} or below it, and no usable {}", defaultFolder, kGameDirRecordName);
  return {false, defaultFolder, kFoundNowhere};
}

}  // namespace hv
