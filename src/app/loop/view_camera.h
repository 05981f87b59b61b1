// The camera a frame renders with, between the fixed ticks and ahead of
// them: the tick camera eased from the camera before the frame's last tick,
// the look input that no tick has taken yet, and the trace of where the
// view-held draws end up. Pure functions; the session gathers their inputs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv {

// The camera of a frame between two ticks: from `before` (the game's view
// camera before the last tick) to `after` (after it) by `alpha` (clamped to
// 0..1): position, pitch and field of view linearly, yaw and roll along the
// shorter arc, near and far from `after`. A jump over 1.0 m, or a yaw, roll
// (each wrapped into -pi..pi) or pitch turn over 0.5 rad snaps to `after`.
struct SmoothedCamera {
  Camera camera;
  bool snapped = false;
};
SmoothedCamera SmoothTickCamera(const Camera& before, const Camera& after, float alpha);

// What decides whether the frame turns its camera by the pending mouse
// motion: only a paced frame of the main game (no own scene, no free
// camera, not step 28) with keyboard prompts, after a last tick whose camera
// did not jump, with no cutscene holding the player or the camera, not
// paused and with looking not locked.
struct LookAheadState {
  bool paced = false;
  bool ownScene = false;
  bool freeCamera = false;
  int step = 0;
  std::uint8_t promptFamily = 0;
  bool cameraChanged = false;
  bool demoHoldsPlayer = false;
  bool cameraDemo = false;
  bool paused = false;
  std::int32_t lookLocks = 0;  // the pad locks' mask of table 'B'; the value 2 locks the view
};
bool LookAheadAllowed(const LookAheadState& state);

// How the frame settles its camera: whether the tick camera is eased from
// the camera before the last tick, and whether the pending mouse motion
// turns it. The free camera is moved once a frame by the frame's own input,
// so it is neither eased from a tick's copy nor turned a second time (nor
// held to the look-ahead's pitch limits, narrower than its own).
struct ViewPlan {
  LookAheadState look;
  // The tick blend (the draws between their ticks): never over an own scene
  // (the date, the archive theater), which shows its own frame as it is.
  bool blend = false;
  bool easeCamera = false;
  bool lookAhead = false;
};
ViewPlan PlanView(const LookAheadState& look);

// The frame camera with the yaw and pitch of `tickAgain` (the game's view
// camera read again) turned by the mouse motion no tick has taken (each axis
// negated when the game's options invert it); the pitch is kept within -55
// to +70 degrees. Everything else stays the frame camera's.
Camera LookAheadCamera(const Camera& frame, const Camera& tickAgain, const std::array<float, 2>& mouse,
                       bool invertHorizontal, bool invertVertical);

// The motion-blur reference camera of a frame of an unpaced run (one tick
// a frame), from the frame camera, the camera before the tick and the camera
// read again inside the tick (after the input script, before the update):
// - warm-up frames rendered this frame: the frame camera;
// - the tick's camera changed (a scripted teleport): the frame camera when
//   the two tick cameras look more than about 10 degrees apart (forward
//   dot product below 0.98481) or stand more than 0.25 m apart; else the
//   camera before the tick with --render-all, the frame camera without;
// - otherwise the camera before the tick with --render-all, else the
//   camera read again.
struct MotionReferenceInputs {
  Camera frame;
  Camera beforeTick;
  Camera tickAgain;
  bool warmedUp = false;
  bool cameraChanged = false;
  bool renderAll = false;
};
Camera MotionReferenceCamera(const MotionReferenceInputs& in);
// The reference's time step: one tick, scaled by the playback rate of a
// camera demo (at least 0.001) while one drives the camera.
float MotionTickSeconds(float tickRate, bool cameraDemo, float demoRate);

// HV_VIEW_ATTACH_TRACE, read once: set turns the trace on.
bool ViewAttachTraceEnabled();
// The trace line of the first view-attached draw (else the first
// body-attached one): how far its forward axis points off the camera's
// right and up axes, in degrees. Empty when the list holds neither.
std::optional<std::string> ViewAttachTraceLine(std::uint64_t frame, float itemFactor, const Camera& camera,
                                               const std::vector<DrawItem>& draws);

}  // namespace hv
