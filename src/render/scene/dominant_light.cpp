/*
 * Picks the light that counts most around a point near the camera and eases a direction and weight
 * toward it over successive frames. UpdateDominantLight gathers the lights whose bounds touch a
 * small box, ranks them by importance, takes the strongest of the first four and passes its
 * direction to DominantLight::Update. That method keeps its progress in the caller's state, so the
 * same state has to come back each frame for the easing to continue.
 */
#include "render/scene/dominant_light.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "render/scene/light_cull.h"
#include "render/scene/surface_lighting.h"

namespace hv {

glm::vec4 DominantLight::Update(const glm::vec3& n, float seconds) {
  // Half-angle form of the angle between the old target and n: perpendicular unit vectors give dot
  // 0, then 0.5 * sqrt(2) = 0.707, acos 0.785 and theta 1.571. Both vectors must have unit length;
  // the clamps keep rounding from pushing sqrt or acos out of its domain.
  const float theta = 2.0f * std::acos(std::min(1.0f, 0.5f * std::sqrt(std::max(0.0f, 2.0f * (glm::dot(target, n) + 1.0f)))));
  target = n;
  float start = 0.0f;
  if (theta > 0.7853982f) {
    mode = 0;
  } else if (theta > 0.3926991f) {
    mode = 1;
  } else if (progress == 1.0f) {
    from = n;
    output = glm::vec4(n, 1.0f);
    return output;
  } else {
    // A small change during a running transition keeps its mode and progress; only the end point
    // moves.
    start = progress;
  }
  progress = start + 4.0f * std::max(0.0f, seconds);
  if (progress >= 1.0f) {
    progress = 1.0f;
    from = n;
    output = glm::vec4(n, 1.0f);
    return output;
  }
  if (mode == 0) {
    // The direction switches at progress 0.5, where the weight is 0: progress 0.25 gives the old
    // direction at weight 0.5, progress 0.75 the new one at 0.5.
    output = progress < 0.5f ? glm::vec4(from, 1.0f - 2.0f * progress) : glm::vec4(n, 2.0f * (progress - 0.5f));
  } else {
    const glm::vec3 axis = glm::cross(from, n);
    // Parallel directions have a cross product near zero, and normalizing that would divide by
    // zero.
    if (glm::dot(axis, axis) > 1e-12f) {
      const float alpha = std::acos(std::clamp(glm::dot(from, n), -1.0f, 1.0f));
      const float half = 0.5f * alpha * progress;
      const glm::quat q(std::cos(half), glm::normalize(axis) * std::sin(half));
      output = glm::vec4(q * from, 1.0f);
    } else {
      output = glm::vec4(n, 1.0f);
    }
  }
  return output;
}

void UpdateDominantLight(DominantLight& state, const Camera& camera, const SceneLighting& lighting, float seconds,
                         std::uint64_t frameCounter, bool log) {
  const glm::vec3 f = camera.Forward();
  const glm::vec3 u = camera.Up();
  const glm::vec3 r = glm::normalize(glm::cross(f, u));
  // The probe box and the reference point sit 2.0 along z from the camera.
  const glm::vec3 centre = camera.position + 0.25f * f + glm::vec3(0.0f, 0.0f, 2.0f);
  const glm::vec3 extent = 0.25f * glm::abs(r) + 0.9f * glm::abs(u);
  const glm::vec3 lo = centre - extent;
  const glm::vec3 hi = centre + extent;
  const float radius = 0.5f * 2.0f * std::max({extent.x, extent.y, extent.z});

  struct Candidate {
    const SceneLight* light;
    float importance;
    float strength;
  };
  std::vector<Candidate> candidates;
  for (const SceneLight& light : lighting.lights) {
    const LightBounds box = LightBox(light);
    if (glm::any(glm::lessThan(box.max, lo)) || glm::any(glm::greaterThan(box.min, hi))) continue;
    float spot = 1.0f;
    const float importance = LightImportance(light, centre, radius, spot);
    candidates.push_back({&light, importance, glm::length(light.colour) * spot / 3.1415927f});
  }
  // A stable sort leaves lights of equal importance in scene order, so ties resolve the same way
  // for the same list.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.importance > b.importance; });

  const glm::vec3 reference = camera.position + glm::vec3(0.0f, 0.0f, 2.0f);
  glm::vec3 found(0.0f, -1.0f, 0.0f);
  const SceneLight* chosen = nullptr;
  float best = 0.0f;
  for (std::size_t i = 0; i < std::min<std::size_t>(4, candidates.size()); ++i) {
    const glm::vec3 d = reference - candidates[i].light->position;
    // The strict comparison lets the more important light win at equal strength and never picks
    // one of strength 0. A light exactly at the reference point gives no direction and is passed
    // over.
    if (candidates[i].strength > best && glm::dot(d, d) > 0.0f) {
      found = glm::normalize(d);
      chosen = candidates[i].light;
      best = candidates[i].strength;
    }
  }
  const glm::vec4 out = state.Update(found, seconds);

  if (!log) return;
  const auto name = [](const SceneLight* l) -> std::string {
    if (l == nullptr) return "none";
    return l->name.empty() ? "(effect light)" : l->name;
  };
  LogInfo("dominant light: frame {} eye ({:.3f} {:.3f} {:.3f}) found ({:.3f} {:.3f} {:.3f}) from {} ({} candidates) "
          "out ({:.3f} {:.3f} {:.3f} {:.3f})",
          frameCounter, camera.position.x, camera.position.y, camera.position.z, found.x, found.y, found.z,
          name(chosen), candidates.size(), out.x, out.y, out.z, out.w);
  for (std::size_t i = 0; i < std::min<std::size_t>(6, candidates.size()); ++i) {
    const SceneLight& l = *candidates[i].light;
    LogInfo("dominant light:   {} {} at ({:.3f} {:.3f} {:.3f}) score {:.5f} strength {:.4f}", i, name(&l),
            l.position.x, l.position.y, l.position.z, candidates[i].importance, candidates[i].strength);
  }
}

bool DominantLightLogging() {
  static const bool on = std::getenv("HV_DOMINANT_LOG") != nullptr;
  return on;
}

}  // namespace hv
