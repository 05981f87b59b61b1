/*
 * Turns one SDL event into the small form the touch controls use. Finger events are read directly,
 * pad events go through TranslateEvent to get joystick ids, and anything else leaves the kind at
 * kNone. The function keeps no state between events.
 */
#include "platform/sdl_touch.h"

#include <SDL.h>

#include "platform/sdl_devices.h"

namespace hv::sdl {

TouchInputEvent TranslateTouchEvent(const SDL_Event& e) {
  using Kind = TouchInputEvent::Kind;
  TouchInputEvent out;
  switch (e.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      out.kind = e.type == SDL_FINGERDOWN ? Kind::kFingerDown : e.type == SDL_FINGERUP ? Kind::kFingerUp
                                                                                       : Kind::kFingerMotion;
      out.finger = static_cast<std::int64_t>(e.tfinger.fingerId);
      out.x = e.tfinger.x;
      out.y = e.tfinger.y;
      break;
    case SDL_APP_WILLENTERBACKGROUND: out.kind = Kind::kReleaseAll; break;
    case SDL_WINDOWEVENT:
      // Other window events break out with kNone, so moving the window, for example, does not let
      // go of the fingers.
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        out.kind = Kind::kReleaseAll;
      break;
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERDEVICEREMOVED: {
      // The pad events with the layer's joystick ids.
      const InputEvent pad = TranslateEvent(e);
      // Only the three SDL types above get here, so whatever is neither an axis nor a button press
      // counts as a removal. A further case label would need its own branch.
      out.kind = pad.kind == InputEvent::Kind::kPadAxis         ? Kind::kPadAxis
                 : pad.kind == InputEvent::Kind::kPadButtonDown ? Kind::kPadButtonDown
                                                                : Kind::kPadRemoved;
      out.pad = pad.pad;
      out.value = pad.value;
      break;
    }
    default: break;
  }
  return out;
}

bool SetTouchMakesMouseEvents(bool on) { return SetHintOverride(SDL_HINT_TOUCH_MOUSE_EVENTS, on ? "1" : "0"); }

bool IsVirtualJoystick(JoystickId id) { return GetJoystickPropertiesForId(id).isVirtual; }

}  // namespace hv::sdl
