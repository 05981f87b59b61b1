// Whether this installation may update itself from within the game, decided
// once per process, and the texts that tell the player about a newer release.
//
// An in-game update needs the updater program beside the game, one this
// process may run, and either the updater's install record or a portable copy
// whose file list names the game, and folders (the installation, its "data"
// folder and its parent, where the update's temporary folders go) that can
// be written. An install is exempt from the write checks where the platform
// can raise the updater's rights (CanRaiseProcessRights): the updater asks
// for them then. The detection logs why it decided as it did.
//
// The outcome is process-wide: set once by DetectInGameUpdateOnce and only
// read afterwards, so any thread may ask once it has run.
#pragma once

#include <cstdint>
#include <string>

#include "update/release/release.h"

namespace hv::update {

enum class InGameUpdate : std::uint32_t {
  None = 0,          // no in-game update here; the notice links the release page
  Install = 1,       // an installation with the updater's install record
  PortableCopy = 2,  // a portable copy whose hv-files.json names the game
};

// The detection's outcome; None and empty until it has run.
InGameUpdate InGameUpdateMode();
// Why this copy cannot update itself (a folder it cannot write); empty
// otherwise.
const std::string& InGameUpdateReason();

// Decides the mode and the reason for the installation folder and logs
// the outcome, the first time it is called in this process; a concurrent
// caller waits for that run, later calls return at once. Without an
// argument, whether rights can be raised is the platform's answer; tests
// give it, in a process of their own per case.
void DetectInGameUpdateOnce();
void DetectInGameUpdateOnce(bool canRaiseRights);

// Whether a release with this `packaged` flag can be installed from within
// the game: a verified package, and (detecting first) a mode other than None
// with no reason against it. Without a package nothing is detected.
bool CanUpdateAutomatically(bool packaged);

// Whether a release with this `packaged` flag would be offered but this
// copy cannot write its folders (the settings page says so).
bool CannotUpdateHere(bool packaged);

// The release's version, with " (<n> MB)" after it when it can be installed
// from within the game and its download estimate is not 0 (megabytes of
// 1000000 bytes, rounded up).
std::string ReleaseLabel(const Release& release);

// The update notice as a packed localised message: key, label and running
// version separated by 0x1F. The key is "pc_update_available_auto" when the
// release can be installed from within the game, else "pc_update_available".
std::string AvailableMessage(const Release& release);

}  // namespace hv::update
