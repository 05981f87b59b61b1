/*
 * Works out the camera a frame is drawn with, and the reference camera and time step for motion
 * blur. The flags from PlanView say whether SmoothTickCamera and LookAheadCamera apply; the latter
 * replaces only the angles of the camera it is given. Nothing is kept between calls except the
 * trace switch.
 */
#include "app/loop/view_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <glm/geometric.hpp>

namespace hv {
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kMinLookPitch = -0.9599311f;  // -55 degrees
constexpr float kMaxLookPitch = 1.2217305f;   // +70 degrees

// Takes off the nearest whole number of turns: going from 3.1 to -3.1 is a difference of -6.2,
// which becomes about +0.083.
float Wrapped(float angle) { return std::remainder(angle, 2.0f * kPi); }

}  // namespace

SmoothedCamera SmoothTickCamera(const Camera& before, const Camera& after, float alpha) {
  const float a = std::clamp(alpha, 0.0f, 1.0f);
  const float yawTurn = Wrapped(after.yaw - before.yaw);
  const float rollTurn = Wrapped(after.roll - before.roll);
  SmoothedCamera out;
  // A snap returns this copy untouched; otherwise the eased fields are overwritten below and the
  // rest stay as they were after the tick.
  out.camera = after;
  // Written so that NaN snaps too.
  if (!(glm::distance(after.position, before.position) <= 1.0f) || !(std::fabs(yawTurn) <= 0.5f) ||
      !(std::fabs(rollTurn) <= 0.5f) || !(std::fabs(after.pitch - before.pitch) <= 0.5f)) {
    out.snapped = true;
    return out;
  }
  out.camera.position = before.position + (after.position - before.position) * a;
  out.camera.pitch = before.pitch + (after.pitch - before.pitch) * a;
  out.camera.fieldOfView = before.fieldOfView + (after.fieldOfView - before.fieldOfView) * a;
  // Counted back from the newer angle, so a = 1 gives it exactly. From 3.1 to -3.1 at a = 0.5 this
  // is -3.1 - 0.042, about -3.142; the result is not wrapped again and can pass -pi.
  out.camera.yaw = after.yaw - yawTurn * (1.0f - a);
  out.camera.roll = after.roll - rollTurn * (1.0f - a);
  return out;
}

bool LookAheadAllowed(const LookAheadState& s) {
  // The lock is tested as a bit, so other bits in lookLocks do not stop the look-ahead.
  return s.paced && !s.ownScene && !s.freeCamera && s.step != 28 && s.promptFamily == 0 && !s.cameraChanged &&
         !s.demoHoldsPlayer && !s.cameraDemo && !s.paused && (s.lookLocks & 2) == 0;
}

ViewPlan PlanView(const LookAheadState& look) {
  ViewPlan plan;
  plan.look = look;
  plan.blend = !look.ownScene;
  plan.easeCamera = plan.blend && !look.freeCamera;
  plan.lookAhead = LookAheadAllowed(look);
  return plan;
}

Camera LookAheadCamera(const Camera& frame, const Camera& tickAgain, const std::array<float, 2>& mouse,
                       bool invertHorizontal, bool invertVertical) {
  Camera out = frame;
  const float dx = invertHorizontal ? -mouse[0] : mouse[0];
  const float dy = invertVertical ? -mouse[1] : mouse[1];
  // The motion is taken from the tick's yaw, not the eased one, so the turn does not lag by the
  // blend.
  out.yaw = tickAgain.yaw - dx;
  out.pitch = std::clamp(tickAgain.pitch - dy, kMinLookPitch, kMaxLookPitch);
  return out;
}

bool ViewAttachTraceEnabled() {
  // Read at the first call, so later changes to the environment have no effect. A variable set to
  // nothing still counts as on.
  static const bool on = std::getenv("HV_VIEW_ATTACH_TRACE") != nullptr;
  return on;
}

std::optional<std::string> ViewAttachTraceLine(std::uint64_t frame, float itemFactor, const Camera& camera,
                                               const std::vector<DrawItem>& draws) {
  const DrawItem* draw = nullptr;
  for (const DrawItem& d : draws) {
    if (d.viewAttached == 1) {
      draw = &d;
      break;
    }
  }
  // A second pass, so that a body-attached draw early in the list cannot win over a view-attached
  // one further on.
  if (draw == nullptr) {
    for (const DrawItem& d : draws) {
      if (d.bodyAttached == 1) {
        draw = &d;
        break;
      }
    }
  }
  if (draw == nullptr) return std::nullopt;
  // Normalized to take out any scale, since the dot products below are read as sines: 0.5 gives 30
  // degrees.
  const glm::vec3 forward = glm::normalize(glm::vec3(draw->world[2]));
  const glm::vec3 up = camera.Up();
  const glm::vec3 right = glm::normalize(glm::cross(camera.Forward(), up));
  // (+ 0 so that a straight aim reads 0.000, not -0.000)
  const auto degrees = [](float dot) { return std::asin(std::clamp(dot, -1.0f, 1.0f)) * 180.0f / kPi + 0.0f; };
  return fmt::format("attach trace: frame {} blend {:.3f} camera yaw {:.4f} gun off right {:.3f} up {:.3f}", frame,
                     itemFactor, camera.yaw, degrees(glm::dot(forward, right)), degrees(glm::dot(forward, up)));
}

Camera MotionReferenceCamera(const MotionReferenceInputs& in) {
  // The order matters: warm-up frames win over a changed camera, and a changed camera over the
  // plain case.
  if (in.warmedUp) return in.frame;
  if (in.cameraChanged) {
    const bool turned = glm::dot(in.beforeTick.Forward(), in.tickAgain.Forward()) < 0.98481f;
    const bool moved = glm::distance(in.beforeTick.position, in.tickAgain.position) > 0.25f;
    if (turned || moved) return in.frame;
    return in.renderAll ? in.beforeTick : in.frame;
  }
  return in.renderAll ? in.beforeTick : in.tickAgain;
}

float MotionTickSeconds(float tickRate, bool cameraDemo, float demoRate) {
  const float tick = 1.0f / (tickRate > 0.0f ? tickRate : 60.0f);
  // The floor keeps the step above zero for a stopped demo: at 60 Hz a rate of 0 gives 1/60000 s.
  return cameraDemo ? tick * std::max(demoRate, 0.001f) : tick;
}

}  // namespace hv
