// The lit flashlight's reflection probe: each tick the beam is cast with a
// centre ray and four cone rays into the light-probe collision; the hit
// point and surface normal are smoothed, a jump of the point cross-fades
// between the old and the new one, and reflection traps raise the share of
// light that stays in the spot. Scene building makes the flashlight's bounce
// light from this state.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/scene_build/held_pose.h"

namespace hv::game {

namespace {

// The aim left by UpdateHandyAim becomes a beam, and five rays along it yield a target point and
// an averaged normal. The first lit tick or a camera cut takes these directly; later ticks smooth
// the normal and compare the target's depth with the last one to decide whether to cross-fade. The
// point and camera of the previous tick are the memory behind those tests, so they are replaced
// only after use. Weights and attenuations for the new and old point are the result.
constexpr float kPi = 3.14159265358979f;

// The beam's right axis: horizontal, or +x for a beam straight up or down.
glm::vec3 BeamRight(const glm::vec3& forward) {
  const glm::vec3 r = glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), forward);
  return glm::length(r) > 1e-6f ? glm::normalize(r) : glm::vec3(1.0f, 0.0f, 0.0f);
}

}  // namespace

void Game::UpdateHandyReflection(float dt) {
  HandyReflection& s = reflection;
  if (player->spawned == 0 || !flashlightOn) {
    // Clearing settled as well makes the next lit tick start afresh instead of fading from where
    // the light was switched off.
    s.valid = s.settled = false;
    return;
  }
  Camera camera;
  if (bodyView && overrideCameraOn)
    camera = player->MakeCamera();
  else
    CurrentCamera(camera);

  const HeldFrame frame = ViewAngles::ComputeFrame(camera, handyAim.point, handyAim.openingWeight,
                                                   handyAim.cameraDemoWeight, handyAim.swayClock, handyAim.idleWeight);
  s.flashPoint = handyAim.explicitOn ? handyAim.explicitOrigin : frame.position;
  s.beam = handyAim.explicitOn ? handyAim.explicitDirection : frame.direction;

  // The floor keeps range4 above zero for the division in the attenuation.
  const float range = std::max(0.0001f, playerParameters.outerRange);
  const float half = playerParameters.umbraAngle * 0.5f * kPi / 180.0f;
  const glm::vec3 f = s.beam;
  const glm::vec3 r = BeamRight(f);
  const glm::vec3 u = glm::cross(f, r);

  glm::vec3 normalSum(0.0f);
  RayHit hit;
  int cone = 0;
  for (const float sr : {1.0f, -1.0f}) {
    for (const float su : {1.0f, -1.0f}) {
      // 0.7071 is one over the square root of two, so each diagonal ray leans from the axis by
      // exactly half the cone angle.
      const glm::vec3 d = glm::normalize(std::cos(half) * f + std::sin(half) * 0.7071f * (sr * r + su * u));
      if (thirdCollision.Raycast(s.flashPoint, d, range, hit, true)) {
        s.conePoints[cone] = hit.point;
        normalSum += hit.normal;
      } else {
        // A miss counts as a surface at full range facing back along the ray, so open space still
        // gives a usable point and normal.
        s.conePoints[cone] = s.flashPoint + range * d;
        normalSum -= d;
      }
      ++cone;
    }
  }
  glm::vec3 target;
  glm::vec3 probe;
  if (thirdCollision.Raycast(s.flashPoint, f, range, hit, true)) {
    // The light point sits 0.02 in front of the surface, while the trap test uses the surface
    // point itself.
    target = hit.point - 0.02f * f;
    probe = hit.point;
    normalSum += hit.normal;
  } else {
    target = s.flashPoint + (range + 0.02f) * f;
    probe = s.flashPoint + range * f;
    normalSum -= f;
  }

  if (reflectLog) {
    glm::vec3 from = s.flashPoint;
    float left = range;
    for (int i = 0; i < 8 && left > 0.0f; ++i) {
      if (!thirdCollision.Raycast(from, f, left, hit, true)) break;
      const CollisionMesh::Triangle& t = thirdCollision.triangles[hit.triangle];
      const std::string& material = t.surface < thirdCollision.surfaceNames.size() ? thirdCollision.surfaceNames[t.surface]
                                                                                  : std::string();
      LogInfo("reflect ray: {:.3f} m at ({:.3f} {:.3f} {:.3f}) normal ({:.2f} {:.2f} {:.2f}) tags {:#018x} shape {:#x} "
              "prim {:#06x} {}",
              glm::length(hit.point - s.flashPoint), hit.point.x, hit.point.y, hit.point.z, hit.normal.x, hit.normal.y,
              hit.normal.z, t.flags, t.surface, hit.triangle, material);
      // Starting just past the hit keeps the next cast from finding the same surface again.
      from = hit.point + 0.001f * f;
      left -= hit.distance + 0.001f;
    }
  }

  const glm::vec3 forward = camera.Forward();
  if (overrideCameraOn || glm::length(camera.position - s.cameraPosition) > 0.25f ||
      glm::dot(forward, s.cameraForward) < 0.9659f)
    s.settled = false;
  s.cameraPosition = camera.position;
  s.cameraForward = forward;

  // Opposing normals can cancel out; the surface is then taken to face the beam.
  const glm::vec3 n = glm::length(normalSum) > 1e-6f ? glm::normalize(normalSum) : -f;
  const float step = std::max(dt, 0.0f);
  bool spot = false, near = false;  // inside a reflection trap of kind 0 / of another kind
  if (!s.settled) {
    s.newPoint = s.oldPoint = s.lastTarget = target;
    s.newWeight = 1.0f;
    s.oldWeight = 0.0f;
    s.normal = n;
    s.settled = true;
    s.jumping = false;
  } else {
    // The old normal keeps 67 percent of its weight over 1/30 s, whatever the tick length.
    const float k = std::pow(0.67f, 30.0f * step);
    const glm::vec3 blended = k * s.normal + (1.0f - k) * n;
    s.normal = glm::length(blended) > 1e-6f ? glm::normalize(blended) : n;

    RunReflectionTraps(probe, ReflectTrapExtent(), spot, near);

    if (glm::length(s.lastTarget - target) > 1.01f * range) {
      // A leap beyond the beam's range is taken at once: both points end up on the target, and
      // these weights end a running fade below.
      s.oldPoint = target;
      s.newWeight = 1.0f;
      s.oldWeight = 0.0f;
    } else {
      const float depthLast = glm::dot(s.lastTarget - camera.position, forward);
      const float depthNew = glm::dot(target - camera.position, forward);
      // Depth is measured along the view, so sliding sideways over a flat wall ahead starts no
      // fade. A change from 4.0 to 2.5 does, and inside a near trap 0.3 is enough.
      if (std::abs(depthLast - depthNew) > (near ? 0.3f : 1.0f)) {
        if (s.jumping) {
          // A second jump past the halfway mark makes the last target the old point and swaps the
          // weights: 0.7 new and 0.3 old become 0.3 and 0.7, so brightness stays continuous.
          // Before halfway the old point stays.
          if (s.oldWeight < 0.5f) {
            s.oldPoint = s.lastTarget;
            std::swap(s.newWeight, s.oldWeight);
          }
        } else {
          s.oldPoint = s.lastTarget;
          s.newWeight = 0.0f;
          s.oldWeight = 1.0f;
          s.jumping = true;
        }
      }
    }
  }
  if (s.jumping) {
    // The fade takes a third of a second, and the two weights keep summing to 1.
    s.newWeight = std::clamp(s.newWeight + 3.0f * dt, 0.0f, 1.0f);
    s.oldWeight = std::clamp(s.oldWeight - 3.0f * dt, 0.0f, 1.0f);
    s.jumping = !(s.newWeight >= 1.0f && s.oldWeight <= 0.0f);
  }
  // The share moves by 1.5 a second, so going from none to full takes two thirds of a second.
  s.spotShare = std::clamp(s.spotShare + (spot ? 0.05f : -0.05f) * 30.0f * dt, 0.0f, 1.0f);
  if (reflectLog)
    LogInfo("reflect: hit ({:.3f} {:.3f} {:.3f}) weights {:.2f} {:.2f} spot share {:.2f}", target.x, target.y, target.z,
            s.newWeight, s.oldWeight, s.spotShare);
  s.lastTarget = s.newPoint = target;

  const float range4 = range * range * range * range;
  const glm::vec3* points[2] = {&s.newPoint, &s.oldPoint};
  for (int i = 0; i < 2; ++i) {
    const float d = std::max(0.001f, glm::dot(*points[i] - camera.position, forward));
    // The second term brings the light to zero exactly at full range. With range 10 and depth 5
    // the result is 0.04 - 0.0025 = 0.0375; very near surfaces are capped at 1.
    s.attenuation[i] = std::clamp(1.0f / (d * d) - d * d / range4, 0.0f, 1.0f);
  }
  s.valid = true;
  if (!bodyView) ++s.updates;
}

}  // namespace hv::game
