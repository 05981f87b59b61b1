/*
 * Decides on each event from the keys pressed in this frame and a countdown after Tab; a refusal
 * changes no state, so the same event can be offered again after NextFrame.
 */
#include "updater/wizard/frame_event_gate.h"

namespace hv::setup {

void FrameEventGate::NextFrame() {
  downThisFrame_.reset();
  if (focusMoveFrames_ > 0) --focusMoveFrames_;
}

bool FrameEventGate::Admit(const SDL_Event& event) {
  const bool key = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
  const bool tab = key && event.key.keysym.scancode == SDL_SCANCODE_TAB;
  if (focusMoveFrames_ == 2) return false;
  if (focusMoveFrames_ == 1 && !(tab && event.type == SDL_KEYUP)) return false;
  if (!key) return true;
  const int code = static_cast<int>(event.key.keysym.scancode);
  // A code outside the table passes untracked, because the bitset throws on such an index.
  if (code < 0 || code >= SDL_NUM_SCANCODES) return true;
  const auto index = static_cast<std::size_t>(code);
  if (event.type == SDL_KEYUP) return !downThisFrame_.test(index);
  downThisFrame_.set(index);
  if (tab) focusMoveFrames_ = 2;
  return true;
}

}  // namespace hv::setup
