/*
 * Reshapes the frame's SceneLighting in place from a snapshot of the night. From copies the
 * night's values into a plain Inputs, and Apply works from that snapshot, the tunables and the
 * lighting. Apply changes the frame-wide fields (focus, fog, gains, moon) as it goes and gathers
 * the per-light factors in a LightSteps, which GradeLight then applies to each light in one walk;
 * the probes are scaled after that. Most steps multiply what is already there, so a second Apply
 * on the same lighting would compound, and each frame needs freshly built lighting.
 */
#include "game/survival/grade/survival_grade.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "game/session/game.h"
#include "game/stages/player_controller.h"
#include "game/survival/hud/night_look.h"
#include "game/survival/lamps/street_lamps.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/taskdraws/survival_task_things.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {
namespace {

using Grade = SurvivalGrade;
using Class = SurvivalGrade::LightClass;

float Smooth(float x) {
  const float c = std::clamp(x, 0.0f, 1.0f);
  return c * c * (3.0f - 2.0f * c);
}

// One decimal from the front of `text` (leading blanks skipped, an optional
// sign); false when none parses.
bool TakeNumber(std::string_view& text, float& out) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // The sign is taken by hand because from_chars does not accept a leading plus.
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  float value = 0.0f;
  const char* first = text.data() + i;
  // The fixed format takes no exponent, so "1e3" reads as 1 and leaves "e3" in the text. On
  // failure neither `text` nor `out` has been changed.
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc{} || end == first) return false;
  out = negative ? -value : value;
  // Consuming the parsed part lets ParsePair call again for the second number: "5 45" leaves "
  // 45".
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

float NumberFrom(const char* name, float fallback) {
  const char* text = std::getenv(name);
  return text == nullptr ? fallback : Grade::ParseNumber(text, fallback);
}

float Film() {
  static const float v = NumberFrom("HV_SURVIVAL_FILM", 0.4f);
  return v;
}
float BlackoutTorch() {
  static const float v = NumberFrom("HV_SURVIVAL_BLACKOUT_TORCH", 32.0f);
  return v;
}
const glm::vec2& BlackoutReach() {
  static const glm::vec2 v = [] {
    const char* text = std::getenv("HV_SURVIVAL_BLACKOUT_REACH");
    const glm::vec2 fallback(5.0f, 45.0f);
    return text == nullptr ? fallback : Grade::ParsePair(text, fallback);
  }();
  return v;
}
float ColdFog() {
  static const float v = NumberFrom("HV_SURVIVAL_COLD_FOG", 6.0f);
  return v;
}

// Clearing the two lowest bits lets one comparison cover four consecutive tags. It relies on
// kReflectLightTag having those bits zero.
bool IsReflect(const SceneLight& l) { return (l.tag & ~std::uint64_t{3}) == kReflectLightTag; }

// Scaling every coefficient by the same colour changes a probe's brightness and tint but not the
// directions its light comes from.
void ScaleProbes(SceneLighting& lighting, const glm::vec3& by) {
  for (SceneProbe& p : lighting.probes)
    for (glm::vec3& c : p.sh) c *= by;
}

glm::vec3 ColourScale(const SceneLighting& lighting) {
  const auto& g = lighting.grading.gains;
  return {g[0], g[1], g[2]};
}
void SetColourScale(SceneLighting& lighting, const glm::vec3& v) { lighting.grading.gains = {v.x, v.y, v.z}; }

// Eases the camera toward a close focus by a weight `a`: it rises over 0.35 s while the pull comes
// in and falls over 0.4 s once focusPullEnd is 0 or more. At 0.175 s in, `a` is 0.5 and the focal
// length is halfway to 85.
void FocusPull(const Grade::Inputs& in, SceneLighting& lighting) {
  if (in.focusPull <= 0) return;
  const float a = in.focusPullEnd < 0 ? Smooth(in.focusPullIn / 0.35f) : 1.0f - Smooth(in.focusPullOut / 0.4f);
  // Written as a negated test so that a NaN weight also leaves the lens alone.
  if (!(a > 0.01f)) return;
  lighting.depthOfField = 1;
  if (in.bodySeen) {
    // The distance to the body is set outright, while the other branch blends toward 0.5 m by the
    // weight.
    lighting.focusDistance = in.bodyFocusDistance;
    lighting.depthOfFieldFlags |= 1u;
  } else {
    lighting.focusDistance = (1.0f - a) * lighting.focusDistance + 0.5f * a;
  }
  lighting.focalLength = 85.0f * a + (1.0f - a) * lighting.focalLength;
  lighting.aperture = a + (1.0f - a) * lighting.aperture;
}

// What the light steps do this frame, worked out once for every light.
struct LightSteps {
  // The defaults change nothing for ordinary lights. `level`, `brighten`, `reach` and `outage` are
  // read only when `dim` is set, so Apply fills them only then.
  bool studio = false;
  bool warm = false;
  glm::vec3 warmScale{1.0f};
  float film = 0.4f;
  bool red = false;
  glm::vec3 tint{1.0f};
  float torchSpecular = 1.0f;
  glm::vec3 torchScale{1.0f};
  bool dim = false;
  float level = 1.0f;        // the street's light
  float brighten = 1.0f;     // the flashlight's and its reflections' in the dark
  glm::vec2 reach{5.0f, 45.0f};
  float outage = 1.0f;
};

// Each light goes through the steps in their order: the studio's dark, the
// warm shift, the fill lights, the red light, the flashlight, the dimming.
// A step changes one light from that light's values alone, so one walk
// gives what a walk per step would.
void GradeLight(const LightSteps& s, SceneLight& l) {
  const Class cls = Grade::Classify(l);
  if (cls == Class::Ordinary) {
    if (s.studio) l.colour = glm::vec3(0.0f);
    if (s.warm) l.colour *= s.warmScale;
    if (l.spot != 0) {
      // A low spot pointing within about 20 degrees of the horizontal becomes a fill: it gives up
      // its shadow and highlight and keeps only the `film` share of its colour.
      if (l.castShadow != 0 && l.position.y < 5.0f && std::fabs(l.direction.y) < 0.35f) {
        l.castShadow = 0;
        l.classFlag = 1;
        l.colour *= s.film;
        l.specular = 0.0f;
      }
    } else if (l.position.y < 3.0f && l.outerRange <= 12.0f) {
      l.specular = 0.0f;
      l.classFlag = 1;
    }
    if (s.red) l.colour *= s.tint;
    // The street lamps take the outage level alone. The street's level also falls with the number
    // of dead lamps, which would darken the lamps still burning.
    if (s.dim) l.colour *= std::string_view(l.name) == std::string_view("SurvivalLamp") ? s.outage : s.level;
    return;
  }
  if (l.tag == kHandyLightTag) {
    // The range is raised to at least 14 m before the stretch, so a 10 m flashlight reaches 19.6
    // m.
    l.outerRange = std::max(l.outerRange, 14.0f) * 1.4f;
    l.innerRange = std::max(l.innerRange, 1.1f);
    l.specular *= s.torchSpecular;
    l.colour *= s.torchScale;
    if (s.dim) {
      const float c = s.level, d = 1.0f - c;
      // Blends toward the dark reach as the level falls; the max keeps the dark from ever
      // shortening a range. With an outer range of 19.6, a reach of 45 and a level of 0.5, the
      // result is 32.3 m.
      l.innerRange = c * l.innerRange + d * std::max(s.reach.x, l.innerRange);
      l.outerRange = c * l.outerRange + d * std::max(s.reach.y, l.outerRange);
      l.colour *= s.brighten;
    }
  } else if (s.dim && IsReflect(l)) {
    l.colour *= s.brighten;
  }
}

}  // namespace

SurvivalGrade::LightClass SurvivalGrade::Classify(const SceneLight& light) {
  // Tags are tested before names, so a tagged light is special even when it has no name.
  if (light.tag == kHandyLightTag || light.tag == kMirrorLightTag || IsReflect(light)) return Class::Special;
  const std::string_view name = light.name;
  if (name.empty()) return Class::Unnamed;
  // Whole names compare their lengths first.
  if (name == std::string_view("NerithHintGlint") || name == std::string_view("IntercomLight")) return Class::Special;
  if (name.size() >= 7 && name.find(std::string_view("ChrSpot")) != std::string_view::npos) return Class::CharacterSpot;
  return Class::Ordinary;
}

float SurvivalGrade::BatteryFlicker(const Inputs& in) {
  // The capacity test also guards the divisions below against zero.
  if (in.playerDown || in.wakeUp || in.torchCapacity <= 0.0f || in.torchCharge >= 0.25f * in.torchCapacity)
    return 1.0f;
  const double t = in.clock;
  // The product of the two sines passes 0.72 only briefly, which gives short drops to 0.55;
  // between them the light ripples from 0.8 to 1.
  const float b = std::sin(27.0f * t) * std::sin(43.0f * t) > 0.72f ? 0.55f : 0.9f + 0.1f * std::sin(19.0f * t);
  // `o` is how strongly the flicker shows: 0.45 just under a quarter charge, 1 when empty. With
  // half of that quarter left it is 0.725, so a drop to 0.55 comes out as about 0.67.
  const float o = 0.45f + 0.55f * (1.0f - std::clamp(in.torchCharge / (0.25f * in.torchCapacity), 0.0f, 1.0f));
  return o * b + (1.0f - o);
}

float SurvivalGrade::ParseNumber(std::string_view text, float fallback) {
  float v = fallback;
  return TakeNumber(text, v) ? v : fallback;
}

// A missing second number keeps only its own fallback: "8" with a fallback of (5, 45) gives (8,
// 45). A bad first number discards the pair.
glm::vec2 SurvivalGrade::ParsePair(std::string_view text, const glm::vec2& fallback) {
  glm::vec2 out = fallback;
  if (!TakeNumber(text, out.x)) return fallback;
  if (!TakeNumber(text, out.y)) out.y = fallback.y;
  return out;
}

SurvivalGrade::Inputs SurvivalGrade::From(const Parts& night) {
  const NightRulesState& rules = night.rules;
  const NightLookState& look = night.look;
  Inputs in;
  in.active = rules.active;
  // An idle night returns the defaults without touching the look, the lamps or the player.
  if (!in.active) return in;
  in.redLight = rules.hellLevel;
  in.fogLevel = rules.fogLevel;
  in.warmLevel = look.warmLevel;
  in.clock = rules.clock;
  in.lampsOut = rules.lampsOut;
  in.studioOn = night.taskThings.studioOn;
  in.playerDown = rules.dead;
  in.wakeUp = night.player.waking;
  in.torchColour = rules.torchLight;
  in.torchCharge = look.torchCharge;
  in.torchCapacity = look.torchCapacity;
  in.focusWeight = look.focusWeight;
  in.focusDistance = look.focusDistance;
  in.focusPull = look.focusPull;
  in.focusPullEnd = look.focusPullEnd;
  in.focusPullIn = look.focusPullIn;
  in.focusPullOut = look.focusPullOut;
  in.streetLevel = night.lamps.StreetLightLevel();
  in.outageLevel = night.lamps.OutageLevel();
  in.lampsOnFraction = night.lamps.LampsOnFraction();
  in.streetLampTint = night.lamps.StreetLampTint();
  // The body's point is needed only while a pull focuses on it.
  if (in.focusPull > 0 && night.game.player != nullptr && night.heldPose.BodySeenFromOutside()) {
    in.bodySeen = true;
    Camera camera;
    night.game.ViewCamera(camera, true);
    glm::mat4 body(1.0f);
    PlayerBodyMatrix(*night.game.player, body);
    // Column 3 of the body matrix is its position and column 1 its up axis. The dot product below
    // measures depth along the view rather than straight-line distance, and the 0.5 floor covers a
    // body beside or behind the camera.
    const glm::vec3 point = glm::vec3(body[3]) + 1.2f * glm::vec3(body[1]);
    in.bodyFocusDistance = std::max(0.5f, glm::dot(camera.Forward(), point - camera.position));
  }
  return in;
}

void SurvivalGrade::GradeLighting(const Parts& night, SceneLighting& lighting) {
  if (!night.rules.active) return;
  Apply(From(night), lighting);
}

void SurvivalGrade::Apply(const Inputs& in, SceneLighting& lighting) {
  if (!in.active) return;
  lighting.moreShadows = 1;
  // Kept before any step changes it, because the cold fog at the end is derived from the fog's
  // undimmed colour.
  const glm::vec3 selfColourBefore = lighting.fogSelfIllumination;

  FocusPull(in, lighting);

  const float r = Smooth(in.redLight);
  lighting.floorColour = (1.0f - r) * glm::vec3(0.012f, 0.014f, 0.019f) + r * glm::vec3(0.04f, 0.009f, 0.009f);

  // Runs after the focus pull, so the request blends from the distance the pull has left.
  if (in.focusWeight > 0.01f)
    lighting.focusDistance = (1.0f - in.focusWeight) * lighting.focusDistance + in.focusWeight * in.focusDistance;

  LightSteps steps;
  steps.film = Film();
  const float c = in.streetLevel;
  steps.dim = c < 0.999f;

  // The studio shows its thing by its own lights alone.
  if (in.studioOn) {
    steps.studio = true;
    lighting.fogSelfIllumination = glm::vec3(0.0f);
  }

  if (in.fogLevel > 0.0f) {
    const float f = Smooth(in.fogLevel);
    lighting.fogSelfIllumination *= 1.0f + 2.0f * f;
    lighting.fogDensity *= 1.0f + 3.0f * f;
    // The far distance only ever comes closer: 100 m at half strength becomes 62.5 m, and a fog
    // already nearer than 25 m stays where it is.
    lighting.fogFar = (1.0f - f) * lighting.fogFar + std::min(lighting.fogFar, 25.0f) * f;
  }

  if (in.warmLevel > 0.0f) {
    const float w = Smooth(in.warmLevel);
    steps.warm = true;
    steps.warmScale = glm::vec3(1.0f, 1.0f - 0.5f * w, 1.0f - 0.64f * w);
    lighting.fogSelfIllumination *= steps.warmScale;
    SetColourScale(lighting, ColourScale(lighting) * glm::vec3(1.0f + 0.12f * w, 1.0f - 0.12f * w, 1.0f - 0.22f * w));
  }

  glm::vec3 probeScale(1.0f);
  if (in.redLight > 0.0f) {
    steps.red = true;
    // Used without `r`, since the lamps' tint already grows with the red light level.
    steps.tint = in.streetLampTint;
    probeScale *= steps.tint;
    lighting.fogSelfIllumination *= steps.tint;
    lighting.moonRadiance *= steps.tint;
    lighting.streetLampScale *= steps.tint;
    SetColourScale(lighting,
                   ColourScale(lighting) * glm::vec3(1.0f - r + 1.1f * r, 1.0f - r + 0.86f * r, 1.0f - r + 0.84f * r));
  }

  steps.torchSpecular = 1.0f - 0.75f * r;
  steps.torchScale = 1.25f * BatteryFlicker(in) * in.torchColour;

  if (steps.dim) {
    steps.level = c;
    // Rises linearly as the street darkens: with a tunable of 32 and a level of 0.5 the flashlight
    // is 16.5 times as bright.
    steps.brighten = 1.0f + (BlackoutTorch() - 1.0f) * (1.0f - c);
    steps.reach = BlackoutReach();
    steps.outage = in.outageLevel;
  }
  for (SceneLight& l : lighting.lights) GradeLight(steps, l);
  // On a fully lit street the probes change only under the red light, and the dimming below is
  // skipped.
  if (!steps.dim) {
    if (steps.red) ScaleProbes(lighting, probeScale);
    return;
  }

  // The smaller of the two is taken, not the product, because dead lamps lower both values: with
  // two out, 0.6 and 0.66 give 0.6.
  lighting.streetLampScale *= std::min(in.lampsOnFraction, c);
  // Bounce light and fog keep at least 12 percent, so a street at level 0 is not fully black.
  const float g = 0.88f * c + 0.12f;
  ScaleProbes(lighting, probeScale * g);
  lighting.fogSelfIllumination *= g;
  lighting.moonRadiance *= 0.5f * c + 0.5f;

  // With every lamp out the fog turns cold and glows on its own.
  if (in.lampsOut >= 5) {
    const glm::vec3& s = selfColourBefore;
    // The fog's original brightness as a single grey value, so the cold colour below does not
    // depend on the fog's own hue.
    const float m = (0.3f * s.r + 0.59f * s.g + 0.11f * s.b) * ColdFog();
    lighting.fogSelfIllumination = glm::max(lighting.fogSelfIllumination, glm::vec3(0.62f * m, 0.74f * m, 0.92f * m));
  }
}

}  // namespace hv::game
