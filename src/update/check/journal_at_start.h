// The game's part in the update journal (update/journal/journal.h): at every
// start it finishes an update that is done, keeps one that waits for its
// first frame, leaves alone one that the updater is still applying, and
// undoes one that was cut off, restarting the restored version; the frame
// loop marks the first frame of a new version.
//
// The journal is "update-journal.txt" in the data folder (CurrentDataDir),
// inside the program's folder, which is the installation folder
// (install_files.h) whatever folder the game was started from.
//
// A journal is never deleted unless its update is finished or undone, so the
// updater or a later start can still act on it. After an undo the restored
// version is started only once the journal is gone: a journal that cannot be
// deleted would otherwise make every restarted process undo nothing and
// restart again, without end.
//
// Main thread only: the check runs early in the start-up, before the program
// starts threads of its own, and the mark inside the frame loop.
#pragma once

#include <filesystem>

#include "update/check/restart_options.h"

namespace hv::update {

// The journal of the installation this program runs from.
std::filesystem::path JournalPath();

// True when an interrupted update was undone and the restored version was
// started as a new process: the caller then ends this one with code 0. False
// in every other case, and the start goes on. Reads `headless` (no restart:
// this run goes on) and `restartArgs` (the restarted process's arguments).
bool CheckJournalAtStart(const RestartOptions& options);

// Whether this start found a new version waiting for its first frame.
bool FirstFramePending();

// Called by the frame loop in every frame once its frame counter is at least
// 1. The first call after a start that set FirstFramePending records the
// state "started" in the journal and logs the outcome; every other call
// returns at once.
void MarkFirstFrame();

}  // namespace hv::update
