// Finding the game folder at start: the sources of game_dir_search.h (--game
// or HV_GAME_DIR, the default folder, a folder nested in it, game_dir.txt),
// then the first-run screen (first_run.h).
//
// The screen is shown in windowed runs when no folder was given (a folder
// given with --game or HV_GAME_DIR that is refused ends the search: the
// player named it). With HV_TEST_FIRST_RUN set, its scripted answers stand in
// for the player (also in a headless run); a headless run without it never
// waits for input: it logs that no game files were found and returns "not
// found". "Not found" is final: the folder handed back then is only where the
// program looked, never one to mount.
#pragma once

#include <filesystem>
#include <string>

#include "vfs/game_dir/first_run.h"
#include "vfs/game_dir_search.h"

namespace hv {

// What the command line says about the game folder.
struct GameDirOptions {
  std::filesystem::path gameDir = "game/CUSA58203";  // --game, HV_GAME_DIR or the default folder
  bool gameDirGiven = false;                          // from --game or HV_GAME_DIR
  bool headless = false;                              // no first-run screen
};

// The start-up's call. `folder` gets the game folder (when nothing is found:
// the given folder that was refused, else the default folder next to the
// program), `howFound` the source's text (game_dir_search.h; "not found" when
// nothing was found), `playerQuit` whether the player left the first-run
// screen. A found folder's archives may still fail in the mount that follows.
void FindGameDir(std::filesystem::path& folder, const GameDirOptions& options, std::string& howFound,
                 bool& playerQuit);

struct GameDirRequest {
  GameDirPlaces places;
  FirstRunUi* screen = nullptr;  // null: no first-run screen
  int language = 0;              // of the screen
};

// The same with its inputs given: for tests and tools.
void FindGameDir(std::filesystem::path& folder, const GameDirRequest& request, std::string& howFound,
                 bool& playerQuit);

}  // namespace hv
