#include "render/scene/motion_blur.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace hv {

bool IsCameraCut(const Camera& current, const Camera& previous) {
  const float distance = glm::length(current.position - previous.position);
  const float cosine = glm::dot(glm::normalize(current.Forward()), glm::normalize(previous.Forward()));
  return !(distance <= 3.0f) || !(cosine >= 0.7071f);
}

const char* MotionBlurModeName(MotionBlurMode mode) {
  switch (mode) {
    case MotionBlurMode::Street: return "street";
    case MotionBlurMode::Hdr: return "hdr";
    case MotionBlurMode::Original: break;
  }
  return "original";
}

MotionBlurPlan PlanMotionBlur(const MotionBlurInputs& in) {
  MotionBlurPlan plan;
  if (!(in.shutter >= 0.001f)) return plan;
  plan.mode = in.street                          ? MotionBlurMode::Street
              : in.hdrPostChain && !in.sdrSwitch ? MotionBlurMode::Hdr
                                                 : MotionBlurMode::Original;
  const bool street = plan.mode == MotionBlurMode::Street;
  const float f = street ? static_cast<float>(in.smoothedSeconds) : in.consoleSeconds;
  const float g = f / 0.03336666666666667f;
  plan.period = f;
  float a = 0.0f;
  if (in.shutter60 && plan.mode != MotionBlurMode::Hdr) {
    a = in.shutter * 60.0f / (street ? 1.0f : std::max(0.001f, g));
  } else {
    a = in.shutter / f;
  }
  const float strength = static_cast<float>(std::clamp(in.strengthPercent, 0, 100)) * 0.01f;
  if (strength <= 0.001f) return plan;
  plan.scale = a * 0.5f * strength;
  if (street) {
    plan.limit = std::min(30.0f * static_cast<float>(in.smoothedSeconds), 1.0f) * strength;
    plan.objects = 1.0f;
  } else {
    plan.limit = std::min(g, 1.0f) * strength;
    plan.objects = std::max(in.consoleSeconds / std::max(0.0001f, in.frameSeconds), 1.0f);
  }
  plan.run = std::isfinite(plan.scale);
  return plan;
}

bool MotionBlurTraceDue(std::uint64_t call) { return call % 120 == 0; }

}  // namespace hv
