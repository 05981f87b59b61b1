// The flying camera shared by photo mode's free camera and the archive
// theater's free and model-view cameras: one frame of flight from the
// frame's free-camera input. Plain math, any thread.
#pragma once

#include "render/scene/camera.h"

namespace hv {

// The free camera's flight input of one frame.
struct FreeCameraInput {
  float moveSideways = 0.0f;  // -1..1
  float moveForward = 0.0f;   // -1..1
  float lookYaw = 0.0f;       // radians, from the mouse
  float lookPitch = 0.0f;
  float stickX = 0.0f;  // look stick, -1..1
  float stickY = 0.0f;
  float rise = 0.0f;  // 1 up, -1 down
  bool fast = false;
};

// One frame of flight: 1.5 m/s (6 m/s fast) times `speedScale` along the
// view, its right and world up; the look turns yaw and pitch (2.5 rad/s at
// full stick plus the mouse deltas), pitch kept within +-1.55 rad. Roll and
// field of view stay.
void MoveFreeCamera(Camera& camera, const FreeCameraInput& input, float seconds, bool invertYaw, bool invertPitch,
                    float speedScale);

}  // namespace hv
