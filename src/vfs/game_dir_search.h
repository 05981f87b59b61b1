// Where the game program looks for the player's game files, in this order:
//   1. the folder given with --game or HV_GAME_DIR, taken as it is unless it
//      is a link (then nothing is found, and the other sources are not
//      asked: the player named this folder);
//   2. the default folder ("game/CUSA58203" next to the program);
//   3. a game folder nested up to two levels inside the default folder (a
//      dump copied into it whole, e.g. game/CUSA58203/CUSA58203-app/dump);
//   4. the folder recorded in game_dir.txt in the data folder.
// Found folders (2-4) must be real folders, not links, and pass the game
// folder check (game_source.h). A game folder that is a link is refused
// everywhere, with its reason in the log: the program reads only the real
// folder. The first-run screen, the last source, is the game_dir library's:
// it runs when these find nothing.
#pragma once

#include <filesystem>
#include <string>

namespace hv {

// How-found texts, logged with the "game folder" boot mark.
inline constexpr const char* kFoundByOption = "--game";
inline constexpr const char* kFoundByEnvironment = "HV_GAME_DIR";  // the option's folder, from the environment
inline constexpr const char* kFoundInDefaultFolder = "the default folder";
inline constexpr const char* kFoundByRecord = "game_dir.txt, the folder picked at an earlier start";
inline constexpr const char* kFoundByFirstRun = "the first-run screen";
inline constexpr const char* kFoundNowhere = "not found";

struct GameDirPlaces {
  std::filesystem::path gameDir = "game/CUSA58203";  // the options' game folder
  bool gameDirGiven = false;                          // from --game or HV_GAME_DIR
  std::filesystem::path programFolder;                // a relative gameDir is taken from here
  std::filesystem::path dataFolder;                   // holds game_dir.txt
};

struct GameDirSearch {
  bool found = false;
  std::filesystem::path folder;  // when not found: the default folder, absolute
  std::string howFound;          // one of the texts above
};

// Sources 1-4. Logs a stale game_dir.txt (a warning) and, when nothing is
// found, where it looked.
GameDirSearch SearchGameDir(const GameDirPlaces& places);

// The default folder as an absolute path: `gameDir` taken from the program
// folder when it is relative.
std::filesystem::path DefaultGameFolder(const GameDirPlaces& places);

}  // namespace hv
