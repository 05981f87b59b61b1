/*
 * Builds the lights a night adds to one frame: weapon flashes, skin glow, street lamps, flares,
 * pickups and the small helper lights around the gun and the player's body. Add is the entry and
 * does nothing while the night is inactive; otherwise it runs one step per kind of light, each
 * testing the night's state and appending to the same SceneLighting. The steps that need the view
 * or the held gun's matrix share one ViewFrame, so the pose is worked out at most once per frame.
 * Each light made here gets a tag from its kind's own range, and several strengths and offsets can
 * be tuned through environment variables.
 */
#include "game/survival/lights/survival_night_lights.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "game/session/game.h"
#include "game/stages/player_controller.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/skin_glow.h"
#include "game/survival/draws/night_arms.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/flares/survival_flares.h"
#include "game/survival/lamps/street_lamps.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/taskdraws/survival_task_things.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {
namespace {

using Lights = SurvivalNightLights;

// The ranges of tags do not meet: the pickups', the lamps' and the struck
// flare's below the burning flares' low lights, and those below their high
// lights.
static_assert(Lights::kPickup + Lights::kMostPickupLights <= Lights::kLamp);
static_assert(Lights::kLamp + static_cast<std::uint32_t>(StreetLamps::kLampCount) <= Lights::kFlareInHand);
static_assert(Lights::kFlareInHand < Lights::kFlareLow);
// A flare's id is masked before it is added to kFlareLow, so this bound covers the largest low tag
// that AddFlareLights can make.
static_assert(Lights::kFlareLow + Lights::kFlareIdMask < Lights::kFlareHigh);

// Smoothstep with the clamp built in, so callers may pass ratios outside 0 to 1. It is flat at
// both ends: 0.25 gives 0.156, 0.5 gives 0.5, and anything from 1 up gives 1.
float Smooth(float x) {
  const float c = std::clamp(x, 0.0f, 1.0f);
  return c * c * (3.0f - 2.0f * c);
}

std::uint64_t Tag(std::uint32_t low) { return Lights::kTags | low; }

// ---- the tunables, each read on its first use and kept for the process

float ScaleFrom(const char* name) {
  // An unset variable leaves the light at its normal strength, 1, but one that is set without a
  // readable number gives 0 through ParseScale and so turns that light off.
  const char* text = std::getenv(name);
  return text == nullptr ? 1.0f : Lights::ParseScale(text);
}

glm::vec3 TripleFrom(const char* name, const glm::vec3& fallback) {
  const char* text = std::getenv(name);
  return text == nullptr ? fallback : Lights::ParseTriple(text, fallback);
}

float MuzzleScale() {
  static const float v = ScaleFrom("HV_SURVIVAL_MUZZLE");
  return v;
}
float LampScale() {
  static const float v = ScaleFrom("HV_SURVIVAL_LAMP");
  return v;
}
float FillScale() {
  static const float v = ScaleFrom("HV_SURVIVAL_FILL");
  return v;
}
const glm::vec3& FillAt() {
  // Metres along the held weapon's own axes, applied by InFrame; GlintAt is the same kind of
  // offset, while EdgeAt is measured along the camera's axes.
  static const glm::vec3 v = TripleFrom("HV_SURVIVAL_FILL_AT", {0.0f, 0.35f, 0.6f});
  return v;
}
float GlintScale() {
  static const float v = ScaleFrom("HV_SURVIVAL_GLINT");
  return v;
}
const glm::vec3& GlintAt() {
  static const glm::vec3 v = TripleFrom("HV_SURVIVAL_GLINT_AT", {0.25f, 0.05f, 0.6f});
  return v;
}
float EdgeScale() {
  static const float v = ScaleFrom("HV_SURVIVAL_EDGE");
  return v;
}
const glm::vec3& EdgeAt() {
  static const glm::vec3 v = TripleFrom("HV_SURVIVAL_EDGE_AT", {0.3f, 0.3f, 0.05f});
  return v;
}
float NearScale() {
  static const float v = ScaleFrom("HV_SURVIVAL_NEAR");
  return v;
}
float SheenScale() {
  static const float v = ScaleFrom("HV_SURVIVAL_SHEEN");
  return v;
}
float HairScale() {
  static const float v = ScaleFrom("HV_SURVIVAL_HAIR");
  return v;
}

glm::vec3 PlayerFeet(const Game& game) {
  return game.player != nullptr ? game.player->body.position : glm::vec3(0.0f);
}

// Takes a point from the frame of `m` to the world: the translation column plus `at` along the
// three axis columns. The axes are not normalised, so a scale in the matrix scales the offset too.
glm::vec3 InFrame(const glm::mat4& m, const glm::vec3& at) {
  return glm::vec3(m[3]) + at.x * glm::vec3(m[0]) + at.y * glm::vec3(m[1]) + at.z * glm::vec3(m[2]);
}

// The frame's view camera and the held weapon's world matrix for it, made
// on first use and shared by the steps (nothing changes the night between
// them).
class ViewFrame {
 public:
  // Keeps a reference to the parts, so it must not outlive them; Add holds it on the stack for a
  // single call.
  explicit ViewFrame(const Lights::Parts& night) : night_(night) {}
  const Camera& View() {
    if (!haveView_) {
      night_.game.ViewCamera(view_, true);
      haveView_ = true;
    }
    return view_;
  }
  const glm::mat4& Weapon() {
    if (!haveWeapon_) {
      // Posing the arms needs the camera, so View() runs first here and a step may ask for either
      // one in any order.
      weapon_ = night_.heldPose.PoseArms(View());
      haveWeapon_ = true;
    }
    return weapon_;
  }

 private:
  const Lights::Parts& night_;
  Camera view_;
  glm::mat4 weapon_{1.0f};
  bool haveView_ = false, haveWeapon_ = false;
};

// ---- the steps, in the order Add runs them

void AddMuzzleFlash(const Lights::Parts& n, SceneLighting& lighting) {
  if (!(n.weapons.muzzleFlashTime > 0.0f)) return;
  // Strength falls in a straight line with the time left and reaches its full value at 0.05 s.
  // With 0.025 s left, weapon 2 and a scale of 1, s is 190 and the colour is (190, 114, 53.2).
  const float s = n.weapons.muzzleFlashTime / 0.05f * MuzzleScale() * (n.weapons.weapon == 1 ? 220.0f : 380.0f);
  AddPointLight(lighting, Tag(Lights::kMuzzle), n.weapons.muzzlePoint, {s, 0.6f * s, 0.28f * s}, 7.0f, 1.0f);
}

// Two causes share this one light: a reload whose effect is 3, which swells and fades with the
// reload, and a Mythic skin, which glows all the time the gun is held. When both hold, their
// strengths add up.
void AddSkinGlow(const Lights::Parts& n, ViewFrame& frame, SceneLighting& lighting) {
  if (n.weapons.weapon == 0 || n.rules.dead || n.player.caught || n.player.waking) return;
  const std::int32_t id = Lights::HeldSkin(n);
  const survival_armory::WeaponSkin& skin = survival_armory::SkinById(id);
  const bool animated = skin.rarity == survival_armory::SkinRarity::Mythic;
  float c = 0.0f;
  if (n.weapons.reloadTimer > 0.0f && n.weapons.reloadTotal > 0.05f && Lights::HeldReloadEffect(n) == 3) {
    const float p = std::clamp(1.0f - n.weapons.reloadTimer / n.weapons.reloadTotal, 0.0f, 1.0f);
    // A window over reload progress p: it rises from 0.05 to 0.19, stays at 1, and falls from 0.81
    // to 0.95. At p = 0.12 the first factor is 0.5 and the second 1, so c is 0.5.
    c = Smooth((p - 0.05f) / 0.14f) * Smooth((0.95f - p) / 0.14f);
  }
  if (!(c > 0.01f) && !animated) return;
  const glm::mat4& m = frame.Weapon();
  const glm::vec3 at = glm::vec3(m[3]) + 0.14f * glm::vec3(m[2]) + 0.05f * glm::vec3(m[1]);
  const glm::vec3 colour = animated ? survival_armory::SkinGlowAt(id, n.rules.clock) : skin.glow;
  const float pulse = std::sin((id == 54 ? 17.0f : 3.6f) * n.rules.clock);
  const float flicker = std::sin(26.0f * n.rules.clock);
  // At full c the reload part flickers between 87 and 145; the Mythic part added below pulses
  // between about 16 and 36.
  float strength = (0.8f + 0.2f * flicker) * 145.0f * c;
  if (animated) strength += (0.72f + 0.28f * pulse) * 36.0f;
  const float outer = animated ? 2.4f + 1.4f * c : 3.6f;
  AddPointLight(lighting, Tag(Lights::kSkinGlow), at, colour * strength, outer, 1.0f);
}

void AddBurst(const Lights::Parts& n, SceneLighting& lighting) {
  if (!(n.weapons.burstFlash > 0.0f)) return;
  // Eases out over the last 0.35 s of the flash: 0.175 s left gives half strength, 130000.
  const float h = 260000.0f * Smooth(n.weapons.burstFlash / 0.35f);
  const glm::vec3& aim = n.weapons.burstFlashDirection;
  // The reference axis must not be parallel to the aim, or the cross product below shrinks to zero
  // and normalising it breaks down; a nearly vertical aim therefore uses x instead of y.
  const glm::vec3 r = std::fabs(aim.y) > 0.99f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
  SceneLight light = NightPointLight(Tag(Lights::kBurst), n.weapons.burstFlashPosition, {0.85f * h, 0.92f * h, h});
  light.spot = 1;
  light.direction = aim;
  // The double cross product keeps the part of r at right angles to the aim. An aim of (0, 0, 1)
  // with r = (0, 1, 0) gives up = (0, 1, 0).
  light.up = glm::normalize(glm::cross(glm::cross(aim, r), aim));
  light.innerRange = 0.05f;
  light.outerRange = 16.0f;
  light.dimmer = 0.0f;
  // The cosine is of half the outer angle, cos(0.55), and the scale is 1 / (cos(0.2) - cos(0.55)).
  // Change either angle and both numbers have to be worked out again.
  light.coneCosine = 0.852525f;  // outer cone 1.1 rad
  light.coneScale = 7.840549f;   // inner cone 0.4 rad
  lighting.lights.push_back(std::move(light));
}

void AddStreetLamps(const Lights::Parts& n, SceneLighting& lighting) {
  const glm::vec3 feet = PlayerFeet(n.game);
  for (std::int32_t i = 0; i < StreetLamps::kLampCount; ++i) {
    const StreetLamp& lamp = StreetLamps::kLamps[static_cast<std::size_t>(i)];
    const float dx = lamp.x - feet.x, dz = lamp.z - feet.z;
    // Measured on the ground plane from the player's feet, so neither the lamp's height nor the
    // camera's position counts toward the reach.
    if (std::sqrt(dx * dx + dz * dz) > Lights::kLampReach) continue;
    const float level = n.lamps.LampLevel(i);
    if (!(level > 0.0f)) continue;
    const float k = level * LampScale();
    const glm::vec3 intensity = i == 0 ? k * 27000.0f * glm::vec3(0.62f, 0.86f, 1.0f)
                                       : k * 38000.0f * glm::vec3(1.0f, 0.6f, 0.26f);
    // The tag follows the lamp's index rather than its place in the light list, so a lamp keeps
    // its tag when others are skipped. The source sits at 6.9 m, 0.2 m below the height in kLamps.
    SceneLight light = NightPointLight(Tag(Lights::kLamp + static_cast<std::uint32_t>(i)), {lamp.x, 6.9f, lamp.z},
                                  intensity);
    light.spot = 1;
    light.sourceSize = 0.12f;
    light.innerRange = 0.05f;
    light.outerRange = 22.0f;
    light.dimmer = 1.0f;
    // Half angles again: cos(1.19), and 1 / (cos(0.7) - cos(1.19)) for the scale. The shadow cone
    // repeats the same values and also takes the full angle, 2.38, so the two sets must change
    // together.
    light.coneCosine = 0.37166f;  // outer cone 2.38 rad
    light.coneScale = 2.54335f;   // inner cone 1.4 rad
    light.shadowConeCosine = 0.37166f;
    light.shadowConeScale = 2.54335f;
    light.shadowConeAngle = 2.38f;
    light.viewBias = -0.01f;
    light.castShadow = 1;
    light.shadowPriority = 128;
    light.name = Lights::kLampName;
    lighting.lights.push_back(std::move(light));
  }
}

void AddFlareLights(const Lights::Parts& n, SceneLighting& lighting) {
  const std::vector<Flare>& flares = n.flares.List();
  // Candidates are the first kMostFlareLights entries of the list, which also keeps the writes to
  // `order` within its bounds.
  const std::size_t count = std::min(flares.size(), Lights::kMostFlareLights);
  if (count == 0) return;
  const glm::vec3 feet = PlayerFeet(n.game);
  // The candidates by (squared distance, list index): each goes in after
  // the nearer or equally near ones before it in the list.
  std::array<std::pair<float, std::size_t>, Lights::kMostFlareLights> order{};
  // An insertion sort; the strict comparison keeps ties in list order. Squared distances 9, 4, 4
  // end up as list indices 1, 2, 0.
  for (std::size_t i = 0; i < count; ++i) {
    const glm::vec3 d = flares[i].position - feet;
    const float distance = glm::dot(d, d);
    std::size_t at = i;
    for (; at > 0 && distance < order[at - 1].first; --at) order[at] = order[at - 1];
    order[at] = {distance, i};
  }
  const double c = n.rules.clock;
  for (std::size_t j = 0; j < count; ++j) {
    const Flare& flare = flares[order[j].second];
    // A phase shift taken from the id, so that flares burning together do not flicker in step.
    const float s = 1.7f * static_cast<float>(flare.id);
    // The four sines add at most 0.38 either way, so the sum lies between 0.46 and 1.22 and it is
    // the lower clamp that takes effect.
    const float f = std::clamp(static_cast<float>(0.84f + 0.14f * std::sin(23.0f * c + s) +
                                                  0.1f * std::sin(41.0f * c + 2.3f * s) +
                                                  0.08f * std::sin(7.3f * c + 0.7f * s) +
                                                  0.06f * std::sin(67.0f * c + 4.1f * s)),
                               0.58f, 1.25f);
    // Fades in over the first 0.15 s and out between two seconds and one second before the end of
    // life. A flare with a life of 30 is at full light until age 28 and dark from 29, where the
    // test below skips it.
    const float w = Smooth(flare.age / 0.15f) * std::clamp(flare.life - 1.0f - flare.age, 0.0f, 1.0f);
    if (!(w > 0.0f)) continue;
    // The light sits 0.1 m along the flare's own z axis and 0.38 m up in the world, then trembles
    // by at most 28 mm sideways and 15 mm vertically, so the shadows it casts move too.
    const glm::vec3 p = flare.position + flare.orientation * glm::vec3(0.0f, 0.0f, 0.1f) +
                        glm::vec3(0.0f, 0.38f, 0.0f) +
                        glm::vec3(0.028f * std::sin(31.0f * c + s), 0.015f * std::sin(47.0f * c + 1.4f * s),
                                  0.028f * std::cos(29.0f * c + 2.1f * s));
    const std::uint32_t id = static_cast<std::uint32_t>(flare.id) & Lights::kFlareIdMask;

    const float a = 105000.0f * f * w;
    SceneLight low = NightPointLight(Tag(Lights::kFlareLow + id), p, {a, 0.082f * a, 0.035f * a});
    low.sourceSize = 0.08f;
    low.innerRange = 0.55f;
    low.outerRange = 28.0f;
    low.dimmer = 0.85f;
    low.shadowBias = 0.04f;
    low.viewBias = -0.01f;
    low.specular = 0.45f;
    // j is the rank by distance, and a flare skipped above for being dark still uses up its rank.
    low.castShadow = j < 2 ? 1 : 0;  // only the two nearest cast shadows
    low.shadowPriority = 80;
    lighting.lights.push_back(std::move(low));

    // Damps the flicker for the upper light: f = 0.58 still gives 0.937 of full strength, so the
    // wide glow stays steadier than the low light.
    const float b = (0.85f + 0.15f * f) * 26000.0f * w;
    SceneLight high = NightPointLight(Tag(Lights::kFlareHigh + id), p + glm::vec3(0.0f, 1.55f, 0.0f),
                                 {b, 0.08f * b, 0.04f * b});
    high.classFlag = 1;
    high.innerRange = 1.6f;
    high.outerRange = 24.0f;
    high.dimmer = 1.0f;
    high.specular = 0.15f;
    lighting.lights.push_back(std::move(high));
  }
}

void AddFlareInHand(const Lights::Parts& n, SceneLighting& lighting) {
  // The tip of the flare in the hand: the body's left hand seen from
  // outside, the first-person arm's otherwise.
  const bool valid = n.arms.flareTipValid || n.arms.flareHandLightOn;
  // Written as a negated comparison so that a NaN timer is refused as well.
  if (!valid || !(n.weapons.flareTimer >= 0.1f) || n.weapons.flareReleased) return;
  const glm::vec3 tip = n.arms.flareTipValid ? n.arms.flareTipPoint : n.arms.flareHandLight;
  // Comes up over 0.08 s once the timer passes 0.1: at 0.14 it is at half strength, from 0.18 at
  // full.
  const float w = Smooth((n.weapons.flareTimer - 0.1f) / 0.08f);
  const float s = (0.88f + 0.12f * std::sin(33.0f * n.rules.clock)) * 4500.0f * w;
  SceneLight light = NightPointLight(Tag(Lights::kFlareInHand), tip + glm::vec3(0.0f, 0.06f, 0.0f),
                                {s, 0.13f * s, 0.065f * s});
  light.innerRange = 0.12f;
  light.outerRange = 10.0f;
  light.dimmer = 0.3f;
  lighting.lights.push_back(std::move(light));
}

void AddPickupLights(const Lights::Parts& n, SceneLighting& lighting) {
  const glm::vec3 feet = PlayerFeet(n.game);
  // The nearest eight as (squared distance, list index), kept in order: a
  // later pickup comes after every kept one at its distance (its index is
  // larger), and once eight are kept it goes in only when nearer than the
  // last, which it pushes out.
  std::array<std::pair<float, std::size_t>, Lights::kMostPickupLights> kept{};
  std::size_t size = 0;
  for (std::size_t i = 0; i < n.things.pickups.size(); ++i) {
    const glm::vec3 d = n.things.pickups[i].position - feet;
    const float distance = glm::dot(d, d);
    if (size == kept.size() && !(distance < kept[size - 1].first)) continue;
    // Starts from a new slot at the end while there is room, else from the last slot, whose entry
    // is overwritten. The loop below then moves farther entries back by one until the place is
    // found.
    std::size_t at = size < kept.size() ? size++ : size - 1;
    for (; at > 0 && distance < kept[at - 1].first; --at) kept[at] = kept[at - 1];
    kept[at] = {distance, i};
  }
  // The tag is the rank, not the pickup, so a tag passes to another pickup when the order by
  // distance changes.
  for (std::size_t k = 0; k < size; ++k)
    AddPointLight(lighting, Tag(Lights::kPickup + static_cast<std::uint32_t>(k)),
                  n.things.pickups[kept[k].second].position + glm::vec3(0.0f, 0.3f, 0.0f), {24.0f, 25.8f, 28.5f}, 1.8f,
                  1.0f);
}

void AddWeaponLights(const Lights::Parts& n, ViewFrame& frame, SceneLighting& lighting, float level) {
  if (n.weapons.weapon == 0 || n.rules.dead || n.heldPose.BodySeenFromOutside()) return;
  // Keeps a fifth of the strength when the street is fully dark, so the gun in hand does not go
  // black.
  const float u = 0.2f + 0.8f * level;
  const glm::mat4& m = frame.Weapon();

  // Bringing the sights up halves the fill. With a scale of 1 and full street light it goes from
  // 36 to 18; in full darkness from 7.2 to 3.6.
  const float a = (0.6f - 0.3f * Smooth(n.player.sightsBlend)) * u * FillScale() * 60.0f;
  AddPointLight(lighting, Tag(Lights::kFill), InFrame(m, FillAt()), {0.9f * a, 0.86f * a, 0.8f * a}, 1.2f, 1.0f);

  // The glint dims as the sights come up and while the action (the slide or
  // pump, the lever) moves.
  const float g = GlintScale() * 90.0f * (1.0f - 0.6f * Smooth(n.player.sightsBlend)) * (1.0f - Smooth(n.weapons.actionStroke)) *
                  (1.0f - Smooth(n.weapons.leverStroke)) * u;
  // Full sights leave 40% of the glint, while a full stroke of either the action or the lever
  // takes it down to zero.
  AddPointLight(lighting, Tag(Lights::kGlint), InFrame(m, GlintAt()), {0.75f * g, 0.8f * g, 0.9f * g}, 1.0f, 1.0f);

  const Camera& view = frame.View();
  const glm::vec3 forward = view.Forward();
  const glm::vec3 up = view.Up();
  const glm::vec3 side = glm::normalize(glm::cross(forward, up));
  const glm::vec3& at = EdgeAt();
  // u already has a floor of 0.2, so this light drops less than the fill: 140 in full street
  // light, 61.6 in the dark.
  const float e = (0.3f + 0.7f * u) * EdgeScale() * 140.0f;
  // Set from the camera, not the gun, so it stays put on screen while the weapon moves. The x
  // offset is subtracted from cross(forward, up), so a positive x goes to the view's left in a
  // right-handed frame.
  AddPointLight(lighting, Tag(Lights::kEdge), view.position - at.x * side + at.y * up + at.z * forward,
                {0.85f * e, 0.9f * e, e}, 1.6f, 0.08f);
}

// Lights for the player's surroundings and body. The near light is added in either view, blended
// by the third-person weight w; the sheen and hair lights need w above 0.
void AddBodyLights(const Lights::Parts& n, ViewFrame& frame, SceneLighting& lighting, float level) {
  if (n.taskThings.studioOn) return;
  const Game& game = n.game;
  const Camera& view = frame.View();
  const glm::vec3 cam = view.position;
  const float w = Smooth(game.third.weight);
  const glm::vec3 forward = view.Forward();
  // The heading flattened to the ground. Looking straight up or down leaves no horizontal part, so
  // +z stands in and the division by zero is avoided.
  const float horizontal = std::sqrt(forward.x * forward.x + forward.z * forward.z);
  const glm::vec3 h =
      horizontal > 0.0001f ? glm::vec3(forward.x, 0.0f, forward.z) / horizontal : glm::vec3(0.0f, 0.0f, 1.0f);
  const glm::vec3 feet = PlayerFeet(game);
  // Eye height is counted from the feet, so these lights do not rise or sink with an outside
  // camera.
  const float eye = feet.y + 1.65f;
  // At full red light the lamp tint is cut to 55%, since that tint is itself over-bright.
  const glm::vec3 tint = n.rules.hellLevel > 0.0f ? n.lamps.StreetLampTint() * (1.0f - 0.45f * Smooth(n.rules.hellLevel))
                                            : glm::vec3(1.0f);

  // The two views react to the street in opposite ways: from outside it goes from 1960 in the dark
  // to 2800 in full light, in first person from 2000 down to 900.
  const float nearLevel = w * (0.7f + 0.3f * level) * 2800.0f + (1.0f - w) * (2000.0f - 1100.0f * level);
  AddPointLight(lighting, Tag(Lights::kNear), {cam.x - 2.5f * h.x, eye + 1.2f, cam.z - 2.5f * h.z},
                NearScale() * nearLevel * glm::vec3(tint.r, 0.84f * tint.g, 0.68f * tint.b),
                7.0f * (1.0f - level) + 16.0f * level, 1.0f);
  // Relies on the call above having just appended the near light, so nothing may be added between
  // them; the reference should not be used after the next light goes in, as the list may move.
  SceneLight& nearLight = lighting.lights.back();
  nearLight.classFlag = 1;
  nearLight.specular = 0.0f;

  if (!(w > 0.0f)) return;
  const glm::vec3 side = glm::normalize(glm::vec3(-h.z, 0.0f, h.x));
  // Runs from 1080 in the dark to 3600 in full light at w = 1 and a scale of 1; full red light
  // leaves 40% of that.
  const float k = (0.3f + 0.7f * level) * 3600.0f * w * SheenScale() * (1.0f - 0.6f * Smooth(n.rules.hellLevel));
  AddPointLight(lighting, Tag(Lights::kSheen),
                glm::vec3(cam.x, eye, cam.z) + 1.1f * side + glm::vec3(0.0f, 1.0f, 0.0f) + 0.3f * h,
                k * glm::vec3(0.9f * tint.r, 0.93f * tint.g, tint.b), 3.2f, 0.06f);

  if (game.player == nullptr) return;
  const PlayerController& player = *game.player;
  const anim::PlayerAnimator& animator = player.bodyPoseEnabled != 0 ? player.bodyAnimator : player.walkAnimator;
  glm::mat4 bone(1.0f);
  // Without a head bone the hair light is left out, but the near and sheen lights already added
  // remain.
  if (!animator.BoneMatrix("SKL_004_HEAD", bone)) return;
  glm::mat4 body(1.0f);
  PlayerBodyMatrix(player, body);
  // Bone space to body space to world, so the order of the product matters.
  const glm::mat4 b = body * bone;
  const glm::vec3 head = glm::vec3(b[3]) + 0.1f * glm::vec3(b[1]);
  // Toward the camera; straight over the head when the camera sits in it.
  const glm::vec3 toCamera = cam - head;
  const float reach = glm::length(toCamera);
  const glm::vec3 d = reach > 1e-6f ? toCamera / reach : glm::vec3(0.0f);
  const float hair = w * 100.0f * HairScale() * (0.35f + 0.65f * level);
  AddPointLight(lighting, Tag(Lights::kHair), head + 0.28f * d + glm::vec3(0.0f, 0.32f, 0.0f),
                hair * glm::vec3(tint.r, 0.93f * tint.g, 0.84f * tint.b), 0.75f, 1.0f);
}

// Skips blanks and parses one decimal at `at`; false (and `at` kept) when
// none starts there.
bool NextNumber(std::string_view text, std::size_t& at, float& out) {
  // Works on a copy of the position, so a failed parse leaves `at` where it was.
  std::size_t i = at;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  // from_chars does not accept a leading plus sign, so it is stepped over by hand.
  if (i < text.size() && text[i] == '+') ++i;
  float value = 0.0f;
  const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  // from_chars reads "inf" and "nan" without an error, so the finite test is needed to keep them
  // out of light strengths and positions.
  if (error != std::errc() || !std::isfinite(value)) return false;
  out = value;
  at = static_cast<std::size_t>(end - text.data());
  return true;
}

}  // namespace

// Reads the leading number and ignores what follows, so "2x" gives 2. The sign is kept and nothing
// is clamped: "-1" gives -1.
float SurvivalNightLights::ParseScale(std::string_view text) {
  std::size_t at = 0;
  float value = 0.0f;
  return NextNumber(text, at, value) ? value : 0.0f;
}

glm::vec3 SurvivalNightLights::ParseTriple(std::string_view text, const glm::vec3& fallback) {
  glm::vec3 out = fallback;
  std::size_t at = 0;
  // Stops at the first part that does not parse and leaves the rest at the fallback. Commas are
  // not skipped: with a fallback of (0, 0.35, 0.6), "1 2" gives (1, 2, 0.6) but "1,2,3" gives (1,
  // 0.35, 0.6).
  for (int i = 0; i < 3; ++i) {
    float value = 0.0f;
    if (!NextNumber(text, at, value)) break;
    out[i] = value;
  }
  return out;
}

std::int32_t SurvivalNightLights::HeldSkin(const Lights::Parts& night) {
  if (night.weapons.weapon == 0 || night.weapons.weapon > 5) return 0;
  // A gun drawn with an earlier slot's materials wears that slot's skin, so
  // its glow is that skin's.
  return night.game.survivalProfile.SkinInForce(SkinOwnerSlot(night.arms.armory, night.weapons.weapon));
}

std::uint8_t SurvivalNightLights::HeldReloadEffect(const Lights::Parts& night) {
  if (night.weapons.weapon == 0 || night.weapons.weapon > 5) return 0;
  // Clamped before the narrowing cast, so a negative or large style cannot wrap into another
  // effect number.
  return static_cast<std::uint8_t>(std::clamp(night.heldPose.HeldReloadStyle(), 0, 3));
}

void SurvivalNightLights::Add(const Lights::Parts& night, SceneLighting& lighting) {
  if (!night.rules.active) return;
  ViewFrame frame(night);
  AddMuzzleFlash(night, lighting);
  AddSkinGlow(night, frame, lighting);
  AddBurst(night, lighting);
  AddStreetLamps(night, lighting);
  night.taskThings.AddLights(lighting);
  AddFlareLights(night, lighting);
  AddFlareInHand(night, lighting);
  AddPickupLights(night, lighting);
  // Read once and handed to both steps below, so the gun and the body are lit for the same street
  // level.
  const float level = night.lamps.StreetLightLevel();
  AddWeaponLights(night, frame, lighting, level);
  AddBodyLights(night, frame, lighting, level);
}

}  // namespace hv::game
