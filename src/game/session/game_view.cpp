// The session's cameras (with what a running night does to the view) and
// the blur sway.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "game/session/game.h"

namespace hv::game {

glm::mat4& PlayerBodyMatrix(const PlayerController& controller, glm::mat4& out) {
  out = controller.PoseMatrix();
  if (controller.offsetMode) {
    glm::mat4 shift(1.0f);
    shift[3] = glm::vec4(controller.modeOffset, 1.0f);
    out = shift * out;
  }
  const float lean = controller.bodyLean;
  if (!(lean == 0.0f)) {  // a NaN counts as a lean
    const float c = std::cos(lean);
    const float s = std::sin(lean);
    const glm::vec4 second = out[1];
    const glm::vec4 third = out[2];
    out[1] = c * second + s * third;
    out[2] = c * third - s * second;
  }
  return out;
}

void PanicShake(float panicLevel, std::uint64_t tickCount, float& yaw, float& pitch) {
  if (!(panicLevel > 0.0f)) return;
  const double t = static_cast<double>(tickCount) / 60.0;
  const double k = 0.018 * panicLevel * panicLevel;
  yaw += static_cast<float>((std::sin(37.0 * t) + 0.6 * std::sin(23.3 * t + 1.7)) * k);
  pitch += static_cast<float>((std::sin(41.0 * t + 0.4) + 0.6 * std::sin(19.1 * t)) * k);
}

Camera& Game::CurrentCamera(Camera& out) const {
  if (overrideCameraOn) {
    out = overrideCamera;
    return out;
  }
  out = player->MakeCamera();
  out.position += player->cameraOffset;
  glm::mat4 look;
  if (puzzles->PeepholeTheaterRuns() && puzzles->PeepholeView(look))
    out.position = glm::vec3(look[3]) + out.Forward();
  demos->MakeCamera(out);
  return out;
}

Camera& Game::ViewCamera(Camera& out, bool applyFovOffset) const {
  ComposeViewCamera(out, applyFovOffset);
  if (overrideCameraOn) return out;
  if (night && night->active) {
    ApplyNightView(*night, out);
    return out;
  }
  // The sprint widens the view with its blend.
  if (streetMode || houseSprint || sprintFactor > 1.001f) {
    const float f = SprintBlend();
    out.fieldOfView *= 1.0f + 0.1f * f;
    if (f > 0.0f && !third.on) {
      // The sprint's bob: the eye settles toward the smoothed height and sways
      // with the step phase.
      const float k = f * sprint.smoothedStick;
      const float c = std::clamp(k, 0.0f, 1.0f);
      if (smoothedEyeValid) out.position.y += 0.8f * c * (smoothedEyeHeight - out.position.y);
      out.roll *= 1.0f - 0.8f * c;
      if (k > 0.0f) {
        const float p = sprint.stepPhase;
        const glm::vec3 right = glm::normalize(glm::cross(out.Forward(), out.Up()));
        out.pitch += 0.0022f * k * std::sin(2.0f * p);
        out.roll += 0.0045f * k * std::sin(p);
        out.position += right * (0.007f * k * std::cos(p)) + glm::vec3(0.0f, 0.011f * k * std::cos(2.0f * p), 0.0f);
      }
    }
  }
  return out;
}

void Game::ApplyNightView(SurvivalNight& n, Camera& out) const {
  const bool firstPerson = !third.on;
  // The night's zoom and its look offsets (the view kick's spring).
  out.fieldOfView *= 1.0f + n.fovOffset;
  out.pitch += n.viewKick.x;
  out.yaw += n.viewKick.y;
  // The gun's kick pushes the eye back along the view.
  if (firstPerson) out.position -= n.ViewKick() * out.Forward();
  // Running steadies the roll.
  if (firstPerson) out.roll *= 1.0f - 0.8f * std::clamp(n.RunLevel(), 0.0f, 1.0f);
  glm::vec4 bob;
  if (n.ViewBob(bob) != glm::vec4(0.0f)) {
    const glm::vec3 right = glm::normalize(glm::cross(out.Forward(), out.Up()));
    out.position += right * bob.x + glm::vec3(0.0f, bob.y, 0.0f);
    out.pitch += bob.w;
    out.roll += bob.z;
  }
  // The debug orbit holds the camera on its own.
  if (!(thirdOrbit[2] > 0.0f)) {
    n.FallCamera(out);
    n.WakeCamera(out);
    if (n.waking || n.dead || n.inDemo) n.ClearWalls(out);
  }
  PanicShake(n.shake, tickCount, out.yaw, out.pitch);
  // The hand reaching for the chest light dips the view.
  if (firstPerson) {
    const float w = n.FlashlightViewWeight();
    if (w > 0.0f) {
      out.pitch -= 0.015f * w;
      out.roll -= 0.014f * w;
    }
  }
}

void Game::ApplyPeepholeLook(Camera& out, const Camera& camera) const {
  glm::mat4 look(1.0f);
  if (overrideCameraOn || !puzzles->PeepholeTheaterRuns() || !puzzles->PeepholeView(look)) {
    out = camera;
    return;
  }
  out = camera;
  const float yawOffset = std::fmod(camera.yaw - player->viewYaw, 2.0f * 3.14159265358979f);
  const float pitchOffset = camera.pitch - player->viewPitch;
  const glm::vec2 limited = player->LimitLookDelta(yawOffset, pitchOffset);
  out.yaw = player->viewYaw + limited.x;
  out.pitch = player->viewPitch + limited.y;
  out.position = glm::vec3(look[3]) + out.Forward();
}

void Game::UpdateBlurSway() {
  if (!fade.fullScreenBlur) return;
  Camera camera;
  CurrentCamera(camera);
  const glm::vec3 forward = camera.Forward();
  fade.blurAmount = blurSway.Step(lastTickLength, camera.position, forward,
                                  [this](int upper, int lower) { return RandomInt(upper, lower); });
}

}  // namespace hv::game
