// The session's end while a survival night runs: closing the window or the
// menu's quit ends the frame loop without leaving the street, so the night
// is stopped here as leaving it stops it (the run is paid and its best
// results kept) and what that changed goes into hv.ini at once, before the
// session's shutdown.
//
// Main thread only.
#pragma once

#include "app/loop/progress_services.h"

namespace hv {
namespace game {
class Game;
}

// Stops the game's running night and runs the progress write-back once;
// false, and nothing done, when no night runs or the player has fallen in it
// (the fall paid the night already).
bool EndRunningNight(game::Game& game, ProgressWriteBack& back, ProgressGame& progress);

}  // namespace hv
