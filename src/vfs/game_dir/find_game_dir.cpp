/*
 * Turns the start-up options into a search request, runs the folder search and falls back to the
 * first-run screen when that finds nothing. The options overload gathers the places, picks the
 * screen and calls the request overload, which does the work. Results travel through the reference
 * arguments, all written on every path.
 */
#include "vfs/game_dir/find_game_dir.h"

#include <memory>

#include "core/log.h"
#include "platform/env.h"
#include "vfs/game_dir/first_run_ui.h"

namespace hv {

void FindGameDir(std::filesystem::path& folder, const GameDirRequest& request, std::string& howFound,
                 bool& playerQuit) {
  playerQuit = false;
  const GameDirSearch search = SearchGameDir(request.places);
  folder = search.folder;
  howFound = search.howFound;
  if (search.found || !request.screen || request.places.gameDirGiven) return;

  FirstRunPlaces places;
  places.programFolder = request.places.programFolder;
  places.dataFolder = request.places.dataFolder;
  // A given folder has already returned above, so this is the search's own fallback, and a chosen
  // package is unpacked there.
  places.targetFolder = search.folder;
  const FirstRunResult result = RunFirstRun(*request.screen, places, request.language);
  playerQuit = result.playerQuit;
  // Without a folder, `folder` and `howFound` keep the failed search's values, which the
  // kFoundNowhere check in the other overload relies on.
  if (result.folder) {
    folder = *result.folder;
    howFound = kFoundByFirstRun;
  }
}

void FindGameDir(std::filesystem::path& folder, const GameDirOptions& options, std::string& howFound,
                 bool& playerQuit) {
  GameDirRequest request;
  request.places.gameDir = options.gameDir;
  request.places.gameDirGiven = options.gameDirGiven;
  request.places.programFolder = ProgramFolder();
  request.places.dataFolder = CurrentDataDir();

  // Making a screen shows nothing yet: it appears only when the search fails.
  std::unique_ptr<FirstRunUi> screen;
  const std::string scripted = GetEnv("HV_TEST_FIRST_RUN");
  if (!scripted.empty()) {
    screen = std::make_unique<ScriptedFirstRunUi>(scripted);
  } else if (!options.headless) {
    screen = std::make_unique<SdlFirstRunUi>();
  }
  request.screen = screen.get();
  // The 0 is never used: without a screen the call below returns before it reads the language.
  request.language = screen ? FirstRunLanguage() : 0;
  FindGameDir(folder, request, howFound, playerQuit);
  if (howFound == kFoundNowhere && !screen && !options.gameDirGiven) {
    LogError("first run: no game files found, and a headless run shows no first-run screen; give the game folder "
             "with --game <folder> or HV_GAME_DIR");
  }
}

}  // namespace hv
