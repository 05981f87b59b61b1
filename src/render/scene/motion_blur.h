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
