/*
 * Picks lights and ambient light for one surface on the CPU. SelectSurfaceLighting narrows the
 * lights with cheap box tests, then with the oriented box test, scores the survivors with
 * LightImportance and packs the best three. Probes pass a similar two-stage test and are blended
 * in priority order, earlier ones taking their share first. The functions keep no state between
 * calls; the result depends on the arguments alone.
 */
#include "render/scene/surface_lighting.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace hv {
namespace {

constexpr float kSpotExponent = 2.7182817f;

// Half the length of the box's shadow on the axis. The axis need not be unit length, because
// ObbOverlap compares it with a distance scaled by the same factor.
float Project(const Obb& box, const glm::vec3& axis) {
  return std::fabs(glm::dot(box.axes[0], axis)) * box.half.x + std::fabs(glm::dot(box.axes[1], axis)) * box.half.y +
         std::fabs(glm::dot(box.axes[2], axis)) * box.half.z;
}

}  // namespace

// A column's length becomes the half size, so the matrix is taken to map a cube from -1 to 1: a
// column (0, 3, 0) gives half size 3 along y. A column of almost no length keeps the default axis
// instead of dividing by zero.
Obb ObbFromMatrix(const glm::mat4& m) {
  Obb box;
  box.centre = glm::vec3(m[3]);
  for (int i = 0; i < 3; ++i) {
    const glm::vec3 column(m[i]);
    const float length = glm::length(column);
    box.half[i] = length;
    if (length > 1e-12f) box.axes[static_cast<std::size_t>(i)] = column / length;
  }
  return box;
}

// Separating axis test: two boxes are apart exactly when one of these 15 axes shows a gap.
// Parallel edges give a zero cross product; then both sides are 0 and the small margin keeps that
// axis from reporting a gap.
bool ObbOverlap(const Obb& a, const Obb& b) {
  const glm::vec3 t = b.centre - a.centre;
  std::array<glm::vec3, 15> axes{};
  std::size_t n = 0;
  for (const glm::vec3& x : a.axes) axes[n++] = x;
  for (const glm::vec3& x : b.axes) axes[n++] = x;
  for (const glm::vec3& x : a.axes)
    for (const glm::vec3& y : b.axes) axes[n++] = glm::cross(x, y);
  for (const glm::vec3& axis : axes) {
    const float reach = Project(a, axis) + Project(b, axis) + 1e-6f;
    if (std::fabs(glm::dot(t, axis)) > reach) return false;
  }
  return true;
}

// Adds up the squared distance by which the point lies outside each pair of faces. The limit 1e-6
// is squared too, so a point up to about 0.001 units outside still counts as inside.
bool PointInObb(const glm::vec3& point, const Obb& box) {
  const glm::vec3 d = point - box.centre;
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float excess = std::max(0.0f, std::fabs(glm::dot(d, box.axes[static_cast<std::size_t>(i)])) - box.half[i]);
    sum += excess * excess;
  }
  return sum < 1e-6f;
}

// The falloff 1/d² - d²/reach⁴ reaches zero where d equals reach, the light's range plus the
// surface radius. With d = 2 and reach = 4 it is 0.25 - 4/256, about 0.234; beyond reach it goes
// negative.
float LightImportance(const SceneLight& light, const glm::vec3& point, float radius, float& spotFactor) {
  const glm::vec3 toPoint = point - light.position;
  const float d = glm::length(toPoint);
  spotFactor = 1.0f;
  if (light.spot != 0 && d > 1e-6f) {
    const float dirLength = glm::length(light.direction);
    const float cosTheta = dirLength > 0.0f ? glm::dot(toPoint / d, light.direction / dirLength) : 0.0f;
    spotFactor = std::pow(std::clamp((cosTheta - light.coneCosine) * light.coneScale, 0.0f, 1.0f), kSpotExponent);
    // An infinite cone scale right on the cone's edge gives NaN: no light.
    if (!std::isfinite(spotFactor)) spotFactor = 0.0f;
  }
  // The inner range is a lower bound on the distance, so the score stops growing once the point is
  // closer than that.
  const float dn = std::max(light.innerRange, d);
  const float reach = radius + light.outerRange;
  const float dn2 = dn * dn;
  const float importance = glm::length(light.colour) * spotFactor *
                           (1.0f / std::max(1e-12f, dn2) - dn2 / std::max(1e-12f, reach * reach * reach * reach));
  // The lights are sorted by importance, and NaN has no order: a light
  // whose values are not finite counts for nothing.
  return std::isfinite(importance) ? importance : 0.0f;
}

std::uint32_t SelectSurfaceLighting(const glm::vec3& localMin, const glm::vec3& localMax, const glm::mat4& world,
                                    std::uint8_t viewMask, const std::vector<const SceneLight*>& lights,
                                    const std::vector<LightBounds>& bounds, const std::vector<SceneProbe>& probes,
                                    std::uint32_t reflectionTexture, SurfaceLighting& out) {
  out = SurfaceLighting{};
  out.reflectionTexture = reflectionTexture;

  const glm::vec3 c = 0.5f * (localMin + localMax);
  const glm::vec3 h = 0.5f * (localMax - localMin);
  const glm::vec3 U(world * glm::vec4(c, 1.0f));
  glm::vec3 Z(0.0f);
  for (int axis = 0; axis < 3; ++axis) {
    // Absolute matrix entries give the half extents of the world-aligned box around the
    // transformed local box, whatever its rotation.
    for (int col = 0; col < 3; ++col) Z[axis] += std::fabs(world[col][axis]) * h[col];
  }
  const float r = glm::length(Z);
  Obb surface;
  surface.centre = glm::vec3(world[3]) + c;
  for (int i = 0; i < 3; ++i) {
    const glm::vec3 column(world[i]);
    const float length = glm::length(column);
    glm::vec3 unit(0.0f);
    unit[i] = 1.0f;
    surface.axes[static_cast<std::size_t>(i)] = length > 1e-12f ? column / length : unit;
  }
  surface.half = h;

  struct Pick {
    std::uint32_t index;
    float importance;
    float spot;
  };
  std::vector<Pick> picks;
  // An index must fit in 8 bits and 0xFF marks an empty place, so 254 is the highest index that
  // can be stored.
  const std::size_t count = std::min({lights.size(), bounds.size(), std::size_t{255}});
  for (std::size_t i = 0; i < count; ++i) {
    const SceneLight& light = *lights[i];
    if ((light.viewExclusion & viewMask) != 0) continue;
    const LightBounds& b = bounds[i];
    if (glm::any(glm::lessThan(b.max, U - Z)) || glm::any(glm::greaterThan(b.min, U + Z))) continue;
    if (light.hasArea != 0 && !ObbOverlap(surface, ObbFromMatrix(light.areaToWorld))) continue;
    float spot = 1.0f;
    const float importance = LightImportance(light, U, r, spot);
    picks.push_back({static_cast<std::uint32_t>(i), importance, spot});
  }
  // A stable sort keeps lights of equal importance in culled order, so the choice does not flicker
  // between them.
  std::stable_sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.importance > b.importance; });
  std::uint32_t packed = 0xFFFFFFu;
  std::uint32_t weights = 0;
  for (std::size_t j = 0; j < std::min<std::size_t>(3, picks.size()); ++j) {
    // Empties the place before filling it, as it starts as 0xFF: picks 5 and 2 turn 0xFFFFFF into
    // 0xFF0205.
    packed &= ~(0xFFu << (8 * j));
    packed |= picks[j].index << (8 * j);
    // Ten bits hold 0 to 1023: a spot factor of 0.5 gives 511.5, rounded to 512, and the second
    // light's value is shifted up by 10.
    weights |= static_cast<std::uint32_t>(std::lround(picks[j].spot * 1023.0f)) << (10 * j);
  }
  out.lightWeights = weights;

  // Probes containing the surface, lowest priority first.
  std::vector<const SceneProbe*> taken;
  for (const SceneProbe& probe : probes) {
    const glm::vec3 t(probe.box[3]);
    const glm::vec3 extent = glm::abs(glm::vec3(probe.box[0])) + glm::abs(glm::vec3(probe.box[1])) +
                             glm::abs(glm::vec3(probe.box[2])) + Z;
    if (glm::any(glm::greaterThan(glm::abs(t - U), extent))) continue;
    if (!PointInObb(surface.centre, ObbFromMatrix(probe.box))) continue;
    taken.push_back(&probe);
  }
  std::stable_sort(taken.begin(), taken.end(),
                   [](const SceneProbe* a, const SceneProbe* b) { return a->priority < b->priority; });
  std::array<float, 3> w{};
  float total = 0.0f;
  const std::size_t used = std::min<std::size_t>(3, taken.size());
  // A lone probe gets full weight, with no fade and without its own weight, so the surface does
  // not darken towards the probe's edge.
  if (taken.size() == 1) {
    w[0] = 1.0f;
    total = 1.0f;
  } else {
    // Each probe takes its part of what the earlier ones left: with weights of 1 and fades 0.25
    // and 1, the shares are 0.25 and 0.75.
    float remaining = 1.0f;
    for (std::size_t j = 0; j < used; ++j) {
      const SceneProbe& p = *taken[j];
      const glm::vec3 q(p.worldToBox * glm::vec4(U, 1.0f));
      float f = 1.0f;
      for (int a = 0; a < 3; ++a) {
        // Inside the box q runs from -1 to 1, and fades holds the high sides at 0-2 and the low
        // sides at 3-5. With q = -0.9 and a fade of 4, low is 0.1 * 4 = 0.4.
        const float low = std::clamp((q[a] + 1.0f) * p.fades[static_cast<std::size_t>(a + 3)], 0.0f, 1.0f);
        const float high = std::clamp((1.0f - q[a]) * p.fades[static_cast<std::size_t>(a)], 0.0f, 1.0f);
        f *= std::min(low, high);
      }
      w[j] = p.weight * remaining * f;
      remaining -= w[j];
      total += w[j];
    }
  }
  // Dividing by the total makes the shares sum to 1. When nearly all weight has faded out, the
  // ambient fields keep their zeros instead of blowing up.
  if (!taken.empty() && total >= 1e-5f) {
    glm::vec3 up(0.0f), down(0.0f);
    for (std::size_t j = 0; j < used; ++j) {
      const auto& sh = taken[j]->sh;
      const float k = w[j] / total;
      up += k * glm::max(glm::vec3(0.0f), sh[0] + sh[2] + 2.0f * sh[6]);
      down += k * glm::max(glm::vec3(0.0f), sh[0] - sh[2] + 2.0f * sh[6]);
    }
    // Stored as mean and half difference: mean plus half difference gives back the upper value,
    // mean minus it the lower one.
    out.ambientHalfDifference = 0.5f * (up - down);
    out.ambientMean = 0.5f * (up + down);
  }
  return packed;
}

}  // namespace hv
