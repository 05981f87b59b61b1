/*
 * Turns a frame's lights into the list that gets drawn and the packed records that go with it.
 * CullLights drives the rest: for a light that passes the name filter it builds a box, asks the
 * view tests, derives the fade scales and only then packs the record. A light's position in
 * out.lights is also its record number, so the record is written before the light is appended, and
 * out.bounds runs parallel to the list. The mask matrix slot is settled last, because held lights
 * and lights with a shadow exclusion box put different data there.
 */
#include "render/scene/light_cull.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "render/scene/frame_constants.h"

namespace hv {
namespace {

constexpr float kPi = 3.14159265358979f;
// The tangent of 22.5 degrees. Corners at (1, 0.414), (0.414, 1) and so on form an octagon whose
// edges touch the unit circle from outside, so the ring in LightBox encloses the cone's circle.
constexpr float kOctagon = 0.41421357f;

std::atomic<bool> g_chandelierLogged{false};

void Grow(LightBounds& box, const glm::vec3& p) {
  box.min = glm::min(box.min, p);
  box.max = glm::max(box.max, p);
}

// Nothing here tests `at` against the block, so the caller must check the size first.
template <class T>
void Put(std::span<std::uint8_t> block, std::size_t at, const T& value) {
  std::memcpy(block.data() + at, &value, sizeof(T));
}

float BoxDistance(const LightBounds& box, const glm::vec3& p) {
  const glm::vec3 nearest = glm::clamp(p, box.min, box.max);
  return glm::length(nearest - p);
}

bool NameContains(const std::string& name, const std::string& part) { return name.find(part) != std::string::npos; }

}  // namespace

// Only a positive dimmer extends the range: outer 8 with dimmer 2 reaches 10, with dimmer -2 still
// 8.
float LightReach(const SceneLight& light) { return light.outerRange + std::max(0.0f, light.dimmer); }

LightBounds LightBox(const SceneLight& light) {
  const float range = LightReach(light);
  LightBounds box{light.position - glm::vec3(range), light.position + glm::vec3(range)};
  // Point lights leave here, so an area box does not shrink their bounds.
  if (light.spot == 0) return box;

  // A cone 90 degrees or more from its axis lights the side behind the
  // light as well: the range sphere's box holds all of it.
  if (!(light.coneCosine <= 0.0f)) {
    const float a = std::clamp(std::acos(std::clamp(light.coneCosine, -1.0f, 1.0f)), 1e-10f, kPi * 0.5f);
    // The box spans the light, a tip on the axis and a ring at the cone's edge. Tip and ring lie
    // at slant rather than range, so that the straight line between them touches the range sphere
    // instead of cutting into it. At 60 degrees slant is 1.155 x range, which puts the ring 0.577
    // x range along the axis with a radius of 1.0 x range.
    const float slant = range / std::cos(a * 0.5f);
    const glm::vec3 dir = glm::normalize(light.direction);
    const glm::vec3 u = glm::normalize(light.up);
    const glm::vec3 w = glm::cross(dir, u);
    box = {light.position, light.position};
    Grow(box, light.position + dir * slant);
    static constexpr std::array<std::array<float, 2>, 8> kCorners{{{1, kOctagon},
                                                                   {kOctagon, 1},
                                                                   {-kOctagon, 1},
                                                                   {-1, kOctagon},
                                                                   {-1, -kOctagon},
                                                                   {-kOctagon, -1},
                                                                   {kOctagon, -1},
                                                                   {1, -kOctagon}}};
    const glm::vec3 axisPoint = light.position + dir * (slant * std::cos(a));
    const float radius = slant * std::sin(a);
    for (const auto& k : kCorners) Grow(box, axisPoint + (u * k[0] + w * k[1]) * radius);
  }

  if (light.hasArea != 0) {
    const glm::mat4& m = light.areaToWorld;
    const glm::vec3 centre(m[3]);
    // The area box is the cube from -1 to 1 under areaToWorld, so the summed absolute axes are its
    // half extents in world space.
    const glm::vec3 extent = glm::abs(glm::vec3(m[0])) + glm::abs(glm::vec3(m[1])) + glm::abs(glm::vec3(m[2]));
    box.min = glm::max(box.min, centre - extent);
    box.max = glm::min(box.max, centre + extent);
  }
  return box;
}

glm::vec3 LightLod(const SceneLight& light, const glm::vec3& rankPoint, const glm::vec3& cameraPosition,
                   const glm::vec3& cameraForward, float projectionScale) {
  if (light.lodNearSize == 0.0f && light.lodFarSize == 0.0f) return glm::vec3(1.0f);
  // Level runs from 0 to 3: shadow fades out over 0 to 1, specular over 1 to 2, diffuse over 2 to
  // 3. A light without shadows starts at 1, which holds its shadow scale at 0.
  const float minimum = light.castShadow != 0 ? 0.0f : 1.0f;
  const float depth = glm::dot(cameraForward, rankPoint - cameraPosition);
  // The floor on depth makes a light with a positive radius count as huge when it is beside or
  // behind the camera, hence unfaded.
  const float size = projectionScale * 100.0f * light.lodRadius / std::max(1e-10f, depth);
  float level = minimum;
  if (light.lodNearSize > size) {
    const float span = light.lodFarSize - light.lodNearSize;
    // Equal sizes would divide by zero. Size is below lodNearSize here, so the tiny negative span
    // keeps t positive and fades the light out almost at once.
    const float d = std::fabs(span) > 1e-6f ? span : -1e-6f;
    float t = (size - light.lodNearSize) / d;
    // With near 10, far 2 and size 6, t is 0.5 and squares to 0.25. Normally that is level 0.75,
    // and a shadow caster gets (1, 1, 0.25); with lodFade 1 it is level 1.33 and the result is
    // (0.67, 1, 0).
    t = t * t;
    const bool sharp = light.lodFade == 1.0f;
    const float t0 = sharp ? 0.1f : 1.0f / 3.0f;
    const float t1 = sharp ? 0.55f : 2.0f / 3.0f;
    if (t < t0) {
      level = t / t0;
    } else if (t < t1) {
      level = 1.0f + (t - t0) / (t1 - t0);
    } else {
      level = 2.0f + (t - t1) / (1.0f - t1);
    }
    level = std::min(std::max(minimum, level), 3.0f);
    if (level < 0.0f) return glm::vec3(1.0f);
  }
  const auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return glm::vec3(unit(2.0f - level), unit(3.0f - level), unit(1.0f - level));
}

std::uint32_t LightRecordFlags(const SceneLight& light, bool chandelierExclusion) {
  // The bits stay apart as long as classFlag and street are 0 or 1. CullLights passes false and
  // adds the 4 itself once it has found an exclusion box.
  std::uint32_t flags = light.castShadow != 0 ? 1u : 0u;
  if (chandelierExclusion) flags += 4;
  if (light.tag == kHandyLightTag) flags += 2;
  flags += 8u * light.classFlag;
  flags |= 16u * light.street;
  return flags;
}

glm::mat4 LightMaskMatrix(const SceneLight& light) {
  const glm::vec3 dir = glm::normalize(light.direction);
  const glm::vec3 up = glm::normalize(light.up);
  glm::vec3 lookUp = up;
  // The look-at basis collapses when up runs along the view direction. The negated test also
  // catches the NaN that a zero up vector yields.
  if (!(std::fabs(glm::dot(dir, up)) < 0.95f)) {
    lookUp = std::fabs(dir.y) < 0.95f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
  }
  const glm::mat4 view = glm::lookAtRH(light.position, light.position + dir, lookUp);
  const float f = 1.0f / std::tan(std::max(0.01f, light.coneAngle) * 0.5f);
  glm::mat4 projection(0.0f);
  projection[0][0] = f;
  projection[1][1] = -f;
  // Moves the distance along the axis into w. With the constant 0.005 in z, depth becomes 0.005 /
  // distance: 1 at 0.005 units and 0.001 at 5 units, so nearer is larger and there is no far
  // limit.
  projection[2][3] = -1.0f;
  projection[3][2] = 0.005f;
  glm::mat4 mirrorX(1.0f);
  mirrorX[0][0] = -1.0f;
  return mirrorX * projection * view;
}

bool WriteLightRecord(std::span<std::uint8_t> block, std::uint32_t index, const SceneLight& light,
                      const glm::vec3& lod, bool shadowLegacy) {
  if (index >= kMaxLightRecords) return false;
  const std::size_t base = kLightRecordsOffset + static_cast<std::size_t>(index) * kLightRecordBytes;
  if (base + kLightRecordBytes > block.size()) return false;
  std::memset(block.data() + base, 0, kLightRecordBytes);
  Put(block, base + kLightRecordShadowMatrix, glm::mat4(1.0f));
  Put(block, base + kLightRecordMask, glm::mat4(1.0f));

  const bool spot = light.spot != 0;
  Put(block, base + kLightRecordPosition, glm::vec4(light.position, spot ? 1.0f : 0.0f));
  Put(block, base + kLightRecordColour, glm::vec4(light.colour, light.sourceSize));
  Put(block, base + kLightRecordDirection, glm::vec4(glm::normalize(light.direction), light.shadowBias));
  // Unlike in LightReach, a negative dimmer shortens this reach; LightDepthBounds allows for that
  // when it reads the value back. Outer 8 and dimmer 2 store 1 / 10^4 = 0.0001.
  const float reach = light.outerRange + light.dimmer;
  const float reach4 = reach * reach * reach * reach;
  Put(block, base + kLightRecordRange,
      glm::vec4(light.dimmer, light.innerRange, 1.0f / std::max(1e-12f, reach4), shadowLegacy ? 0.0f : light.viewBias));
  Put(block, base + kLightRecordCone,
      spot ? glm::vec4(light.coneCosine, light.coneScale, light.attenuationExponent, light.dimmer)
           : glm::vec4(0.0f, 0.0f, 0.0f, -1.0f));
  Put(block, base + kLightRecordShadowCone, glm::vec4(light.shadowConeCosine, light.shadowConeScale, 0.0f, 0.0f));
  Put(block, base + kLightRecordScales,
      glm::vec4(light.specular * lod.x, light.diffuse * lod.y, light.shadowDrawRate * lod.z,
                static_cast<float>(LightRecordFlags(light, false))));
  const bool hasMask = light.held != 0;
  // A held light sets exactly one of the two mask words: 30 in the second for a negative index,
  // else index + 1 in the fourth, so that index 0 still reads as 1. RecordLighting takes either as
  // the sign of a mask.
  const std::array<std::int32_t, 4> info{-1, hasMask && light.index < 0 ? 30 : -1,
                                         light.hasArea != 0 ? static_cast<std::int32_t>(light.clipKind) : 0,
                                         hasMask && light.index >= 0 ? light.index + 1 : 0};
  Put(block, base + kLightRecordInfo, info);
  if (light.hasArea != 0) Put(block, base + kLightRecordArea, light.worldToArea);
  return true;
}

bool LightCullSettings::Filtered(const std::string& name) const {
  if (onlySet && !NameContains(name, only)) return true;
  if (skipSet && NameContains(name, skip)) return true;
  return false;
}

LightCullSettings ReadLightCullSettings(const char* only, const char* skip, const char* noViewCull,
                                        const char* changes, const char* lodLog, const char* shadowLegacy) {
  LightCullSettings s;
  // An empty HV_LIGHT_ONLY keeps every light: it is contained in every name.
  if (only != nullptr) {
    s.onlySet = true;
    s.only = only;
  }
  if (skip != nullptr) {
    s.skipSet = true;
    s.skip = skip;
  }
  // These three are on when the variable exists at all, even as "0", while HV_SHADOW_LEGACY must
  // be exactly "1".
  s.noViewCull = noViewCull != nullptr;
  s.changes = changes != nullptr;
  s.lodLog = lodLog != nullptr;
  s.shadowLegacy = shadowLegacy != nullptr && std::strcmp(shadowLegacy, "1") == 0;
  return s;
}

const LightCullSettings& GetLightCullSettings() {
  static const LightCullSettings settings =
      ReadLightCullSettings(std::getenv("HV_LIGHT_ONLY"), std::getenv("HV_FRAME_LIGHT_SKIP"),
                            std::getenv("HV_LIGHT_NO_VIEW_CULL"), std::getenv("HV_LIGHT_CHANGES"),
                            std::getenv("HV_LIGHT_LOD"), std::getenv("HV_SHADOW_LEGACY"));
  return settings;
}

void CullLights(const LightCullInputs& in, const LightCullSettings& settings, std::span<std::uint8_t> block,
                CulledLights& out) {
  out.Clear();
  if (in.lighting == nullptr) return;
  const std::vector<SceneLight>& lights = in.lighting->lights;
  for (const SceneLight& light : lights) {
    if (settings.Filtered(light.name)) continue;
    if (out.lights.size() >= kMaxCulledLights) break;

    const LightBounds box = LightBox(light);
    std::string& reason = out.reason;
    reason.clear();
    if (in.viewTest) {
      in.viewTest(0, light, box, reason);
      if (!reason.empty()) {
        // A light the camera test rejects is still kept when view culling is off, when traced
        // reflections are active and its box is within 40 units, or when the mirror test accepts
        // it. If the mirror rejects it too, both reasons are joined.
        if (settings.noViewCull) {
          reason.clear();
        } else if (in.rtReflections && BoxDistance(box, in.cameraPosition) < 40.0f) {
          reason.clear();
        } else if (in.mirrorCaptured) {
          std::string& mirror = out.mirrorReason;
          mirror.clear();
          in.viewTest(1, light, box, mirror);
          if (mirror.empty()) {
            reason.clear();
          } else {
            reason += "; ";
            reason += mirror;
          }
        }
      }
    }

    const glm::vec3 rank = light.irradiationPointSet != 0 ? light.irradiationPoint : 0.5f * (box.min + box.max);
    const glm::vec3 lod = LightLod(light, rank, in.cameraPosition, in.cameraForward, in.projectionScale);
    // A colour sum of 0.003 at exposure 1 gives 0.0094 and the light is dropped below; at exposure
    // 2 it gives 0.0188 and stays.
    const float gate = (light.colour.r + light.colour.g + light.colour.b) * kPi * in.exposure;

    if (in.trace) {
      // The trace works out its verdict ahead of the real checks, so its order and limits must
      // match theirs: view, lod.y, gate.
      std::string traceReason = reason;
      if (traceReason.empty()) {
        if (lod.y <= 0.0f) {
          traceReason = "lod.y is zero";
        } else if (gate < 0.01f) {
          traceReason = "intensity times exposure below 0.01";
        }
      }
      LogInfo("light cull: {} {} pos ({:.2f} {:.2f} {:.2f}) rank ({:.2f} {:.2f} {:.2f}) dist {:.2f} lod.y {:.4f} "
              "gate {:.4f} shadow {:.3f}{}",
              traceReason.empty() ? "kept" : "DROPPED", light.name, light.position.x, light.position.y,
              light.position.z, rank.x, rank.y, rank.z, glm::length(rank - in.cameraPosition), lod.y, gate,
              light.shadowDrawRate * lod.z, traceReason.empty() ? std::string() : " (" + traceReason + ")");
    }

    if (!reason.empty()) {
      if (settings.changes) out.reasons[light.name] = reason;
      continue;
    }
    if (settings.lodLog && in.frameCounter % 120 == 0) {
      LogInfo("light lod: {} scales ({:.4f} {:.4f} {:.4f}) shadow {:.4f} rank ({:.3f} {:.3f} {:.3f})", light.name,
              lod.x, lod.y, lod.z, light.shadowDrawRate * lod.z, rank.x, rank.y, rank.z);
    }
    // Diffuse is the last scale to fade, so when it is 0 the other two are 0 as well.
    if (lod.y <= 0.0f) {
      if (settings.changes) out.reasons[light.name] = "lod.y is zero";
      continue;
    }
    if (gate < 0.01f) {
      if (settings.changes) out.reasons[light.name] = "intensity times exposure below 0.01";
      continue;
    }

    const auto index = static_cast<std::uint32_t>(out.lights.size());
    WriteLightRecord(block, index, light, lod, settings.shadowLegacy);
    const std::size_t base = kLightRecordsOffset + static_cast<std::size_t>(index) * kLightRecordBytes;

    // The stair chandelier's box keeps its own ceiling out of this light's
    // path-traced shadow.
    bool exclusion = false;
    // Held lights are passed over because their mask slot takes the mask matrix below.
    if (in.pathTracing && light.lightClass == 1 && light.held == 0 && base + kLightRecordBytes <= block.size()) {
      const SceneLight* nearest = nullptr;
      float best = 0.0f;
      for (const SceneLight& other : lights) {
        if (other.stairs != 1 || other.hasArea == 0) continue;
        const float d = glm::length(other.position - light.position);
        if (nearest == nullptr || d < best) {
          nearest = &other;
          best = d;
        }
      }
      if (nearest != nullptr) {
        exclusion = true;
        Put(block, base + kLightRecordMask, nearest->worldToArea);
        if (!g_chandelierLogged.exchange(true)) LogInfo("path lighting: chandelier stair-ceiling shadow exclusion active");
      }
    }
    if (base + kLightRecordBytes <= block.size()) {
      if (exclusion) {
        // The flags sit as a float in the fourth component of the scales. LightRecordFlags was
        // given false, so the 4 is not there yet: a plain shadow caster's 1 becomes 5.
        float flags = 0.0f;
        std::memcpy(&flags, block.data() + base + kLightRecordScales + 12, sizeof flags);
        Put(block, base + kLightRecordScales + 12, flags + 4.0f);
      } else if (light.held != 0) {
        Put(block, base + kLightRecordMask, LightMaskMatrix(light));
      }
    }
    // The list points into the lighting's own vector, which must not be resized or destroyed while
    // the list is in use.
    out.lights.push_back(&light);
    out.bounds.push_back(box);
  }
}

}  // namespace hv
