/*
 * Boils a frame's light and probe records down to the small inputs effects are lit with: a block
 * of at most three lights plus an ambient for a box, or separate terms for a single point. The two
 * light rankings differ. The point route skips spots and bounds a light by its outer range, while
 * the box route also takes spots and widens the reach by the dimmer. For ambient, the box route
 * first blends up to three containing probes in priority order and falls back on the plain probe
 * mean that the point route uses directly. Nothing is kept between calls.
 */
#include "game/effects/effect_light_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace hv::vfx {
namespace {

constexpr float kSpotFactorExponent = 2.718282f;
constexpr float kOutdoorDemoSpotHeight = 5.0f;
constexpr float kOutdoorDemoSpotUp = 0.1f;
constexpr float kNoSoftening = 0.01f;

// The probe's position in its box frame, where the box spans -1..1.
glm::vec3 BoxLocal(const SceneProbe& probe, const glm::vec3& p) {
  // The w of 1 lets the matrix's translation apply. The result's w is dropped without a divide, so
  // worldToBox has to be affine.
  return glm::vec3(probe.worldToBox * glm::vec4(p, 1.0f));
}

// The box weight: `weight` times the fade towards the nearer face per axis;
// zero outside the box. The fades are stored +x, +y, +z, then -x, -y, -z.
float BoxWeight(const SceneProbe& probe, const glm::vec3& l) {
  float w = probe.weight;
  for (int a = 0; a < 3; ++a) {
    // With l.x = 0.8 and a +x fade of 2 the positive side gives 0.2 x 2 = 0.4. At l.x = 1.2 it is
    // negative and clamps to 0, which zeroes the whole product.
    const float towardsNegative = std::clamp((1.0f + l[a]) * probe.fades[static_cast<std::size_t>(3 + a)], 0.0f, 1.0f);
    const float towardsPositive = std::clamp((1.0f - l[a]) * probe.fades[static_cast<std::size_t>(a)], 0.0f, 1.0f);
    w *= std::min(towardsNegative, towardsPositive);
  }
  return w;
}

// Points into the caller's light list, so it is valid only while that list is not resized; it
// lives no longer than one LightBlockAt call.
struct Candidate {
  const SceneLight* light = nullptr;
  float score = 0.0f;
  float spotFactor = 1.0f;
  float softening = kNoSoftening;
};

float Pow4(float x) {
  const float x2 = x * x;
  return x2 * x2;
}

}  // namespace

glm::vec3 ProbeAmbient(std::span<const SceneProbe> probes, const glm::vec3& p) {
  glm::vec3 sum(0.0f);
  float total = 0.0f;
  const SceneProbe* nearest = nullptr;
  float nearestDistance = 1e30f;
  for (const SceneProbe& probe : probes) {
    const glm::vec3 l = BoxLocal(probe, p);
    const float t = BoxWeight(probe, l);
    if (t > 0.0f) {
      sum += t * probe.sh[0];
      total += t;
    }
    // Distance is in box units, not metres, so of two boxes equally far away in the scene the
    // larger one counts as nearer. A point inside a box whose fades are zero gets distance 0, and
    // that box then serves as the fallback.
    const glm::vec3 outside(std::max(0.0f, std::fabs(l.x) - 1.0f), std::max(0.0f, std::fabs(l.y) - 1.0f),
                            std::max(0.0f, std::fabs(l.z) - 1.0f));
    const float distance = glm::length(outside);
    if (distance < nearestDistance) {
      nearestDistance = distance;
      nearest = &probe;
    }
  }
  if (total > 0.0f) return sum / total;
  // nearest stays null when no distance compares below the start value, as with NaN positions; the
  // first probe then stands in.
  if (!probes.empty()) return (nearest != nullptr ? *nearest : probes.front()).sh[0];
  return glm::vec3(0.02f);
}

glm::vec3 PointLightSum(std::span<const SceneLight> lights, const glm::vec3& p) {
  struct Kept {
    float score = 0.0f;
    glm::vec3 contribution{0.0f};
  };
  // Kept in descending score order; only the first `count` entries are filled.
  Kept kept[3];
  std::size_t count = 0;
  for (const SceneLight& light : lights) {
    if (light.spot != 0 || !(light.outerRange > 0.0f)) continue;
    const float d = glm::distance(p, light.position);
    if (!(d < light.outerRange)) continue;
    const float a = std::max(0.01f, d * d);
    // The second term brings the light smoothly to zero at its range. With range 10 and d = 5, a
    // is 25 and k = 0.04 - 0.0025 = 0.0375; at d = 10 both terms are 0.01. The floor on `a` limits
    // 1 / a to 100 close to the light.
    const float k = std::max(0.0f, 1.0f / a - a / Pow4(light.outerRange));
    const Kept entry{0.0f, light.colour * k};
    const float score = entry.contribution.x + entry.contribution.y + entry.contribution.z;
    // Insert where it beats strictly; ties stay behind the earlier light.
    std::size_t at = count;
    while (at > 0 && score > kept[at - 1].score) --at;
    if (at >= 3) continue;
    // Starting at index 2 when the list is full lets the weakest entry be overwritten instead of
    // shifted past the array.
    for (std::size_t i = std::min<std::size_t>(count, 2); i > at; --i) kept[i] = kept[i - 1];
    kept[at] = Kept{score, entry.contribution};
    count = std::min<std::size_t>(count + 1, 3);
  }
  glm::vec3 sum(0.0f);
  for (std::size_t i = 0; i < count; ++i) sum += kept[i].contribution;
  return sum;
}

LightBlock LightBlockAt(const SceneLighting& lighting, bool outdoor, const glm::vec3& c, const glm::vec3& e) {
  LightBlock block;
  const float extent = std::max({e.x, e.y, e.z});

  // Candidate lights, in list order, for the stable sort below.
  std::vector<Candidate> candidates;
  candidates.reserve(std::min<std::size_t>(lighting.lights.size(), 16));
  for (const SceneLight& light : lighting.lights) {
    if (light.spot > 1 || (light.viewExclusion & 1u) != 0 || !(light.outerRange > 0.0f)) continue;
    const bool spot = light.spot == 1;
    if (outdoor && spot && light.position.y < kOutdoorDemoSpotHeight && light.direction.y > kOutdoorDemoSpotUp &&
        light.name.find("DemoLightFunctor") != std::string::npos)
      continue;
    const float reach = light.outerRange + light.dimmer;
    bool overlaps = true;
    for (int a = 0; a < 3; ++a) {
      // Compares the box with a cube around the light, axis by axis, so a light near a corner can
      // pass although its sphere misses the box.
      if (c[a] + e[a] < light.position[a] - reach || c[a] - e[a] > light.position[a] + reach) overlaps = false;
    }
    if (!overlaps) continue;

    const glm::vec3 offset = c - light.position;
    const float d = glm::length(offset);
    float w = 1.0f;
    if (spot) {
      // A light at the box centre has no direction to it; s = 1 treats the centre as lying on the
      // beam's axis and avoids dividing by zero.
      float s = 1.0f;
      if (d > 1e-6f) {
        const float axisLength = glm::length(light.direction);
        s = axisLength > 0.0f ? glm::dot(offset / d, light.direction / axisLength) : 0.0f;
      }
      // Maps the cosine from the cone's edge inwards to 0..1. With coneCosine 0.5, coneScale 4 and
      // s = 0.625 the base is 0.5 and w about 0.15. The clamp also keeps a negative base out of
      // pow.
      w = std::pow(std::clamp((s - light.coneCosine) * light.coneScale, 0.0f, 1.0f), kSpotFactorExponent);
    }
    float softening = kNoSoftening;
    float floor = light.innerRange;
    if (outdoor) {
      // For an outdoor spot with extent 2, inner range 0.5 and outer range 20, this gives 3, and
      // the next line raises it to 7.
      softening = std::max(1.5f * extent, std::max(0.01f, light.innerRange));
      if (spot) softening = std::max(softening, 0.35f * light.outerRange);
      floor = softening;
    }
    const float q = std::pow(std::max(floor, d), 2.0f);
    const float r = light.outerRange + extent;
    // With w = 1, d = 4, a smaller floor and r = 10 the bracket is 0.0625 - 0.0016. Scores are not
    // cut at zero, so a light scoring zero or less still takes a slot when fewer than three better
    // ones overlap.
    const float score =
        glm::length(light.colour) * w * (1.0f / std::max(1e-12f, q) - q / std::max(1e-12f, Pow4(r)));
    candidates.push_back({&light, score, w, softening});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  const std::size_t taken = std::min<std::size_t>(candidates.size(), 3);
  for (std::size_t i = 0; i < taken; ++i) {
    const Candidate& k = candidates[i];
    block.lightPosition[i] = k.light->position;
    // The cone is evaluated once, at the box centre, and baked into the colour.
    block.lightColour[i] = k.light->colour * k.spotFactor;
    block.lightInvReach4[i] = 1.0f / std::max(1e-12f, Pow4(k.light->outerRange + k.light->dimmer));
    block.lightSoftening[i] = k.softening;
  }
  block.lightCount = static_cast<std::uint32_t>(taken);

  // Ambient: the boxes containing the centre, by priority.
  std::vector<const SceneProbe*> containing;
  for (const SceneProbe& probe : lighting.probes) {
    const glm::vec3 l = BoxLocal(probe, c);
    if (std::fabs(l.x) <= 1.001f && std::fabs(l.y) <= 1.001f && std::fabs(l.z) <= 1.001f)
      containing.push_back(&probe);
  }
  std::stable_sort(containing.begin(), containing.end(),
                   [](const SceneProbe* a, const SceneProbe* b) { return a->priority < b->priority; });
  float weights[3] = {0.0f, 0.0f, 0.0f};
  float total = 0.0f;
  const std::size_t used = std::min<std::size_t>(containing.size(), 3);
  // A lone box counts fully even where its fades would give zero, so it does not drop to the
  // fallback below.
  if (containing.size() == 1) {
    weights[0] = 1.0f;
    total = 1.0f;
  } else {
    float remaining = 1.0f;
    for (std::size_t i = 0; i < used; ++i) {
      // Earlier boxes cover later ones. Box weights 0.6 and 0.5 become 0.6 and 0.5 x 0.4 = 0.2;
      // divided by the total of 0.8 they are shares of 0.75 and 0.25.
      weights[i] = BoxWeight(*containing[i], BoxLocal(*containing[i], c)) * remaining;
      remaining -= weights[i];
      total += weights[i];
    }
  }
  if (total < 1e-5f) {
    block.ambient = ProbeAmbient(lighting.probes, c);
  } else {
    glm::vec3 ambient(0.0f);
    for (std::size_t i = 0; i < used; ++i) {
      const auto& sh = containing[i]->sh;
      // Negative channels are cut per probe before blending, so one probe cannot subtract from
      // another.
      ambient += glm::max(glm::vec3(0.0f), sh[0] + sh[2] + 2.0f * sh[6]) * weights[i] / total;
    }
    block.ambient = ambient;
  }
  return block;
}

LightingSample SampleLighting(const SceneLighting& lighting, const glm::vec3& position, bool ambientOnly) {
  LightingSample sample;
  if (ambientOnly) {
    sample.ambient = ProbeAmbient(lighting.probes, position);
  } else {
    sample.point = PointLightSum(lighting.lights, position);
    sample.directional = lighting.moonRadiance;
  }
  return sample;
}

}  // namespace hv::vfx
