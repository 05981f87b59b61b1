// Motion blur's values that need no GPU: the camera-cut test of camera
// tracking and the constants the passes of the pipeline "original" derive
// from the frame time, the shutter and the strength setting.
#pragma once

#include <cstdint>

#include "render/scene/camera.h"

namespace hv {

// A cut: the camera moved more than 3 units or turned by more than 45
// degrees (cosine between the forward directions below 0.7071).
bool IsCameraCut(const Camera& current, const Camera& previous);

enum class MotionBlurMode : std::uint8_t { Original, Street, Hdr };
const char* MotionBlurModeName(MotionBlurMode mode);

struct MotionBlurInputs {
  float shutter = 0.0f;          // the lighting's shutter time, seconds
  bool street = false;           // the lighting's street flag
  bool shutter60 = false;        // the lighting's 60-Hz shutter flag
  bool hdrPostChain = false;
  bool sdrSwitch = false;        // keeps HDR output on the SDR passes
  int strengthPercent = 100;     // motion_blur_strength
  double smoothedSeconds = 1.0 / 60.0;
  float frameSeconds = 1.0f / 60.0f;
  float consoleSeconds = 0.0333667f;
};

struct MotionBlurPlan {
  bool run = false;  // false: no pass (shutter below 1 ms or no strength)
  MotionBlurMode mode = MotionBlurMode::Original;
  float period = 0.0f;  // the movement period f, seconds
  float scale = 0.0f;
  float limit = 0.0f;
  float objects = 1.0f;
};

MotionBlurPlan PlanMotionBlur(const MotionBlurInputs& in);

// HV_TRACE_MOTION_BLUR logs on the first call and then on every 120th
// (`call` counts from 0).
bool MotionBlurTraceDue(std::uint64_t call);

}  // namespace hv

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv {

// The camera's rates of change that the street mode extrapolates with.
struct CameraVelocity {
  float yaw = 0.0f, pitch = 0.0f, extra = 0.0f, roll = 0.0f;
  glm::vec3 position{0.0f};
  bool valid = false;
};

// HV_TRACE_MOTION_BLUR is set (read once per process).
bool MotionBlurTraceSwitch();

// Camera tracking's state: what the frame loop handed over, the previous
// camera, the frame time and the matrices the velocity pass and the next
// gathering reproject with.
struct MotionTracking {
  Camera reference;
  float tickSeconds = 0.0f;
  bool continuity = false;
  bool pending = false;
  Camera last;
  bool lastValid = false;
  bool history = false;  // previous transforms of this frame are valid
  glm::mat4 previousViewProjection{1.0f};
  glm::mat4 cameraMotion{1.0f};
  CameraVelocity velocity;
  double smoothedSeconds = 1.0 / 60.0;
  float frameSeconds = 1.0f / 60.0f;
  float consoleSeconds = 0.0333667f;  // 1001 / 30000
  bool cut = false;
  bool upscalerHistoryReset = false;
  bool sdrSwitch = false;  // keeps HDR output on the SDR passes; nothing sets it
  bool trace = MotionBlurTraceSwitch();  // the trace line every 120th recording
  std::uint64_t traceCalls = 0;
};

// The infinite reversed-depth view-projection of `camera` for an output of
// `aspect` (width / height).
glm::mat4 MotionViewProjection(const Camera& camera, float aspect);

// One frame of camera tracking: current camera `c`, frame seconds `t`, the
// pipeline "enhanced", the lighting's street flag and the output's aspect.
void TrackCamera(MotionTracking& m, const Camera& c, float t, bool enhanced, bool street, float aspect);

}  // namespace hv
