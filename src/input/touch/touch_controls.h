// Touch controls: fingers on the screen turned into the state of a virtual
// pad (sticks, five buttons and, in d-pad mode, the d-pad), a look delta
// from drags on the right side, and TAB taps in d-pad mode.
//
// Events come in already translated from the platform's (TouchEvent); the
// pad state goes out through a sink, which is the virtual pad's slot in the
// program. Without a sink every operation is a no-op. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "input/touch/touch_layout.h"

struct ImDrawList;

namespace hv {

struct TouchEvent {
  enum class Kind {
    kFingerDown,
    kFingerUp,      // up or cancelled
    kFingerMotion,
    kReleaseAll,    // entering the background, a new window size, focus lost
    kRealPadUse,    // a real pad's button, or an axis pushed 16001 or more
    kPadRemoved,
  };
  Kind kind = Kind::kFingerDown;
  std::int64_t finger = 0;
  float x = 0.0f, y = 0.0f;  // 0..1 of the window
  bool cancelled = false;    // a finger up that was a cancel
};

struct TouchPadState {
  float lx = 0.0f, ly = 0.0f;
  bool cross = false, circle = false, zoom = false, options = false, share = false;
  bool up = false, down = false, left = false, right = false;
  bool operator==(const TouchPadState&) const = default;
};

class TouchControls {
 public:
  using PadSink = std::function<void(const TouchPadState&)>;
  // `sink`: the virtual pad (empty: the controls stay inert). `debug`
  // (HV_DEBUG_TOUCH is set) logs every finger down, up and cancel.
  explicit TouchControls(PadSink sink, bool debug = false) : sink_(std::move(sink)), debug_(debug) {}

  // The window's pixel size (kept when both are positive) and safe area.
  void SetWindow(float width, float height, const SafeArea& safe);
  void HandleEvent(const TouchEvent& e);
  // A change releases everything first.
  void SetDpadMode(bool on);
  bool TakeTabTap();
  std::array<float, 2> TakeLookDelta();
  // Attached and not suspended by a real pad: the overlay is shown.
  bool IsActive() const { return static_cast<bool>(sink_) && !suspended_; }
  std::size_t fingers() const { return fingers_.size(); }
  // Draws the on-screen pad into `list` (a Dear ImGui draw list) for a
  // window of `width` x `height` pixels, whose size it keeps (the controls
  // are placed again when it changes, so taps find them where they are
  // drawn): the controls
  // (TAB only in d-pad mode), each stick finger's ring and knob, each look
  // finger's ring, and a hint ring where the stick goes while none is down.
  // Nothing while inactive or without a list.
  void DrawOverlay(ImDrawList* list, float width, float height);
  const TouchPadState& pad() const { return pad_; }

 private:
  enum class Role { kControl = 1, kStick = 2, kLook = 3 };
  struct Finger {
    Role role = Role::kStick;
    int control = -1;
    float startX = 0.0f, startY = 0.0f, x = 0.0f, y = 0.0f;
  };
  void ReleaseAll();
  void Down(std::int64_t id, float x, float y);
  void Motion(std::int64_t id, float x, float y);
  void Up(std::int64_t id);
  void UpdatePad();
  // The safe area the controls are placed in: the one SetWindow was given,
  // or the whole window when it was given none.
  void Layout();

  PadSink sink_;
  bool debug_;
  float width_ = 0.0f, height_ = 0.0f;
  SafeArea givenSafe_;  // as SetWindow was given it (empty: the whole window)
  SafeArea safe_;
  bool dpad_ = false;
  bool tabTapped_ = false;
  bool suspended_ = false;
  std::map<std::int64_t, Finger> fingers_;
  std::array<float, 2> look_{};
  TouchPadState pad_;
};

}  // namespace hv
