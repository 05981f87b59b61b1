/*
 * Gives each finger a role when it lands and keeps that role until it lifts. HandleEvent scales
 * positions to pixels and passes them to Down, Motion or Up, which edit the finger map and have
 * UpdatePad rebuild the pad state and send it to the sink. Look drags and TAB taps bypass the pad:
 * they collect in look_ and tabTapped_ until a Take call empties them or ReleaseAll drops them.
 * Layout has to run after a size change, since Down tests against safe_.
 */
#include "input/touch/touch_controls.h"

#include <utility>

#include "core/log.h"

namespace hv {

void TouchControls::SetWindow(float width, float height, const SafeArea& safe) {
  if (width > 0.0f && height > 0.0f) {
    width_ = width;
    height_ = height;
  }
  givenSafe_ = safe;
  Layout();
}

void TouchControls::Layout() {
  safe_ = givenSafe_.width > 0.0f && givenSafe_.height > 0.0f ? givenSafe_ : SafeArea{0.0f, 0.0f, width_, height_};
}

void TouchControls::HandleEvent(const TouchEvent& e) {
  if (!sink_) return;
  if (debug_ && (e.kind == TouchEvent::Kind::kFingerDown || e.kind == TouchEvent::Kind::kFingerUp)) {
    const char* what = e.kind == TouchEvent::Kind::kFingerDown ? "down" : e.cancelled ? "cancel" : "up";
    LogInfo("touch: {} finger {:x} at {:.3f} {:.3f}, {} held before", what, static_cast<std::uint64_t>(e.finger), e.x,
            e.y, fingers_.size());
  }
  switch (e.kind) {
    case TouchEvent::Kind::kReleaseAll: ReleaseAll(); break;
    case TouchEvent::Kind::kRealPadUse:
      // Fingers still down are forgotten here, so their later motion and up events find no entry
      // and do nothing. The next finger down ends the suspension.
      ReleaseAll();
      suspended_ = true;
      break;
    case TouchEvent::Kind::kPadRemoved: suspended_ = false; break;
    case TouchEvent::Kind::kFingerDown:
      suspended_ = false;
      Down(e.finger, e.x * width_, e.y * height_);
      break;
    case TouchEvent::Kind::kFingerUp: Up(e.finger); break;
    case TouchEvent::Kind::kFingerMotion: Motion(e.finger, e.x * width_, e.y * height_); break;
  }
}

void TouchControls::SetDpadMode(bool on) {
  if (on == dpad_) return;
  // Roles mean different things in the two modes, so no finger may carry over; this also sends the
  // sink a neutral pad.
  ReleaseAll();
  dpad_ = on;
}

bool TouchControls::TakeTabTap() { return std::exchange(tabTapped_, false); }

std::array<float, 2> TouchControls::TakeLookDelta() { return std::exchange(look_, {}); }

void TouchControls::ReleaseAll() {
  fingers_.clear();
  tabTapped_ = false;
  look_ = {};
  pad_.up = pad_.down = pad_.left = pad_.right = false;
  UpdatePad();
}

void TouchControls::Down(std::int64_t id, float x, float y) {
  const auto controls = TouchControlsFor(safe_, height_);
  Finger finger;
  finger.startX = finger.x = x;
  finger.startY = finger.y = y;
  if (const std::optional<int> hit = TouchControlAt(controls, x, y, dpad_)) {
    finger.role = Role::kControl;
    finger.control = *hit;
    if (*hit == kTouchTab) tabTapped_ = true;
  } else {
    // In a window 1000 pixels wide, a finger landing at x = 449 steers and one at 450 looks. In
    // d-pad mode both roles steer.
    finger.role = x < 0.45f * width_ ? Role::kStick : Role::kLook;
  }
  fingers_[id] = finger;
  UpdatePad();
}

void TouchControls::Motion(std::int64_t id, float x, float y) {
  const auto it = fingers_.find(id);
  if (it == fingers_.end()) return;
  Finger& f = it->second;
  if (!dpad_) {
    if (f.role == Role::kLook && height_ > 0.0f) {
      // Both axes are divided by the height, so equal drags count equally: 100 pixels in a 1000
      // pixel high window add 0.1. Motions add up until TakeLookDelta.
      look_[0] += (x - f.x) / height_;
      look_[1] += (y - f.y) / height_;
    }
    f.x = x;
    f.y = y;
    if (f.role == Role::kStick) UpdatePad();
    return;
  }
  f.x = x;
  f.y = y;
  if (f.role == Role::kControl) return;
  const TouchDpad d = TouchDpadFor(x - f.startX, y - f.startY, height_);
  pad_.up = d.up;
  pad_.down = d.down;
  pad_.left = d.left;
  pad_.right = d.right;
  UpdatePad();
}

void TouchControls::Up(std::int64_t id) {
  const auto it = fingers_.find(id);
  if (it == fingers_.end()) return;
  // Only a steering finger lets go of the d-pad; a finger on a control
  // leaves the held direction as it is.
  const bool steering = it->second.role != Role::kControl;
  fingers_.erase(it);
  if (dpad_ && steering) pad_.up = pad_.down = pad_.left = pad_.right = false;
  UpdatePad();
}

void TouchControls::UpdatePad() {
  pad_.lx = pad_.ly = 0.0f;
  if (!dpad_) {
    // The last stick finger in id order drives the stick.
    for (const auto& [id, f] : fingers_) {
      if (f.role != Role::kStick) continue;
      const auto stick = TouchStick(f.x - f.startX, f.y - f.startY, height_);
      pad_.lx = stick[0];
      pad_.ly = stick[1];
    }
  }
  std::array<bool, 5> held{};
  for (const auto& [id, f] : fingers_) {
    // TAB has index 5 and no pad button, so it is left out. Two fingers on one control hold it
    // until both lift.
    if (f.role == Role::kControl && f.control >= 0 && f.control < 5) held[static_cast<std::size_t>(f.control)] = true;
  }
  pad_.cross = held[0];
  pad_.circle = held[1];
  pad_.zoom = held[2];
  pad_.options = held[3];
  pad_.share = held[4];
  if (sink_) sink_(pad_);
}

}  // namespace hv
