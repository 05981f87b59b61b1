// SDL's events that the touch controls take, in one small shape: fingers
// (positions in 0..1 of the window), the window changes that let go of every
// finger, and the pad events that tell a real pad is in use. SDL2 has no
// finger-cancel event (SDL3 does): a finger up is never a cancel here.
#pragma once

#include <cstdint>

#include "platform/sdl_gamepad.h"

union SDL_Event;

namespace hv::sdl {

struct TouchInputEvent {
  enum class Kind {
    kNone,
    kFingerDown,
    kFingerUp,
    kFingerMotion,
    kReleaseAll,  // entering the background, the window's size changed, its focus lost
    kPadAxis,
    kPadButtonDown,
    kPadRemoved,
  };
  Kind kind = Kind::kNone;
  std::int64_t finger = 0;
  float x = 0.0f, y = 0.0f;
  bool cancelled = false;
  JoystickId pad = 0;  // pad events
  int value = 0;       // an axis value
};
TouchInputEvent TranslateTouchEvent(const SDL_Event& event);

// Whether SDL makes mouse events of touches as well (its default; the
// hint SDL_TOUCH_MOUSE_EVENTS, set with override priority so the
// environment cannot turn it back). With the touch controls on, a touch
// drives only them: a finger on the stick is then no left click. False when
// SDL refused the hint.
bool SetTouchMakesMouseEvents(bool on);

// SDL says the joystick with this id is a virtual one (false for an id it
// does not know).
bool IsVirtualJoystick(JoystickId id);

}  // namespace hv::sdl
