// Hands a frame's events to the wizard's UI so that no key press is lost.
//
// The UI library's SDL backend of this version keeps, per key, only whether
// it is down when a frame starts: a key pressed and released between two
// frames is never seen (a quick Tab or Backspace, easy to hit at the software
// renderer's few frames a second, or a program typing for a player). The gate
// lets a frame take a key's release only when that key did not go down in
// the same frame; the release and every event after it wait for the next
// frame, in their order. Tab moves the keyboard focus only when the frame
// after the one that saw it starts, and until then the field it leaves still
// takes typed text: what follows a Tab's press waits for that frame (the
// Tab's own release goes in the frame between). Mouse buttons need nothing:
// the backend latches their presses itself.
#pragma once

#include <SDL.h>

#include <bitset>

namespace hv::setup {

class FrameEventGate {
 public:
  // A new frame: every key may be released again.
  void NextFrame();
  // Whether the frame may take the event now; false when it must wait for
  // the next frame (and so must everything queued after it).
  bool Admit(const SDL_Event& event);

 private:
  std::bitset<SDL_NUM_SCANCODES> downThisFrame_;
  // Frames to start before events after a Tab's press are taken: 2 in the
  // frame of the press, 1 in the next (which takes only the Tab's release).
  int focusMoveFrames_ = 0;
};

}  // namespace hv::setup
