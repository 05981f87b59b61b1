/*
 * Works out how small a volume and depth range a light's draw can be limited to. SpotLightBox
 * wraps a cone in an oriented box, which LightVolumeOf weighs against its other candidates, and
 * LightDepthBounds turns a packed light record and a view record into a depth interval. Unusable
 * input yields a zero volume or the full range. The environment switches are read on first use and
 * kept.
 */
#include "render/scene/light_volumes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>

#include "render/scene/frame_constants.h"
#include "render/scene/light_cull.h"
#include "render/scene/view_record.h"

namespace hv {
namespace {

template <class T>
T Get(std::span<const std::uint8_t> bytes, std::size_t at) {
  // A read that would run past the end returns this initial value. A view record that is too short
  // thus gives near 0, and LightDepthBounds answers (0, 1).
  T v{};
  if (at + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + at, sizeof(T));
  return v;
}

}  // namespace

SpotBox SpotLightBox(const SceneLight& light, float s) {
  SpotBox out;
  if (!(light.coneScale > 0.0f) || !(s > 0.0f) || !(light.attenuationExponent > 0.0f) ||
      !std::isfinite(light.coneCosine) || !(glm::length(light.direction) > 1e-6f)) {
    return out;
  }
  const glm::vec3 d = glm::normalize(light.direction);
  const glm::vec3 a = std::fabs(d.y) < 0.95f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
  const glm::vec3 r = glm::normalize(glm::cross(d, a));
  const glm::vec3 u = glm::cross(d, r);
  const float c = std::clamp(light.coneCosine - 0.001f, -1.0f, 1.0f);
  float w = s;
  float nearEnd = -0.05f;
  if (c >= 0.0f) {
    w = std::min(s * std::sqrt(std::max(1.0f - c * c, 0.0f)) + 0.05f, s);
  } else {
    nearEnd = std::max(s * c - 0.05f, -s);
  }
  const float farEnd = s;
  const float h = (farEnd - nearEnd) * 0.5f;
  const glm::vec3 centre = light.position + d * ((nearEnd + farEnd) * 0.5f);
  out.matrix = glm::mat4(glm::vec4(r * w, 0.0f), glm::vec4(u * w, 0.0f), glm::vec4(d * h, 0.0f),
                         glm::vec4(centre, 1.0f));
  // The product of the half extents, the same measure LightVolumeOf uses for its cube. With s 10
  // and c 0.866, w is 5.05 and h is 5.025, which makes about 128 against 1000 for the cube.
  out.volume = w * w * h;
  return out;
}

glm::vec2 LightDepthBounds(std::span<const std::uint8_t> light, std::span<const std::uint8_t> view,
                           const glm::mat4* volume) {
  const glm::vec4 range = Get<glm::vec4>(light, kLightRecordRange);
  // The record holds 1 / reach^4 with the dimmer already added. The maximum below takes a negative
  // dimmer out again: outer 8 with dimmer -2 reads back as reach 6, becomes 8, and gives a radius
  // of 8.21.
  const double reach = std::pow(1.0 / std::max(1e-30, static_cast<double>(range.z)), 0.25);
  const double radius = std::max(reach - range.x, reach) * 1.02 + 0.05;
  const glm::mat4 forward = Get<glm::mat4>(view, kViewRecordForwardView);
  const auto along = [&](const glm::vec3& p) {
    return static_cast<double>(forward[0][2]) * p.x + static_cast<double>(forward[1][2]) * p.y +
           static_cast<double>(forward[2][2]) * p.z + static_cast<double>(forward[3][2]);
  };
  const double z = along(glm::vec3(Get<glm::vec4>(light, kLightRecordPosition)));
  double nearEnd = z - radius;
  double farEnd = z + radius;
  if (volume != nullptr) {
    double lo = INFINITY;
    double hi = -INFINITY;
    for (int k = 0; k < 8; ++k) {
      const glm::vec4 corner = *volume * glm::vec4((k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f,
                                                   (k & 4) ? 1.0f : -1.0f, 1.0f);
      const double t = along(glm::vec3(corner));
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    if (std::isfinite(lo) && std::isfinite(hi)) {
      const double margin = std::max(std::fabs(lo), std::fabs(hi)) * 0.0001 + 0.01;
      nearEnd = std::max(lo - margin, nearEnd);
      farEnd = std::min(hi + margin, farEnd);
    }
  }
  const double n = Get<float>(view, kViewRecordNear);
  if (!(farEnd > 0.0) || !(n > 0.0) || !std::isfinite(nearEnd) || !std::isfinite(farEnd) || !(nearEnd <= farEnd)) {
    return {0.0f, 1.0f};
  }
  // Depth is near / distance, so the far end gives the minimum: near 0.1 and a span from 5 to 25
  // give about 0.004 to 0.02. The factors widen the range slightly against rounding.
  const double minDepth = std::clamp(n / farEnd * 0.9999, 0.0, 1.0);
  const double maxDepth = nearEnd > 0.0 ? std::clamp(n / nearEnd * 1.0001, 0.0, 1.0) : 1.0;
  return {static_cast<float>(minDepth), static_cast<float>(maxDepth)};
}

float ParseContactShadowRays(const char* text) {
  if (text == nullptr) return 2.0f;
  const int n = std::atoi(text);
  // "20" gives 8, while 0, a negative number or text without a number gives 1.
  return static_cast<float>(n < 2 ? 1 : std::min(n, 8));
}

float ContactShadowRays() {
  static const float rays = ParseContactShadowRays(std::getenv("HV_RT_CONTACT_RAYS"));
  return rays;
}

bool ShResolveLegacy() {
  static const bool legacy = [] {
    const char* v = std::getenv("HV_SH_RESOLVE");
    return v != nullptr && std::strcmp(v, "legacy") == 0;
  }();
  return legacy;
}

bool LightDepthBoundsAlternate() {
  static const bool alternate = [] {
    const char* v = std::getenv("HV_LIGHT_DEPTH_BOUNDS");
    return v != nullptr && std::strcmp(v, "alternate") == 0;
  }();
  return alternate;
}

}  // namespace hv
