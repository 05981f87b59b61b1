/*
 * Asks the sources in turn and returns at the first that settles the matter. A folder given by the
 * player settles it either way, while a default or recorded folder that fails only passes control
 * on. Refusals are logged where they happen, so the result carries just the folder and how it was
 * found.
 */
#include "vfs/game_dir_search.h"

#include <string_view>

#include "core/log.h"
#include "platform/files.h"
#include "vfs/game_dir_record.h"
#include "vfs/game_source.h"

namespace hv {

namespace {

void LogLinkRefused(const std::filesystem::path& folder, std::string_view source) {
  LogWarn("game folder: {} ({}) is a link, not a real folder; it is not used: give the folder it points to", folder,
          source);
}

}  // namespace

std::filesystem::path DefaultGameFolder(const GameDirPlaces& places) {
  std::filesystem::path folder = places.gameDir.is_relative() ? places.programFolder / places.gameDir : places.gameDir;
  // When the absolute path cannot be formed, the joined path is still normalized and used. With
  // program folder /opt/hv, the default gameDir gives /opt/hv/game/CUSA58203.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  return (ec ? folder : absolute).lexically_normal();
}

GameDirSearch SearchGameDir(const GameDirPlaces& places) {
  if (places.gameDirGiven) {
    if (!IsLinkOrJunction(places.gameDir)) return {true, places.gameDir, kFoundByOption};
    LogLinkRefused(places.gameDir, "--game or HV_GAME_DIR");
    return {false, places.gameDir, kFoundNowhere};
  }

  const std::filesystem::path defaultFolder = DefaultGameFolder(places);
  // Unlike a given folder, a link here does not end the search: the record is still read.
  if (IsLinkOrJunction(defaultFolder)) {
    LogLinkRefused(defaultFolder, "the default folder");
  } else if (IsRealFolder(defaultFolder)) {
    // The default folder itself, then two levels of subfolders.
    if (auto folder = FindGameFolder(defaultFolder, 3)) return {true, *folder, kFoundInDefaultFolder};
  }

  if (auto recorded = ReadGameDirRecord(places.dataFolder)) {
    if (IsUsableGameFolder(*recorded)) return {true, *recorded, kFoundByRecord};
    // The usable check fails for links and for missing files alike, so the link is told apart here
    // to log the right reason.
    if (IsLinkOrJunction(*recorded)) {
      LogLinkRefused(*recorded, kGameDirRecordName);
    } else {
      LogWarn("game folder: {} names {}, which holds no game files now", places.dataFolder / kGameDirRecordName,
              *recorded);
    }
  }
  LogInfo("game folder: no game files in {} or below it, and no usable {}", defaultFolder, kGameDirRecordName);
  return {false, defaultFolder, kFoundNowhere};
}

}  // namespace hv
