// The frame loop's update step, once per frame after the ticks: it takes the
// background update check's result once, logs the newer release, decides
// once whether this installation may update itself, keeps the update notice
// for the game UI, honours "--update-now" and marks the first frame of a
// newly installed version.
//
// In a frame, in order:
//   1. Once the check has ended (looked at once per run): with a newer
//      release, "update: version {} available at {}{}{}" (the version, its
//      address, and ": " with the note when there is one); with a known
//      download size "update: the in-game update downloads about {} bytes";
//      for a packaged release the in-game update detection runs (once per
//      process). The notice text (AvailableMessage) is kept in the record;
//      ShowNotice hands it to the game UI, which shows it once, unless the
//      start asks to update instead.
//   2. "--update-now": in the first frame with a release that this
//      installation can install itself, the choice and the language index
//      are recorded, "update: --update-now, updating to {}" is logged, and
//      Frame returns true: the caller raises the game's stop request and the
//      shutdown starts the updater. A release that cannot be installed here
//      is only announced; the option then keeps waiting and never fires.
//   3. From frame 1 on (the first frame has been presented): the first-frame
//      mark of a newly installed version, every frame (it acts once).
//
// The update functions come through UpdateStepServices, so a test can record
// them; the program's call the update check (update/check).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "update/release/release.h"

namespace hv {
namespace game {
class GameUi;
}

class UpdateStepServices {
 public:
  virtual ~UpdateStepServices() = default;
  virtual bool CheckDone() = 0;                                  // Checker::Done
  virtual std::optional<update::Release> NewRelease() = 0;       // Checker::NewRelease
  virtual void DetectInGameUpdate() = 0;                         // DetectInGameUpdateOnce
  virtual bool CanUpdateAutomatically(bool packaged) = 0;        // CanUpdateAutomatically
  virtual std::string AvailableMessage(const update::Release&) = 0;
  virtual void MarkFirstFrame() = 0;
};

// The application record's update values that the step writes.
struct UpdateRecord {
  bool& resultTaken;      // the check's result was looked at
  bool& updateAtExit;     // the shutdown starts the updater
  int& updaterLanguage;   // the language index handed to it
  std::string& notice;    // the packed update notice for the game UI; empty: none
  bool* questionPending = nullptr;  // the PC pages ask whether to update (null: never asked)
};

class UpdateStep {
 public:
  UpdateStep(UpdateStepServices& services, bool updateNow, UpdateRecord record)
      : services_(services), updateNow_(updateNow), record_(record) {}

  // One frame's update step; `language` is the game's language index at
  // this moment. True in the frame in which "--update-now" fires.
  bool Frame(std::uint64_t frame, int language);

  // The start's update question, decided once after the result is taken:
  // true (once) when a release this installation can install itself is
  // known, the game UI runs, "--update-now" is not given and no update was
  // chosen; the question-pending flag is then set and "update: asking at the
  // start to update to {}" logged. The caller opens the PC pages on it. The
  // question takes the notice's place: the kept notice is dropped.
  bool TakeStartQuestion(bool uiRunning);

  // The update-available notice, once the start question was decided: with
  // the game UI up, the kept notice goes to it, which shows the first one it
  // gets (GameUi::PostNoticeOnce); without the UI it waits in the record.
  void ShowNotice(game::GameUi& ui);

  // The newer release taken from the check; empty before or without one.
  const std::optional<update::Release>& release() const { return release_; }
  bool started() const { return started_; }

 private:
  void TakeResult();

  UpdateStepServices& services_;
  bool updateNow_;
  UpdateRecord record_;
  std::optional<update::Release> release_;
  bool started_ = false;  // "--update-now" fired
  bool questionDecided_ = false;
};

}  // namespace hv
