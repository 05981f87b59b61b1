// The switches of the game lights, the hand-held light and its reflections.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/env_number.h"
#include "core/log.h"
#include "core/math/light_color.h"
#include "game/blend/tick_blend.h"
#include "game/scene_build/game_lights.h"
#include "game/scene_build/held_pose.h"
#include "game/scene_build/render_scene_builder.h"
#include "game/scene_build/stage_lights.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265358979323846f;

// Perpendicular to `d` (unit) and normalised; zero when too short.
glm::vec3 PerpendicularUnit(const glm::vec3& v, const glm::vec3& d) {
  // The projection removes the part of `v` along `d`, which is exact only for a unit `d`. A `v`
  // nearly parallel to `d` yields the exact zero vector, and HandyLightUp tests for that.
  const glm::vec3 p = v - glm::dot(v, d) * d;
  const float length = glm::length(p);
  return length > 1e-5f ? p / length : glm::vec3(0.0f);
}

// The shortest turn from unit `from` to unit `to`; for opposite vectors a
// half turn about an axis across `from`, chosen from its larger horizontal
// component.
glm::quat ShortestTurn(const glm::vec3& from, const glm::vec3& to) {
  const float c = glm::dot(from, to);
  // Opposite vectors leave both 1 + c and the cross product at zero, so the general formula below
  // would normalise a zero quaternion.
  if (1.0f + c < 1e-6f * glm::length(from) * glm::length(to)) {
    const glm::vec3 axis = std::fabs(from.x) > std::fabs(from.z) ? glm::vec3(-from.y, from.x, 0.0f)
                                                                  : glm::vec3(0.0f, -from.z, from.y);
    return glm::quat(0.0f, glm::normalize(axis));
  }
  const glm::vec3 axis = glm::cross(from, to);
  // The quaternion (1 + cos, cross) points along the half-angle rotation and needs only
  // normalising. From +X to +Y, c is 0 and the axis (0, 0, 1), giving (0.707, 0, 0, 0.707), a 90
  // degree turn about Z.
  return glm::normalize(glm::quat(1.0f + c, axis.x, axis.y, axis.z));
}

bool EnvSet(const EnvironmentLookup& get, const char* name) { return get(name) != nullptr; }

// Set and its integer value 0.
bool EnvZero(const EnvironmentLookup& get, const char* name) {
  const char* v = get(name);
  return v != nullptr && DecimalPrefixValue(v) == 0;
}

}  // namespace

HintGlintSettings ReadHintGlintSettings(const char* text) {
  HintGlintSettings s;
  // Parsing stops at the first field that does not match and keeps the earlier ones: "0.8,0.1"
  // sets intensity and offset and leaves range at 0.3.
  if (text != nullptr) (void)std::sscanf(text, "%f,%f,%f", &s.intensity, &s.offset, &s.range);
  return s;
}

IntercomLightSettings ReadIntercomLightSettings(const char* text) {
  IntercomLightSettings s;
  if (text != nullptr) {
    (void)std::sscanf(text, "%f,%f,%f,%f,%f", &s.lumen, &s.kelvin, &s.outerAngle, &s.innerAngle, &s.range);
  }
  return s;
}

// Each field starts at its struct default, and an unset variable leaves that default in place.
GameLightOptions ReadGameLightOptions(const EnvironmentLookup& get) {
  GameLightOptions o;
  if (const char* v = get("HV_RENDER_OFF")) o.handyOff = std::strstr(v, "handy") != nullptr;
  o.handyPoseLog = EnvSet(get, "HV_HANDY_POSE_LOG");
  if (const char* v = get("HV_STREET_HANDY_GAIN")) {
    char* end = nullptr;
    const float gain = std::strtof(v, &end);
    // strtof leaves `end` at the start when it finds no number, so "abc" keeps the gain of 16
    // while "8x" gives 8.
    if (end != v) o.streetGain = gain;
  }
  o.reflect = !EnvZero(get, "HV_REFLECT");
  o.reflectSample = EnvSet(get, "HV_REFLECT_SAMPLE");
  o.vfxTrace = EnvSet(get, "HV_VFX_TRACE_LOG");
  // Just the first character counts: "0" and "0.5" both turn the capture off, and an empty value
  // leaves it on.
  if (const char* v = get("HV_MIRROR_CAPTURE")) o.mirrorCapture = v[0] != '0';
  o.mirrorTrace = EnvSet(get, "HV_MIRROR_TRACE");
  if (const char* v = get("HV_MIRROR_SHADOW_CONE")) o.mirrorShadowConeHandy = std::strcmp(v, "handy") == 0;
  o.mirrorLightShadow = !EnvZero(get, "HV_MIRROR_LIGHT_SHADOW");
  // The sense is inverted here: setting the switch to 0 turns the exclusion on.
  o.mirrorViewExclusion = EnvZero(get, "HV_MIRROR_LIGHT_CAMERA") ? 1 : 0;
  o.mirrorLightClip = !EnvZero(get, "HV_MIRROR_LIGHT_CLIP");
  if (const char* v = get("HV_MIRROR_LIGHT_OFF")) o.mirrorLightOff = v[0] == '1';
  o.hintGlint = ReadHintGlintSettings(get("HV_NERITH_HINT_GLINT"));
  o.intercom = ReadIntercomLightSettings(get("HV_INTERCOM_LIGHT"));
  return o;
}

const GameLightOptions& GameLightOptionsFromEnv() {
  static const GameLightOptions options = ReadGameLightOptions([](const char* name) { return std::getenv(name); });
  return options;
}

// The fade flag is read only when the target changes, so clearing it halfway does not cut a
// running fade short.
void HandyTintFade::Advance(const glm::vec3& tint, const glm::vec3& fallback, bool fade, float seconds) {
  const glm::vec3 target = tint == glm::vec3(1.0f) ? fallback : tint;
  // The first call takes its target outright, otherwise the light would fade in from the white
  // defaults.
  if (!started) {
    current = from = last = target;
    started = true;
  }
  // Written so that a NaN component counts as a change.
  if (!(target.x == last.x && target.y == last.y && target.z == last.z)) {
    // Starting from the colour now shown, not from the old target, keeps a change in mid-fade from
    // jumping.
    from = current;
    last = target;
    if (fade) {
      timeLeft = 2.0f;
    } else {
      timeLeft = 0.0f;
      current = target;
    }
  }
  if (timeLeft > 0.0f) {
    // A new fade already advances in the call that starts it. After 0.5 s, timeLeft is 1.5 and t
    // is 0.75, so the colour is a quarter target and three quarters `from`; clamping at zero lands
    // exactly on the target.
    timeLeft = std::max(0.0f, timeLeft - seconds);
    const float t = timeLeft / 2.0f;
    current = (1.0f - t) * target + t * from;
  }
}

// The roll is measured about the beam against a camera without roll, then applied to the real
// camera's up, so the mask also follows the camera's own roll.
glm::vec3 HandyLightUp(const Camera& camera, const glm::vec3& direction, float rollOffset, float rollTarget,
                       float rollWeight) {
  // The hand's resting aim at yaw 0: ahead and a little up.
  const glm::vec3 hold = glm::normalize(glm::angleAxis(camera.yaw, glm::vec3(0.0f, 1.0f, 0.0f)) *
                                        glm::vec3(-0.00036132568f, 0.435671f, -0.9001059f));
  const glm::vec3 up0 = PerpendicularUnit(glm::vec3(0.0f, 1.0f, 0.0f), hold);
  // The two factors are the cosine and sine of about -57.3 degrees, so this is `up0` turned about
  // `hold` and still of unit length. Changing one factor alone would break that.
  const glm::vec3 u1 = 0.5400788f * up0 - 0.8416145f * glm::cross(hold, up0);

  const glm::vec3 d = glm::normalize(direction);
  // The resting up vector is carried along by the smallest turn that brings the resting aim onto
  // the beam, then projected again to stay square to it.
  const glm::vec3 u2 = PerpendicularUnit(ShortestTurn(hold, d) * u1, d);

  Camera level = camera;
  level.roll = 0.0f;
  const glm::vec3 a = PerpendicularUnit(level.Up(), d);
  const glm::vec3 b = PerpendicularUnit(camera.Up(), d);
  // With the beam along either camera up vector there is no reference to measure roll from, so the
  // hand's own up is returned without offset or target.
  if (glm::dot(a, a) == 0.0f || glm::dot(b, b) == 0.0f) {
    const float length = glm::length(u2);
    return length > 0.0f ? u2 / length : u2;
  }

  // Both vectors are square to `d`, so atan2 gives the signed angle from `a` to `u2` about the
  // beam.
  float roll = std::atan2(glm::dot(d, glm::cross(a, u2)), glm::dot(a, u2)) + rollOffset * kPi / 180.0f;
  if (rollWeight > 0.0f) {
    // The remainder picks the short way round: from 170 towards -170 degrees the difference is 20,
    // not -340, and a weight of 0.5 ends at 180.
    roll += std::min(1.0f, rollWeight) * std::remainder(rollTarget * kPi / 180.0f - roll, 2.0f * kPi);
  }
  return glm::normalize(glm::angleAxis(roll, d) * b);
}

void AddReflectLights(const HandyLightInputs& game, const SceneLight& handy, const GameLightOptions& options,
                      SceneLighting& lighting) {
  const ReflectionSample& r = game.reflection;
  if (!options.reflect || !r.present) return;
  lighting.reflectReadBack = options.reflectSample && !game.freeCamera ? 1 : 0;
  lighting.reflectSampleRequest = r.sampleRequest;
  lighting.reflectSamplePoint = r.samplePoint;
  // A colour read more than 8 frames ago is ignored, and the reflections then take the hand-held
  // light's colour unchanged.
  const bool useReadBack = options.reflectSample && r.readBackValid && r.readBackAge <= 8;
  const glm::vec3 factor = useReadBack ? r.readBack : glm::vec3(1.0f);
  if (options.vfxTrace) {
    LogInfo(
        "reflect trace: hit ({:.4f} {:.4f} {:.4f}), handy RGB ({:.3f} {:.3f} {:.3f}), readback {} age {} ({:.3f} "
        "{:.3f} {:.3f}), used colour ({:.3f} {:.3f} {:.3f}), weights ({:.3f} {:.3f}), attenuation ({:.5f} {:.5f}), "
        "spot share {:.3f}",
        r.hits[0].x, r.hits[0].y, r.hits[0].z, handy.colour.x, handy.colour.y, handy.colour.z, r.readBackValid,
        r.readBackAge, r.readBack.x, r.readBack.y, r.readBack.z, factor.x, factor.y, factor.z, r.weights[0],
        r.weights[1], r.attenuations[0], r.attenuations[1], r.spotShare);
  }
  static constexpr const char* kPointNames[2] = {"reflectLightPoint1", "reflectLightPoint2"};
  static constexpr const char* kSpotNames[2] = {"reflectLight0", "reflectLight02"};
  const float u = r.spotShare;
  for (int i = 0; i < 2; ++i) {
    const float m = r.weights[static_cast<std::size_t>(i)];
    const float s = r.attenuations[static_cast<std::size_t>(i)] * m * 2.5f;
    const auto make = [&](float v, bool spot) {
      SceneLight light;
      // Each hit owns two consecutive tags, point then spot, so the four possible lights use
      // offsets 0 to 3 and stay distinct.
      light.tag = kReflectLightTag + 2u * static_cast<std::uint64_t>(i) + (spot ? 1u : 0u);
      light.name = spot ? kSpotNames[i] : kPointNames[i];
      light.position = r.hits[static_cast<std::size_t>(i)];
      // `handy.colour` already holds the power scale and the street gain, so neither may be
      // applied again here.
      light.colour = v * factor * handy.colour;
      light.innerRange = 0.4f * game.parameters.innerRange;
      light.outerRange = 0.4f * game.parameters.outerRange;
      light.dimmer = 4.0f;
      light.specular = 0.0f;
      light.castShadow = 0;
      if (spot) {
        light.spot = 1;
        light.direction = r.bounce;
        // A nearly vertical bounce would be almost parallel to +Y and leave the spot without a
        // usable up vector, so +Z takes over.
        light.up = std::fabs(r.bounce.y) < 0.95f ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(0.0f, 0.0f, 1.0f);
        light.coneCosine = HalfAngleCos(200.0f);
        light.coneScale = ConeScale(1.0f, HalfAngleCos(200.0f));
        light.attenuationExponent = 1.0f;
      } else if (options.vfxTrace) {
        LogInfo("reflect trace: {} position ({:.4f} {:.4f} {:.4f}) RGB ({:.3f} {:.3f} {:.3f}) range {:.3f}",
                light.name, light.position.x, light.position.y, light.position.z, light.colour.x, light.colour.y,
                light.colour.z, light.outerRange + light.dimmer);
      }
      lighting.lights.push_back(std::move(light));
    };
    // The negated test also skips a NaN weight.
    if (!(m > 0.0f)) continue;
    // The spot share divides the strength between the two lights. With attenuation 0.2, weight 1
    // and share 0.4, s is 0.5, the point gets 0.6 * 0.5 = 0.3 and the spot 1.5 * 0.4 * 0.5 = 0.3.
    const float vPoint = (1.0f - u) * s;
    if (u < 1.0f && vPoint > 0.0f) make(vPoint, false);
    const float vSpot = 1.5f * u * s;
    if (u > 0.0f && vSpot > 0.0f) make(vSpot, true);
  }
}

void RenderSceneBuilder::AddHandyLight(HandyLightInputs& game, const Camera& camera, float seconds,
                                       SceneLighting& lighting, const TickBlend* blend) {
  const GameLightOptions& options = gameLightOptions;
  // This runs before the early return so that a tint fade keeps its timing while the light is off.
  // On that return, `game.radiance` keeps its previous value.
  handyTint_.Advance(game.tint, game.fallbackTint, game.tintFade, seconds);
  if (options.handyOff || !game.on) return;

  SceneLight light;
  light.spot = 1;
  light.channelMask = 63;
  light.tag = kHandyLightTag;
  light.name = "PlayerHandyLight";
  // The shadow cone is fixed and does not follow umbraAngle. 39 degrees is its half angle and
  // 1.3613568 radians its full 78 degrees, so the two must change together.
  light.shadowConeCosine = std::cos(39.0f * kPi / 180.0f);
  light.shadowConeScale = 1e5f;
  light.shadowConeAngle = 1.3613568f;
  light.shadowBias = -0.01f;
  light.viewBias = -0.005f;
  light.castShadow = 1;
  light.held = 1;

  const HeldFrame pose = ViewAngles::ComputeFrame(camera, game.aimTarget, game.holdBlend, game.loweredBlend,
                                                  game.breathClock, game.breathWeight);
  glm::vec3 position = pose.position;
  glm::vec3 direction = pose.direction;
  const glm::vec3 forward = camera.Forward();
  const glm::vec3 cameraUp = camera.Up();
  const glm::vec3 right = glm::normalize(glm::cross(forward, cameraUp));
  if (options.handyPoseLog) {
    const glm::vec3 rel = (position - camera.position) * 1000.0f;
    const glm::vec3 local(glm::dot(direction, right), glm::dot(direction, cameraUp), glm::dot(direction, forward));
    LogInfo("handy pose: frame {} at ({:.1f} {:.1f} {:.1f}) aim {:+.3f} {:+.3f} breath {:.2f}", game.frame,
            glm::dot(rel, right), glm::dot(rel, cameraUp), glm::dot(rel, forward),
            std::atan2(local.x, local.z) * 180.0f / kPi, std::asin(std::clamp(local.y, -1.0f, 1.0f)) * 180.0f / kPi,
            game.breathWeight);
  }
  // The fixed pose replaces the hand's pose after the pose log, which therefore reports the hand.
  // Its direction must not be zero, because it is normalised below.
  if (game.fixedPose) {
    position = game.fixedPosition;
    direction = game.fixedDirection;
  }

  if (game.bodyFlash) {
    glm::vec3 p = game.bodyFlashPoint;
    // A point that moved more than one unit since the previous tick counts as a jump and is taken
    // as it is, not drawn sliding between the two places.
    if (blend != nullptr && blend->bodyFlashValid && glm::distance(blend->bodyFlashPoint, p) <= 1.0f) {
      p = blend->alpha * p + (1.0f - blend->alpha) * blend->bodyFlashPoint;
    }
    if (game.thirdPerson) {
      if (game.freeCamera || game.freeCameraBody || (game.thirdPersonBody && !game.statusBit0)) {
        position = p;
      } else {
        // The light eases from the hand to the body point until thirdPersonTime reaches 0.25. At
        // 0.0625, w is 0.25 and the smoothing makes it 0.15625.
        float w = std::clamp(4.0f * game.thirdPersonTime, 0.0f, 1.0f);
        w = w * w * (3.0f - 2.0f * w);
        position = (1.0f - w) * position + w * p;
      }
    } else if (game.freeCamera || game.thirdPersonBody) {
      position = p;
    }
  }

  const glm::vec3 d = glm::normalize(direction);
  glm::vec3 up;
  // These cases keep the mask upright to the camera and ignore the hand's roll and its offsets.
  if (game.fixedPose || game.nightDevev) {
    up = PerpendicularUnit(cameraUp, d);
  } else {
    float offset = game.maskRollOffset;
    float target = game.maskRollTarget;
    float weight = game.maskRollWeight;
    if (blend != nullptr) {
      // An alpha of 1 gives this tick's values and 0 the previous tick's.
      const float a = blend->alpha;
      offset = a * offset + (1.0f - a) * blend->maskRollOffset;
      target = a * target + (1.0f - a) * blend->maskRollTarget;
      weight = a * weight + (1.0f - a) * blend->maskRollWeight;
    }
    up = HandyLightUp(camera, d, offset, target, weight);
  }
  if (options.handyPoseLog) {
    const glm::vec3 a = PerpendicularUnit(cameraUp, d);
    const float roll = std::atan2(glm::dot(d, glm::cross(a, up)), glm::dot(a, up)) * 180.0f / kPi;
    LogInfo("handy mask: frame {} roll {:+.3f} clip roll {:+.3f}", game.frame, roll, game.maskRollOffset);
  }
  light.position = position;
  light.direction = d;
  light.up = up;

  const HandyLightParameters& p = game.parameters;
  const glm::vec3 base = p.colour * handyTint_.current;
  Rgb c{};
  ColorFromTemperature(c, p.kelvin, 0.0f, p.lumen, Rgb{base.x, base.y, base.z});
  const float solidAngle = SpotSolidAngle(p.umbraAngle, p.penumbraAngle, p.attenuationExponent);
  // Dividing by the cone's solid angle turns luminous flux into intensity, so a narrower beam of
  // equal lumen is brighter.
  glm::vec3 colour = glm::vec3(c[0], c[1], c[2]) / solidAngle * p.powerScale / kPi;
  // The gain must come before the radiance is written back and the reflections are added, since
  // both take their strength from this colour.
  if (game.street) colour *= options.streetGain;
  game.radiance = colour / kHandyRadianceScale;
  light.colour = colour;

  light.sourceSize = LightSizeSine(p.lightSize);
  light.innerRange = p.innerRange;
  // Outdoors the range is at least 14: a parameter of 9 becomes 14, while 20 stays 20.
  light.outerRange = game.street ? std::max(p.outerRange, 14.0f) : p.outerRange;
  light.dimmer = p.dimmer;
  light.coneCosine = HalfAngleCos(p.umbraAngle);
  light.coneScale = ConeScale(HalfAngleCos(p.penumbraAngle), HalfAngleCos(p.umbraAngle));
  light.attenuationExponent = p.attenuationExponent;
  light.coneAngle = p.umbraAngle * kPi / 180.0f;
  light.street = game.street ? 1 : 0;
  lighting.lights.push_back(light);
  // The local `light` is passed, not the element just stored, because the call appends to the same
  // vector and may move its elements.
  AddReflectLights(game, light, options, lighting);
}

}  // namespace hv::game
