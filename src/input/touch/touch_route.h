// The touch controls' place in the program: whether they are on
// (HV_TOUCH), the platform's events turned into their events, and the
// virtual pad in slot 3 that carries their pad state to the gamepad
// manager, which opens it like any other pad. Main thread only.
#pragma once

#include <array>
#include <optional>

#include "input/touch/touch_controls.h"
#include "platform/sdl_touch.h"

namespace hv {

class VirtualPads;

// HV_TOUCH (null: unset) is set, not empty and does not begin with "0".
bool TouchControlsWanted(const char* value);

// The touch event of a platform event; empty for events the controls do not
// take. A pad axis pushed to 16001 or more, or a button, of a pad that is
// not virtual is a real pad in use; events of virtual pads (the touch pad's
// own among them) are ignored. `isVirtual` is asked only for pad events.
template <class IsVirtual>
std::optional<TouchEvent> TouchEventFor(const sdl::TouchInputEvent& in, IsVirtual&& isVirtual) {
  using In = sdl::TouchInputEvent::Kind;
  using Out = TouchEvent::Kind;
  TouchEvent out;
  out.finger = in.finger;
  out.x = in.x;
  out.y = in.y;
  out.cancelled = in.cancelled;
  switch (in.kind) {
    case In::kNone: return std::nullopt;
    case In::kFingerDown: out.kind = Out::kFingerDown; return out;
    case In::kFingerUp: out.kind = Out::kFingerUp; return out;
    case In::kFingerMotion: out.kind = Out::kFingerMotion; return out;
    case In::kReleaseAll: out.kind = Out::kReleaseAll; return out;
    case In::kPadRemoved: out.kind = Out::kPadRemoved; return out;
    case In::kPadAxis:
      if (in.value > -16001 && in.value < 16001) return std::nullopt;
      [[fallthrough]];
    case In::kPadButtonDown:
      if (isVirtual(in.pad)) return std::nullopt;
      out.kind = Out::kRealPadUse;
      return out;
  }
  return std::nullopt;
}

// The frame input's mouse motion of a look drag (in window heights): the
// drag times 2.6 times the settings' mouse sensitivity.
inline std::array<float, 2> TouchLookMotion(const std::array<float, 2>& drag, float mouseSensitivity) {
  return {drag[0] * 2.6f * mouseSensitivity, drag[1] * 2.6f * mouseSensitivity};
}

// The virtual pad slot the touch controls drive.
inline constexpr int kTouchPadSlot = 3;

// Attaches a "ps5" pad to `slot` and returns the sink that sets its sticks
// and buttons from the controls' pad state: logs "touch controls: on
// (virtual pad {})" and tells SDL to make no mouse events of touches (a
// touch drives only the controls), or warns "touch controls: no virtual
// pad" and returns an empty sink (the controls stay inert, and a touch stays
// the mouse's as SDL makes it).
TouchControls::PadSink AttachTouchPad(VirtualPads& pads, int slot);

}  // namespace hv
