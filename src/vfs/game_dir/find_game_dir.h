// Finding the game folder at start: the sources of game_dir_search.h (--game
// or HV_GAME_DIR, the default folder, a folder nested in it, game_dir.txt),
// then the first-run screen (first_run.h).
//
// The screen is shown in windowed runs. With HV_TEST_FIRST_RUN set, its
// scripted answers stand in for the player (also in a headless run); a
// headless run without it never waits for input: it logs that no game files
// were found and returns "not found".
#pragma once

#include <filesystem>
#include <string>

#include "vfs/game_dir/first_run.h"
#include "vfs/game_dir_search.h"

namespace hv {

struct Options;

// The start-up's call. `folder` gets the game folder (when nothing is found,
// the default folder next to the program), `howFound` the source's text
// (game_dir_search.h), `playerQuit` whether the player left the first-run
// screen. Success shows in the mount that follows.
void FindGameDir(std::filesystem::path& folder, const Options& options, std::string& howFound, bool& playerQuit);

struct GameDirRequest {
  GameDirPlaces places;
  FirstRunUi* screen = nullptr;  // null: no first-run screen
  int language = 0;              // of the screen
};

// The same with its inputs given: for tests and tools.
void FindGameDir(std::filesystem::path& folder, const GameDirRequest& request, std::string& howFound,
                 bool& playerQuit);

}  // namespace hv
