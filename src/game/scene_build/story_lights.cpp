// Lights the story brings: the cutscenes' own lights and camera overrides,
// the date's hint glint and the intercom monitor's light.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include "core/name_hash.h"
#include "core/math/light_color.h"
#include "game/blend/tick_blend.h"
#include "game/scene_build/game_lights.h"
#include "game/scene_build/stage_lights.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265358979323846f;

// Stand-in for the shared transform blend until it lands: translation and
// column lengths linearly, the rotation by quaternion slerp; alpha 1 or more
// gives `current`.
glm::mat4 BlendPlacement(const glm::mat4& previous, const glm::mat4& current, float alpha) {
  if (alpha >= 1.0f) return current;
  glm::vec3 scaleA(1.0f), scaleB(1.0f);
  glm::mat3 rotA(previous), rotB(current);
  for (int c = 0; c < 3; ++c) {
    // Scale has to come out of the columns first, since quat_cast expects a pure rotation; a zero
    // column is left as it is to avoid dividing by zero.
    scaleA[c] = glm::length(rotA[c]);
    scaleB[c] = glm::length(rotB[c]);
    if (scaleA[c] > 0.0f) rotA[c] /= scaleA[c];
    if (scaleB[c] > 0.0f) rotB[c] /= scaleB[c];
  }
  const glm::quat q = glm::slerp(glm::quat_cast(rotA), glm::quat_cast(rotB), alpha);
  glm::mat4 out(glm::mat3_cast(q));
  // Column lengths of 1 and 3 at alpha 0.25 give 1.5.
  const glm::vec3 scale = scaleA + (scaleB - scaleA) * alpha;
  for (int c = 0; c < 3; ++c) out[c] *= scale[c];
  out[3] = previous[3] + (current[3] - previous[3]) * alpha;
  out[3].w = 1.0f;
  return out;
}

glm::vec3 ToVec(const Rgb& c) { return glm::vec3(c[0], c[1], c[2]); }

}  // namespace

void AddHintGlintLight(const AccentLightPose& pose, const HintGlintSettings& settings, SceneLighting& lighting) {
  if (!pose.lit) return;
  SceneLight light;
  light.tag = kHintGlintTag;
  light.name = "NerithHintGlint";
  light.position = pose.position + settings.offset * pose.direction;
  // Set directly from a fixed tint, without the temperature and solid-angle conversion of the
  // other lights here: intensity 2 at strength 0.5 gives (1, 0.42, 0.7).
  light.colour = settings.intensity * pose.strength * glm::vec3(1.0f, 0.42f, 0.7f);
  light.sourceSize = 0.0f;
  light.innerRange = 0.0f;
  light.outerRange = settings.range;
  light.dimmer = 0.05f;
  light.diffuse = 0.35f;
  lighting.lights.push_back(std::move(light));
}

void AddIntercomLight(const AccentLightPose& pose, const IntercomLightSettings& settings, SceneLighting& lighting) {
  if (!pose.lit) return;
  SceneLight light;
  light.spot = 1;
  light.tag = kIntercomLightTag;
  light.name = "IntercomLight";
  light.position = pose.position;
  light.direction = pose.direction;
  // Up is the part of world +Y at right angles to the beam: direction (1, 0, 0) gives across (0,
  // 0, 1) and up (0, 1, 0). For a vertical beam the cross product vanishes, so +Z is used rather
  // than normalising a zero vector.
  const glm::vec3 across = glm::cross(pose.direction, glm::vec3(0.0f, 1.0f, 0.0f));
  light.up = glm::length(across) <= 1e-4f ? glm::vec3(0.0f, 0.0f, 1.0f)
                                          : glm::normalize(glm::cross(across, pose.direction));
  Rgb c{};
  ColorFromTemperature(c, settings.kelvin, 0.0f, settings.lumen * pose.strength, Rgb{1.0f, 1.0f, 1.0f});
  // The outer angle goes first, and the exponent of 1 has to agree with attenuationExponent below.
  light.colour = ToVec(c) / SpotSolidAngle(settings.outerAngle, settings.innerAngle, 1.0f) / kPi;
  light.sourceSize = LightSizeSine(0.12f);
  light.innerRange = 0.0f;
  light.outerRange = settings.range;
  light.coneCosine = HalfAngleCos(settings.outerAngle);
  light.coneScale = ConeScale(HalfAngleCos(settings.innerAngle), HalfAngleCos(settings.outerAngle));
  light.attenuationExponent = 1.0f;
  light.castShadow = 0;
  light.shadowPriority = 0xC0;
  light.irradiationPoint = pose.position;
  light.irradiationPointSet = 1;
  // The matrix is used as given, without the UnitBox and determinant steps of PlaceStageLight, so
  // whoever sets areaValid must supply an invertible one that already maps the [-1, 1] cube onto
  // the area.
  if (pose.areaValid) {
    light.hasArea = 1;
    light.areaToWorld = pose.area;
    light.worldToArea = glm::inverse(pose.area);
  }
  lighting.lights.push_back(std::move(light));
}

// The cutscene's name keeps equal light names in two cutscenes apart. AddDemoLight hashes the
// result into the tag, so a change of format changes the tags too.
std::string DemoSceneLightName(const DemoSceneLight& light) { return light.demo + "|" + light.light; }

void AddDemoLight(const DemoSceneLight& demo, const TickBlend* blend, SceneLighting& lighting) {
  // Written as a negated comparison so that a NaN lumen is rejected as well.
  if (!demo.on || !(demo.lumen > 0.0f)) return;
  glm::mat4 world = demo.world;
  if (blend != nullptr) {
    for (const CutsceneLightPlacement& previous : blend->cutsceneLights) {
      // Both names must match. A light with no earlier placement, such as one that has just
      // appeared, keeps its current transform unblended.
      if (previous.demo == demo.demo && previous.light == demo.light) {
        world = BlendPlacement(previous.world, demo.world, blend->alpha);
        break;
      }
    }
  }
  SceneLight light;
  light.channelMask = 0;
  light.spot = demo.point ? 0 : 1;
  light.name = DemoSceneLightName(demo);
  light.tag = HashName48(light.name);
  light.position = glm::vec3(world[3]);
  // The beam runs along local -Y with up along local +Z, taken from the blended transform and not
  // from demo.world.
  const LightAxesResult axes = LightAxes(glm::mat3(world), glm::vec3(0.0f, -1.0f, 0.0f));
  light.direction = axes.direction;
  light.up = axes.up;
  Rgb c{};
  ColorFromTemperature(c, demo.kelvin, demo.tint, demo.lumen, Rgb{demo.colour.x, demo.colour.y, demo.colour.z});
  const glm::vec3 colour = ToVec(c);
  light.innerRange = demo.innerRange;
  light.outerRange = std::max(demo.outerRange, 0.01f);
  light.castShadow = demo.castShadow ? 1 : 0;
  light.specular = demo.specular ? 1.0f : 0.0f;
  light.shadowBias = demo.shadowBias * 0.001f;
  light.shadowDrawRate = demo.shadowDrawRate;
  light.sourceSize = LightSizeSine(demo.lightSize);
  light.shadowPriority = 0x80;
  if (demo.point) {
    light.colour = colour / (4.0f * kPi) / kPi;
  } else {
    light.colour = demo.powerScale * colour /
                   SpotSolidAngle(demo.outerAngle, demo.innerAngle, demo.attenuationExponent) / kPi;
    light.coneCosine = HalfAngleCos(demo.outerAngle);
    // Reuses the outer cosine, which must therefore be assigned first.
    light.coneScale = ConeScale(HalfAngleCos(demo.innerAngle), light.coneCosine);
    light.attenuationExponent = demo.attenuationExponent;
    light.shadowConeCosine = HalfAngleCos(demo.shadowOuterAngle);
    light.shadowConeScale = ConeScale(HalfAngleCos(demo.shadowInnerAngle), light.shadowConeCosine);
    light.shadowConeAngle = kPi * demo.shadowOuterAngle / 180.0f;
    light.viewBias = demo.viewBias * 0.001f;
  }
  lighting.lights.push_back(std::move(light));
}

void ApplyDemoCameraParameters(const DemoState& demo, SceneLighting& lighting) {
  const DemoParameterBlock* block = nullptr;
  // The lighting block is chosen when nightDevev is set and the block exists, or when there are no
  // camera settings, in which case it may be absent and nothing is applied. With nightDevev set
  // but no lighting block, the camera settings still apply. The else branch can dereference
  // cameraSettings because this condition has ruled out an empty one.
  if ((demo.nightDevev && demo.lightingParameters) || !demo.cameraSettings) {
    block = demo.lightingParameters ? &*demo.lightingParameters : nullptr;
  } else {
    block = &*demo.cameraSettings;
  }
  if (block != nullptr) {
    // Each bit guards its own values, and those without their bit keep what `lighting` already
    // held: flags of 0x18 change shutter and exposureCompensation only.
    const std::uint32_t f = block->flags;
    if (f & 0x8u) lighting.shutter = block->shutter;
    if (f & 0x10u) lighting.exposureCompensation = block->exposureCompensation;
    if (f & 0x20u) lighting.minExposure = block->minExposure;
    if (f & 0x40u) lighting.maxExposure = block->maxExposure;
    if (f & 0x80u) lighting.bloomSize = block->bloomSize;
    if (f & 0x400u) lighting.keyValue = block->keyValue;
    if (f & 0x800u) lighting.bloomWeight = block->bloomWeight;
    if (f & 0x1000u) lighting.bloomBrightnessExtraction = block->bloomBrightnessExtraction;
    if (f & 0x2000u) {
      lighting.addExpComp = block->addExpComp;
      lighting.addExpCompEv = block->addExpCompEv;
    }
  }
  // The lens is held back only when both night flags are set. Once it applies, focal length is
  // written unconditionally, while focus distance and aperture depend on the lens's own flags,
  // which are separate from the block's.
  if (!(demo.nightDevev && demo.nightHoldsLens) && demo.lens) {
    lighting.focalLength = demo.lens->focalLength;
    if (demo.lens->flags & 0x1u) lighting.focusDistance = demo.lens->focusDistance;
    if (demo.lens->flags & 0x2u) lighting.aperture = demo.lens->aperture;
  }
  // Any `active` value other than 1 leaves the grading untouched.
  if (demo.sceneParameters && demo.sceneParameters->active == 1) {
    const glm::vec3& s = demo.sceneParameters->colorScale;
    lighting.grading.gains = {s.x, s.y, s.z};
    lighting.grading.startSlope = demo.sceneParameters->startSlope;
    lighting.grading.endSlope = demo.sceneParameters->endSlope;
  }
}

}  // namespace hv::game
