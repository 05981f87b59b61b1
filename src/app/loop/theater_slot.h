// The frame loop's one archive theater: the Archive's open request waiting
// for the frame, the open itself (refusals logged by ArchiveEntryRequest),
// the theater's answers to the session upkeep and its destruction. The
// upkeep decides when each happens; this is what happens.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "game/extras/archive_theater.h"
#include "input/state/input_state.h"

namespace hv {

// Whether a tick's input cancels a theater: pause, back or circle always;
// cross or confirm only outside its free-look states, where they are the
// camera's.
bool TheaterCancels(const InputState& input, bool freeLook);

class TheaterSlot {
 public:
  // What an open reaches of the program.
  struct Hooks {
    std::function<void(std::string_view event)> postSound;  // to the main game's sound
    // The game UI's theater title and hint; empty texts hide them.
    std::function<void(std::string title, std::string hint)> showTexts;
    std::function<bool()> uiStarted;
    std::function<bool()> dateRuns;  // a date and the theater exclude each other
    std::function<game::TheaterOptions()> options;
    std::function<int()> language;
    // Leaves photo mode, then turns the free camera off; called once an
    // open has succeeded.
    std::function<void()> leaveCameraExtras;
  };

  TheaterSlot(game::TheaterParts& parts, Hooks hooks);
  ~TheaterSlot();

  // The running theater (null: none).
  game::ArchiveTheater* theater() { return theater_.get(); }
  bool Runs() const { return theater_ != nullptr; }
  bool PictureReached() const { return theater_ != nullptr && theater_->ShowsPicture(); }
  bool Finished() const { return theater_ != nullptr && theater_->phase() == game::TheaterPhase::Done; }
  void Destroy() { theater_.reset(); }
  // The window's freeze reaches the running theater's own sound; a theater
  // opened while frozen starts frozen.
  void SetSoundFrozen(bool frozen);
  // The hook that leaves photo mode and the free camera (set by the frame
  // loop, which owns the camera extras).
  void SetLeaveCameraExtras(std::function<void()> leave) { hooks_.leaveCameraExtras = std::move(leave); }

  // "-" leaves the running theater; an entry of a cutscene or a model opens
  // when none runs, no date runs and the game UI is up. True when a theater
  // opened, which left photo mode and the free camera and paused the main
  // game's sound ("Pause_All"); a failed start keeps the previous state and
  // pauses nothing.
  bool Open(const std::string& id);

  // One tick of the running theater with the tick's input: the player's
  // cancel (TheaterCancels) leaves it first, the display options and the
  // sound's volume and device are taken afresh from the options hook, then
  // it ticks. Nothing without a theater.
  void Tick(float dt, const InputState& input);

  // The input script's request, taken by the next frame's upkeep.
  void Request(std::string id) { request_ = std::move(id); }
  std::string TakeRequest() { return std::exchange(request_, std::string()); }
  bool RequestPending() const { return !request_.empty(); }

  // The frame's copy of ShowsPicture, which "sarchiveshown" waits for.
  bool pictureShown = false;

 private:
  game::TheaterParts& parts_;
  Hooks hooks_;
  std::unique_ptr<game::ArchiveTheater> theater_;
  bool soundFrozen_ = false;
  std::string request_;
};

}  // namespace hv
