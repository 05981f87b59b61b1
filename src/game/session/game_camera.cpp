// The view camera's composition: the eye camera with the field-of-view offset,
// the third-person offset blended in by its weight and re-aimed at what the
// eyes look at, and the debug orbit; and the frame loop's two transforms for
// the frames between ticks while third person blends in.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "game/session/game.h"

namespace hv::game {

namespace {

constexpr float kDegree = 0.017453292f;
constexpr float kPi = 3.14159265358979f;

float Smoothstep(float w) { return (3.0f - 2.0f * w) * w * w; }

// The orbit's bones, picked by a negative orbit height.
constexpr std::string_view kOrbitBones[] = {"SKL_013_LHAND", "SKL_023_RHAND", "SKL_004_HEAD",  "SKL_000_WAIST",
                                            "SKL_002_CHEST", "SKL_032_LFOOT", "SKL_042_RFOOT"};

bool OrbitWorldAxis() {
  static const bool on = std::getenv("HV_THIRD_ORBIT_WORLD") != nullptr;
  return on;
}

// The yaw and pitch whose view direction is the unit vector d.
void LookAlong(const glm::vec3& d, float& yaw, float& pitch) {
  yaw = std::atan2(-d.x, -d.z);
  pitch = std::asin(std::clamp(d.y, -1.0f, 1.0f));
}

}  // namespace

glm::vec3 ViewForward(float yaw, float pitch) {
  return glm::vec3(-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch));
}

glm::vec3 ViewRight(float yaw) { return glm::vec3(std::cos(yaw), 0.0f, -std::sin(yaw)); }

float WrapPi(float a) {
  a = std::fmod(a + kPi, 2.0f * kPi);
  if (a < 0.0f) a += 2.0f * kPi;
  return a - kPi;
}

float Game::FieldOfViewOffset() const {
  if (fieldOfViewSetting == 0.0f || overrideCameraOn) return 0.0f;
  if (puzzles->PeepholeTheaterRuns()) return 0.0f;
  Camera demoCamera;
  if (demos->MakeCamera(demoCamera) || player->handBackPending != 0) return 0.0f;
  // After a cutscene hands the camera back the eye blends from the
  // cutscene's place to the player's as the player walks; the widening
  // grows with that blend rather than arriving in one tick at its end.
  const float handedBack = 1.0f - std::clamp(player->handBackBlend, 0.0f, 1.0f);
  return fieldOfViewSetting * kDegree * std::clamp((1.35f - player->zoom) / 0.35f, 0.0f, 1.0f) * handedBack;
}

Camera& Game::PlayerCamera(Camera& out) const {
  out = player->MakeCamera();
  out.AddFieldOfView(FieldOfViewOffset());
  return out;
}

Camera& Game::PlayerEyeCamera(Camera& out) const {
  PlayerCamera(out);
  out.fieldOfView = std::clamp(out.fieldOfView, 0.34906584f, 2.0943952f);
  return out;
}

void Game::SetCameraRollShare(float share) {
  if (player) player->headRollScale = std::isnan(share) ? 1.0f : std::clamp(share, 0.0f, 1.0f);
}

float Game::CameraRollShare() const { return player ? player->headRollScale : 1.0f; }

Camera& Game::ComposeViewCamera(Camera& out, bool applyFovOffset) const {
  CurrentCamera(out);
  const float offset = applyFovOffset ? FieldOfViewOffset() : 0.0f;
  if (!third.on || overrideCameraOn || !(third.weight > 0.0f)) {
    out.AddFieldOfView(offset);
  } else {
    const float w = third.weight;
    const float g = Smoothstep(w);
    const float h = 1.0f - g;
    out.AddFieldOfView(offset * h);
    const glm::vec3 eye = out.position;
    const glm::vec3 view = ViewForward(out.yaw, out.pitch);
    const glm::vec3 target = eye + third.roomAhead * view;
    const glm::vec3 p = ThirdPersonPosition(out.yaw, out.pitch);
    if (night && night->active) {
      // The sideways and upward part arrives first, the backward part from weight 0.4 on.
      const glm::vec3 o = p - eye;
      const glm::vec3 along = glm::dot(o, view) * view;
      const float s1 = Smoothstep(std::clamp((w - 0.4f) / 0.6f, 0.0f, 1.0f));
      const float s2 = Smoothstep(std::clamp(w / 0.4f, 0.0f, 1.0f));
      out.position = eye + s1 * along + s2 * (o - along);
    } else {
      out.position = h * eye + g * p;
    }
    out.roll *= h;
    const glm::vec3 toTarget = target - out.position;
    const float length = glm::length(toTarget);
    if (length > 0.001f) {
      float yaw = 0.0f, pitch = 0.0f;
      LookAlong(toTarget / length, yaw, pitch);
      out.yaw += g * std::clamp(WrapPi(yaw - out.yaw), -0.35f, 0.35f);
      out.pitch += g * std::clamp(pitch - out.pitch, -0.35f, 0.35f);
    }
  }

  const float distance = thirdOrbit[2];
  if (distance > 0.0f) {
    glm::mat4 body;
    PlayerBodyMatrix(*player, body);
    const float height = thirdOrbit[3];
    glm::vec3 centre = glm::vec3(body[3]) + glm::vec3(0.0f, height, 0.0f);
    if (height < 0.0f) {
      // -1 the left hand ... -7 and below the right foot; the unsigned cast
      // sends heights between -0.5 and 0 to the right foot as well.
      const auto pick = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(0.5f - height)) - 1);
      const std::string_view bone = kOrbitBones[std::min<std::uint32_t>(pick, 6)];
      const anim::PlayerAnimator& animator = third.drawPose ? player->bodyAnimator : player->walkAnimator;
      glm::mat4 boneMatrix;
      if (animator.BoneMatrix(bone, boneMatrix)) centre = glm::vec3(body * boneMatrix[3]);
    }
    glm::vec2 facing(0.0f, 1.0f);
    if (!OrbitWorldAxis()) {
      const glm::vec2 column(body[2].x, body[2].z);
      if (glm::length(column) >= 1e-4f) facing = glm::normalize(column);
    }
    const float a = thirdOrbit[0] * kDegree;
    const float e = thirdOrbit[1] * kDegree;
    out.position = centre + distance * glm::vec3(-(facing.x * std::cos(a) + facing.y * std::sin(a)) * std::cos(e),
                                                 std::sin(e), (facing.x * std::sin(a) - facing.y * std::cos(a)) * std::cos(e));
    const glm::vec3 toCentre = centre - out.position;
    if (glm::length(toCentre) > 0.0f) LookAlong(glm::normalize(toCentre), out.yaw, out.pitch);
    out.roll = 0.0f;
  }
  return out;
}

Camera& Game::ReanchorCamera(Camera& out, const Camera& a, const Camera& b) const {
  out = b;
  if (!third.on || overrideCameraOn || !(third.weight > 0.0f)) return out;
  const glm::vec3 pivot = ThirdPersonPivot();
  const auto frame = [](const Camera& c, glm::vec3& right, glm::vec3& forward, glm::vec3& up) {
    right = ViewRight(c.yaw);
    forward = ViewForward(c.yaw, c.pitch);
    up = glm::cross(right, forward);
  };
  glm::vec3 ra, fa, ua, rb, fb, ub;
  frame(a, ra, fa, ua);
  frame(b, rb, fb, ub);
  const glm::vec3 rel = a.position - pivot;
  out.position = pivot + glm::dot(rel, ra) * rb + glm::dot(rel, fa) * fb + glm::dot(rel, ua) * ub;
  return out;
}

glm::mat4& Game::ThirdPersonTurn(glm::mat4& out, const Camera& a, const Camera& b) const {
  out = glm::mat4(1.0f);
  if (!third.on || overrideCameraOn || !(third.weight > 0.0f) || !(night && night->active)) return out;
  const glm::vec3 fa = ViewForward(a.yaw, 0.0f);
  const glm::vec3 fb = ViewForward(b.yaw, 0.0f);
  // The signed turn about +y that takes a's flat direction to b's.
  const float angle = std::atan2(fa.z * fb.x - fa.x * fb.z, fa.x * fb.x + fa.z * fb.z);
  const glm::vec3 pivot = ThirdPersonPivot();
  out = glm::translate(glm::mat4(1.0f), pivot) * glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 1.0f, 0.0f)) *
        glm::translate(glm::mat4(1.0f), -pivot);
  return out;
}

}  // namespace hv::game
