// The night's lights on the tests' night street: which lights a frame adds
// and in what order, each light's record, the nearest flares and pickups,
// the tunables (in child processes, since each is read once a process), and
// the default point light.
#include "game/survival/lights/survival_night_lights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/session/game.h"
#include "game/animation/player_animator.h"
#include "game/stages/player_controller.h"
#include "game/survival/armory/skin_glow.h"
#include "game/survival/survival_frame_parts.h"
#include "game/survival/survival_night.h"
#include "game/survival/taskdraws/survival_task_things.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"
#include "support/game/player_motion_set.h"
#include "support/survival/night_street.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using Lights = SurvivalNightLights;

// The upper 32 bits of a tag say which source a light belongs to and the lower 32 bits say which
// light it is. The same low half can therefore occur under both sources, so a tag has to be
// compared whole or masked first.
constexpr std::uint64_t kSurv = 0x53555256ull << 32;
constexpr std::uint64_t kTask = 0x5441534Bull << 32;
// A burning flare's low and high lights: their ranges plus the flare's id
// modulo 2^28, written out here rather than taken from the lights' table.
constexpr std::uint32_t kFlareLow = 0x10000000u, kFlareHigh = 0x20000000u, kFlareIds = 0x0FFFFFFFu;

// Smoothstep with its input clamped, so anything at or below 0 gives 0 and anything at or above 1
// gives 1. Between them it eases at both ends: 0.25 gives 0.0625 * 2.5 = 0.156, and 0.5 gives
// exactly 0.5. The tests rebuild their expected fades with it.
float Smooth(float x) {
  const float c = std::clamp(x, 0.0f, 1.0f);
  return c * c * (3.0f - 2.0f * c);
}

// The tolerance is absolute for expected values up to 1 and relative above that. At the default,
// an expected 0.28 may be off by 0.001 and an expected 27000 by 27. Light strengths in the tens of
// thousands could not be held to an absolute 0.001 in floats.
void ExpectVec(const glm::vec3& got, const glm::vec3& want, const std::string& what, float tolerance = 1e-3f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0f, std::fabs(want[i]))) << what << " [" << i << "]";
}

// The lower halves of the tags, "TASK" lights as 0x1000 + their own.
std::vector<std::uint32_t> Kinds(const std::vector<SceneLight>& lights) {
  std::vector<std::uint32_t> out;
  for (const SceneLight& l : lights) {
    // The offset keeps a task light apart from a night light with the same low half: a task light
    // 0x20 becomes 0x1020, while 0x20 itself stays the first street lamp.
    if ((l.tag & 0xFFFFFFFF00000000ull) == kTask)
      out.push_back(0x1000u + static_cast<std::uint32_t>(l.tag));
    else
      out.push_back(static_cast<std::uint32_t>(l.tag));
  }
  return out;
}

// Each test gets a fixture of its own, so changes do not carry over from one test to the next.
// Within a test they do: a loop over cases calls Quiet first to undo the case before.
class NightLightsTest : public ::testing::Test {
 protected:
  NightLightsTest() {
    // Quiet has to follow Start, so that its values are the ones in force when the test body runs.
    night.Start(0, 1, NightStart::FirstWave);
    Quiet();
  }
  // Nothing of the night's own lights but the near light: no muzzle flash,
  // burst, task, flare or pickup, the flashlight held, the player far up the
  // street from every lamp.
  void Quiet() {
    // Not everything a light depends on is put back here: the sights blend, the action stroke, the
    // count of lamps out, the active flag, the owned reload styles and the guns' materials keep
    // whatever a test gave them. A test that loops over any of those sets them itself in each
    // case.
    night.muzzleFlashTime = 0.0f;
    night.burstFlash = 0.0f;
    night.tasks.task = SurvivalTask{};
    night.taskThings.studioOn = false;
    night.litFlares.Clear();
    night.pickups.clear();
    // A negative timer means that no throw is under way; zero or more would count as time since
    // the throw began.
    night.flareTimer = -1.0f;
    night.flareReleased = false;
    night.flareTipValid = false;
    night.flareHandLightOn = false;
    night.weapon = 0;
    night.dead = night.caught = night.waking = false;
    night.reloadTimer = night.reloadTotal = 0.0f;
    night.hellLevel = 0.0f;
    // The pulses and flickers are sines of this clock. With it fixed, a test can work out the
    // exact strength from night.clock, and two frames of the same state agree.
    night.clock = 3.25f;
    game.third.weight = 0.0f;
    // Only bit 0 is set, so skin 0 is the one skin owned. A test that wants another must set its
    // bit here as well as choose it in wskins.
    game.survivalProfile.skins = 1;
    game.survivalProfile.wskins = {};
    game.survivalProfile.wreloads = {};
    // At z = 300 the lamps are out of their forty metre reach, so none shows up in a list unless
    // the test moves the player.
    game.player->Warp({0.0f, 0.0f, 300.0f}, 0.0f);
  }
  // Builds one frame's lights from the night as it stands now, in a new list each time. Change the
  // night first and call this after; a list already returned does not follow later changes.
  std::vector<SceneLight> Lights() {
    SceneLighting lighting;
    // The name before :: is looked up among types and namespaces only, so this is the alias for
    // SurvivalNightLights although the method around it is also called Lights.
    Lights::Add(LightsPartsOf(night), lighting);
    return lighting.lights;
  }
  // Looks among the night's own lights, so a task light with the same low half is passed over. The
  // result points into the given vector: a caller that reads the light must keep the vector in a
  // variable, and a temporary will do only for a comparison with null in the same expression.
  const SceneLight* Find(const std::vector<SceneLight>& lights, std::uint32_t low) {
    for (const SceneLight& l : lights)
      if (l.tag == (kSurv | low)) return &l;
    return nullptr;
  }
  Camera View() const {
    Camera c;
    game.ViewCamera(c, true);
    return c;
  }
  // The default age lies on the flat part of the flare's fade: 5 s is well past the 0.15 s rise,
  // and 24 - 1 - 5 = 18 s remain before the fall ends. Such a flare burns at full weight.
  Flare BurningFlare(std::int32_t id, const glm::vec3& at, float age = 5.0f) {
    Flare f;
    f.id = id;
    f.position = at;
    f.age = age;
    f.life = 24.0f;
    f.landed = true;
    return f;
  }
  void Pickup(const glm::vec3& at) {
    // Inside the class the method Pickup hides the type of that name, hence the qualified name.
    // The member called game does not get in the way, since a name before :: can only be a type or
    // namespace.
    game::Pickup p;
    p.position = at;
    night.pickups.push_back(p);
  }
  // Every step of the list present: a handgun shot, an animated skin, a
  // burst, the player under lamp 0, the fuse task's blinking lamp, a burning
  // flare, a flare being struck, a pickup and the body seen in part.
  void EverythingOn() {
    night.weapon = 1;
    // A skin is in force only when it is both owned, by its bit here, and chosen for the held
    // weapon, on the next line. The 64-bit one is needed because 55 is beyond the width of an int.
    game.survivalProfile.skins |= std::uint64_t{1} << 55;
    game.survivalProfile.wskins[1] = 55;
    night.muzzleFlashTime = 0.03f;
    night.burstFlash = 0.2f;
    const StreetLamp& lamp = StreetLamps::kLamps[0];
    // One metre from the lamp's foot, which also brings its neighbours within reach. The task's
    // thing, the flare and the pickup below are placed relative to the same lamp.
    game.player->Warp({lamp.x, 0.0f, lamp.z - 1.0f}, 0.0f);
    SurvivalTask& task = night.tasks.task;
    task.kind = TaskKind::Radio;
    task.things = {{lamp.x + 2.0f, 0.0f, lamp.z}};
    task.taken = {false};
    task.facing = {0.0f, 0.0f, 1.0f};
    // Quiet has emptied the flares, so this one is the first in the list, and its id 7 gives the
    // tags 0x10000007 and 0x20000007.
    night.litFlares.Place(BurningFlare(7, {lamp.x, 0.0f, lamp.z + 3.0f}));
    night.flareTimer = 0.3f;
    night.flareHandLightOn = true;
    night.flareHandLight = {lamp.x, 1.2f, lamp.z};
    Pickup({lamp.x, 0.2f, lamp.z + 1.0f});
    // Halfway between first and third person, so that the lights of the held weapon and the sheen
    // on the body are both present in one frame.
    game.third.weight = 0.5f;
  }

  // The two references below are bound to parts of this member. Members are initialised in the
  // order they are declared, so it has to stay first.
  test::NightStreet street;
  SurvivalNight& night = street.Night();
  Game& game = street.game;
};

// ---- order and presence

TEST_F(NightLightsTest, AnIdleNightAddsNothing) {
  // With every step ready to add its lights, an empty list can only come from the active flag. On
  // a quiet night the same check would prove much less.
  EverythingOn();
  night.active = false;
  EXPECT_TRUE(Lights().empty());
}

// The comparison covers the order as well as the presence. By low half: 0x1 is the muzzle flash,
// 0x3 the skin's glow, 0x2 the burst, 0x20 and up the lamps, 0x2F the flare in the hand, 0x10 and
// up the pickups, 0x9 the fill, 0x4 the glint, 0x6 the edge, 0x5 the near light and 0x7 the sheen.
// The list's order is not the numeric order of the tags.
TEST_F(NightLightsTest, EachStepsLightsComeInTheListsOrder) {
  // Under lamp 0 the lamps 1 and 3 are within reach too.
  const std::vector<std::uint32_t> all = {0x1, 0x3, 0x2, 0x20, 0x21, 0x23, 0x1020, 0x10000007, 0x20000007, 0x2F,
                                          0x10, 0x9, 0x4, 0x6, 0x5, 0x7};
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; what they change
    // they reach through the night, as the first person case does with n.game.
    void (*change)(SurvivalNight&);
    std::vector<std::uint32_t> want;
  };
  const std::vector<Case> cases = {
      {"everything on", [](SurvivalNight&) {}, all},
      {"the flashlight held: no skin glow, fill, glint or edge",
       [](SurvivalNight& n) { n.weapon = 0; },
       {0x1, 0x2, 0x20, 0x21, 0x23, 0x1020, 0x10000007, 0x20000007, 0x2F, 0x10, 0x5, 0x7}},
      {"fallen: no skin glow, fill, glint or edge",
       [](SurvivalNight& n) { n.dead = true; },
       {0x1, 0x2, 0x20, 0x21, 0x23, 0x1020, 0x10000007, 0x20000007, 0x2F, 0x10, 0x5, 0x7}},
      {"waking: no skin glow", [](SurvivalNight& n) { n.waking = true; },
       {0x1, 0x2, 0x20, 0x21, 0x23, 0x1020, 0x10000007, 0x20000007, 0x2F, 0x10, 0x9, 0x4, 0x6, 0x5, 0x7}},
      {"caught: no skin glow", [](SurvivalNight& n) { n.caught = true; },
       {0x1, 0x2, 0x20, 0x21, 0x23, 0x1020, 0x10000007, 0x20000007, 0x2F, 0x10, 0x9, 0x4, 0x6, 0x5, 0x7}},
      {"the studio: no near or sheen, everything before them", [](SurvivalNight& n) { n.taskThings.studioOn = true; },
       {0x1, 0x3, 0x2, 0x20, 0x21, 0x23, 0x1028, 0x1020, 0x10000007, 0x20000007, 0x2F, 0x10, 0x9, 0x4, 0x6}},
      {"first person: no sheen", [](SurvivalNight& n) { n.game.third.weight = 0.0f; },
       {0x1, 0x3, 0x2, 0x20, 0x21, 0x23, 0x1020, 0x10000007, 0x20000007, 0x2F, 0x10, 0x9, 0x4, 0x6, 0x5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The order of the three calls matters. Quiet clears what the last case changed, such as the
    // fall or the studio, EverythingOn then sets the full scene, and the case's own change comes
    // last because EverythingOn would overwrite a weapon or a blend set before it.
    Quiet();
    EverythingOn();
    c.change(night);
    const std::vector<SceneLight> lights = Lights();
    EXPECT_EQ(Kinds(lights), c.want);
    for (const SceneLight& l : lights) {
      // Kinds reduces any tag that is not a task's to its low half, so a light with a foreign
      // upper half would pass the comparison above. This loop closes that gap.
      const std::uint64_t upper = l.tag & 0xFFFFFFFF00000000ull;
      EXPECT_TRUE(upper == kSurv || upper == kTask) << std::hex << l.tag;
    }
  }
}

// The renderer follows a light from frame to frame by its tag and name: in
// a frame with the skin's glow and the fill both lit, and every other step's
// lights on, no two lights share them.
TEST_F(NightLightsTest, NoTwoLightsOfAFrameShareATag) {
  struct Case {
    const char* what;
    void (*change)(SurvivalNight&, Game&);
  };
  const Case cases[] = {
      {"an animated skin, the body seen in part", [](SurvivalNight&, Game&) {}},
      {"an animated skin in first person", [](SurvivalNight&, Game& g) { g.third.weight = 0.0f; }},
      {"a telekinetic reload of a plain skin in first person",
       [](SurvivalNight& n, Game& g) {
         // Here the glow has to come from the reload: slot 1 wears skin 0, which does not pulse by
         // itself. With 0.5 s of 1 s left the reload is halfway, where its glow is at full weight.
         g.third.weight = 0.0f;
         g.survivalProfile.wskins[1] = 0;
         g.survivalProfile.reloads = 0xF;
         g.survivalProfile.wreloads[1] = 4;
         n.reloadTimer = 0.5f;
         n.reloadTotal = 1.0f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Quiet();
    EverythingOn();
    c.change(night, game);
    const std::vector<SceneLight> lights = Lights();
    // Both lights must be present for the case to mean anything; without them the search for
    // duplicates below would pass without testing this pair.
    ASSERT_NE(Find(lights, Lights::kSkinGlow), nullptr) << "the skin glows";
    ASSERT_NE(Find(lights, Lights::kFill), nullptr) << "the fill is lit";
    // The key is the tag together with the name, so two lights may share one of them but not both.
    // The second value that emplace returns is false when the pair is already in the set.
    std::set<std::pair<std::uint64_t, std::string>> seen;
    for (const SceneLight& l : lights)
      EXPECT_TRUE(seen.emplace(l.tag, l.name).second) << "two lights tagged " << std::hex << l.tag;
  }
}

// ---- the muzzle flash and the burst

TEST_F(NightLightsTest, TheMuzzleFlashIsTheHandgunsOrTheBiggerGunsAndFades) {
  struct Case {
    std::uint8_t weapon;
    float time;
    float strength;
  };
  // The strength follows the time left: at 0.05 s the handgun gives its full 220, at 0.025 s half
  // of that, 110. Weapon 1 alone has the smaller flash; even weapon 0, the flashlight, takes the
  // 380 of the bigger guns when a flash time is set.
  for (const Case& c : {Case{1, 0.05f, 220.0f}, Case{2, 0.05f, 380.0f}, Case{5, 0.05f, 380.0f},
                        Case{1, 0.025f, 110.0f}, Case{0, 0.05f, 380.0f}}) {
    Quiet();
    night.weapon = c.weapon;
    night.muzzleFlashTime = c.time;
    night.muzzlePoint = {1.0f, 1.5f, 290.0f};
    const std::vector<SceneLight> lights = Lights();
    const SceneLight* l = Find(lights, 0x1);
    ASSERT_NE(l, nullptr);
    // The flash is first in the list. Find returns an address inside the vector, so comparing
    // addresses shows that it is this very element and not an equal copy.
    EXPECT_EQ(&lights.front(), l);
    ExpectVec(l->colour, c.strength * glm::vec3(1.0f, 0.6f, 0.28f), "intensity");
    ExpectVec(l->position, night.muzzlePoint, "at the muzzle");
    EXPECT_EQ(l->outerRange, 7.0f);
    EXPECT_EQ(l->diffuse, 1.0f);
    EXPECT_EQ(l->spot, 0);
  }
  Quiet();
  EXPECT_EQ(Find(Lights(), 0x1), nullptr) << "no shot, no flash";
}

TEST_F(NightLightsTest, TheBurstIsAWideSpotAlongTheAim) {
  struct Case {
    glm::vec3 aim;
    glm::vec3 r;  // what the up vector comes from
  };
  // The reference axis is world up unless the aim is close to vertical, where the cross product
  // with it would shrink to nothing and leave no direction to normalise. The second and third
  // cases aim straight up and almost straight down, and expect the x axis instead.
  for (const Case& c : {Case{glm::normalize(glm::vec3(0.3f, 0.2f, -1.0f)), {0, 1, 0}}, Case{{0, 1, 0}, {1, 0, 0}},
                        Case{glm::normalize(glm::vec3(0.01f, -1.0f, 0.0f)), {1, 0, 0}}}) {
    // At 0.35 the burst has its full 260000. At 0.1 the smoothed ratio is about 0.198, which
    // leaves about 51500.
    for (float level : {0.35f, 0.1f}) {
      Quiet();
      night.burstFlash = level;
      night.burstFlashPosition = {0.5f, 1.6f, 299.7f};
      night.burstFlashDirection = c.aim;
      const std::vector<SceneLight> lights = Lights();
      const SceneLight* l = Find(lights, 0x2);
      ASSERT_NE(l, nullptr);
      const float h = 260000.0f * Smooth(level / 0.35f);
      ExpectVec(l->colour, {0.85f * h, 0.92f * h, h}, "intensity");
      ExpectVec(l->position, night.burstFlashPosition, "at the burst");
      ExpectVec(l->direction, c.aim, "along the aim");
      // The double cross product is the part of the reference axis at right angles to the aim, so
      // the up vector is perpendicular to the direction for any aim that is not parallel to that
      // axis.
      ExpectVec(l->up, glm::normalize(glm::cross(glm::cross(c.aim, c.r), c.aim)), "up", 1e-4f);
      EXPECT_NEAR(glm::dot(l->up, c.aim), 0.0f, 1e-5f);
      EXPECT_EQ(l->spot, 1);
      EXPECT_FLOAT_EQ(l->coneCosine, 0.852525f);
      EXPECT_FLOAT_EQ(l->coneScale, 7.840549f);
      EXPECT_FLOAT_EQ(l->innerRange, 0.05f);
      EXPECT_EQ(l->outerRange, 16.0f);
      EXPECT_EQ(l->dimmer, 0.0f);
      EXPECT_EQ(l->shadowPriority, 64);
      EXPECT_EQ(l->castShadow, 0);
      EXPECT_EQ(l->shadowConeCosine, -1.0f);
      EXPECT_TRUE(l->name.empty());
    }
  }
}

// ---- the skin's glow

TEST_F(NightLightsTest, AnAnimatedSkinGlowsAtTheWeaponAndPulses) {
  struct Case {
    std::int32_t chosen;
    bool owned;
    float rate;  // the pulse, rad/s; 0: no glow
  };
  // The chosen numbers cover the choices made along the way: 54 pulses faster than the rest, 90 is
  // above the last skin and counts as 63, 55 without ownership falls back to skin 0, and 12 is
  // owned but has no pulse.
  for (const Case& c : {Case{54, true, 17.0f}, Case{55, true, 3.6f}, Case{63, true, 3.6f}, Case{90, true, 3.6f},
                        Case{55, false, 0.0f}, Case{12, true, 0.0f}}) {
    SCOPED_TRACE(c.chosen);
    Quiet();
    night.weapon = 2;
    // The owned skins are bits of a 64-bit word, so 63 is the last that can be marked. The limit
    // must be applied before the shift below, since shifting by 90 would be undefined.
    const std::int32_t id = std::min(c.chosen, 63);
    if (c.owned) game.survivalProfile.skins |= std::uint64_t{1} << id;
    game.survivalProfile.wskins[2] = c.chosen;
    EXPECT_EQ(Lights::HeldSkin(LightsPartsOf(night)), c.owned ? id : 0);
    const std::vector<SceneLight> lights = Lights();
    const SceneLight* l = Find(lights, 0x3);
    // The fill does not depend on the glow, so it is checked before the cases without a glow leave
    // the loop.
    ASSERT_NE(Find(lights, 0x9), nullptr) << "the fill, with a glow or without";
    if (c.rate == 0.0f) {
      EXPECT_EQ(l, nullptr) << "no glow";
      continue;
    }
    ASSERT_NE(l, nullptr);
    const float t = night.clock;
    // The sine swings the factor between 0.44 and 1, so the strength stays between 15.84 and 36
    // and the glow never goes out within a pulse.
    const float strength = (0.72f + 0.28f * std::sin(c.rate * t)) * 36.0f;
    ExpectVec(l->colour, survival_armory::SkinGlowAt(id, t) * strength, "colour");
    EXPECT_FLOAT_EQ(l->outerRange, 2.4f);
    // The light sits off the origin of the posed arms' matrix, 0.14 along its third axis and 0.05
    // along its second, so it moves and turns with the weapon.
    const glm::mat4 m = night.PoseArms(View());
    ExpectVec(l->position, glm::vec3(m[3]) + 0.14f * glm::vec3(m[2]) + 0.05f * glm::vec3(m[1]), "at the weapon");
  }
}

// A gun drawn with an earlier slot's materials (the lever and the double
// barrel as copies of the shotgun) wears that slot's skin, and glows with it.
TEST_F(NightLightsTest, AGunDrawnAsAnEarlierSlotsGlowsWithThatSlotsSkin) {
  struct Case {
    const char* what;
    bool shared;         // slot 4's materials are slot 2's
    std::int32_t skin2;  // the skins chosen for slots 2 and 4
    std::int32_t skin4;
    std::int32_t held;   // the skin in force for the held lever
  };
  // In the second case slot 4 has chosen the animated 55 and yet must not glow, because the shared
  // material makes slot 2's plain 12 count. The third case swaps the two choices and must glow.
  for (const Case& c : {Case{"own materials", false, 12, 55, 55}, Case{"the shotgun's, plain", true, 12, 55, 12},
                        Case{"the shotgun's, animated", true, 55, 12, 55}}) {
    SCOPED_TRACE(c.what);
    Quiet();
    SkinSlot shotgun;
    shotgun.material = 7;
    SkinSlot lever;
    // Sharing is expressed by an equal material number: with 7 the lever wears the shotgun's skin,
    // with 8 it keeps its own.
    lever.material = c.shared ? 7 : 8;
    night.armory.guns[2].skin_slots = {shotgun};
    night.armory.guns[4].skin_slots = {lever};
    // Both skins are owned in every case, so ownership cannot decide the result; only the slot
    // whose choice is used can.
    game.survivalProfile.skins |= (std::uint64_t{1} << 12) | (std::uint64_t{1} << 55);
    game.survivalProfile.wskins[2] = c.skin2;
    game.survivalProfile.wskins[4] = c.skin4;
    night.weapon = 4;
    EXPECT_EQ(Lights::HeldSkin(LightsPartsOf(night)), c.held);
    const std::vector<SceneLight> lights = Lights();
    const SceneLight* l = Find(lights, 0x3);
    // Skin 55 glows (range 2.4 m); skin 12 does not.
    if (c.held != 55) {
      EXPECT_EQ(l, nullptr);
      continue;
    }
    ASSERT_NE(l, nullptr);
    EXPECT_FLOAT_EQ(l->outerRange, 2.4f);
  }
}

TEST_F(NightLightsTest, TheTelekineticReloadMakesTheSkinGlowThroughTheReload) {
  struct Case {
    const char* what;
    std::int32_t style;  // the chosen reload style (4: the telekinetic)
    float left, length;
    bool glow;
  };
  const std::vector<Case> cases = {
      {"halfway", 4, 0.5f, 1.0f, true},
      {"just begun: nothing yet", 4, 0.99f, 1.0f, false},
      {"another style", 2, 0.5f, 1.0f, false},
      {"a reload of 0.05 s", 4, 0.025f, 0.05f, false},
      {"no reload", 4, 0.0f, 1.0f, false},
  };
  // The 0.05 s case is halfway through its reload, where the fade would be at its full value, so
  // it is the short length alone that rules the glow out. The case with 0.99 s left has progress
  // 0.01, which is still before the fade starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Quiet();
    night.weapon = 1;
    game.survivalProfile.reloads = 0xF;
    game.survivalProfile.wreloads[1] = c.style;
    night.reloadTimer = c.left;
    night.reloadTotal = c.length;
    const std::vector<SceneLight> lights = Lights();
    const std::vector<std::uint32_t> kinds = Kinds(lights);
    // The glow comes first, the fill with its own tag after the lamps.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 0x3u), c.glow ? 1 : 0);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 0x9u), 1);
    if (!c.glow) continue;
    EXPECT_EQ(Lights::HeldReloadEffect(LightsPartsOf(night)), 3);
    // Progress runs from 0 at the start of the reload to 1 at its end, while the timer counts
    // down.
    const float p = 1.0f - c.left / c.length;
    // The glow rises over progress 0.05 to 0.19 and falls over 0.81 to 0.95. At 0.5 both factors
    // are clamped to 1, so the halfway case is at its full weight.
    const float cc = Smooth((p - 0.05f) / 0.14f) * Smooth((0.95f - p) / 0.14f);
    const float strength = (0.8f + 0.2f * std::sin(26.0f * night.clock)) * 145.0f * cc;
    // No muzzle flash is set, so the reload's glow is the first light of the list. Skin 0 is in
    // force here because Quiet has cleared the choices.
    ExpectVec(lights.front().colour, survival_armory::SkinById(0).glow * strength, "the skin's own glow colour");
    EXPECT_FLOAT_EQ(lights.front().outerRange, 3.6f);
  }
  night.weapon = 0;
  EXPECT_EQ(Lights::HeldReloadEffect(LightsPartsOf(night)), 0) << "the flashlight";
}

// ---- the street lamps

TEST_F(NightLightsTest, ALampLightsWithinFortyMetresOnTheGround) {
  const StreetLamp& lamp = StreetLamps::kLamps[0];
  struct Case {
    glm::vec3 player;
    bool lit;
  };
  // Only the distance over the ground counts, and the limit itself is included. The second case
  // stands 30 m up: its straight distance to the lamp's foot would be 50 m, yet the lamp is lit.
  // One centimetre past 40 m it is not.
  for (const Case& c : {Case{{lamp.x, 0.0f, lamp.z - 40.0f}, true}, Case{{lamp.x, 30.0f, lamp.z - 40.0f}, true},
                        Case{{lamp.x, 0.0f, lamp.z - 40.01f}, false}, Case{{lamp.x, 0.0f, lamp.z + 40.0f}, true}}) {
    Quiet();
    game.player->Warp(c.player, 0.0f);
    // The position is also written straight into the body, so that the height and distance of the
    // case are the ones the lights are worked out from.
    game.player->body.position = c.player;
    EXPECT_EQ(Find(Lights(), 0x20) != nullptr, c.lit) << c.player.z << " " << c.player.y;
  }
}

TEST_F(NightLightsTest, EachLampIsANamedSpotOfItsColourAndLevel) {
  std::vector<SceneLight> lights;
  for (std::int32_t i = 0; i < 5; ++i) {
    const StreetLamp& lamp = StreetLamps::kLamps[static_cast<std::size_t>(i)];
    // Directly under each lamp in turn, so that its reach cannot decide whether it is found.
    game.player->Warp({lamp.x, 0.0f, lamp.z}, 0.0f);
    lights = Lights();
    const SceneLight* l = Find(lights, 0x20 + static_cast<std::uint32_t>(i));
    ASSERT_NE(l, nullptr) << i;
    // The level is read from the lamps themselves, so this test checks the colour and scale put on
    // top of it and not how the level comes about.
    const float level = night.streetLamps.LampLevel(i);
    // The first lamp differs from the other four in both strength and colour: 27000 and bluish
    // against 38000 and orange.
    const glm::vec3 want = i == 0 ? level * 27000.0f * glm::vec3(0.62f, 0.86f, 1.0f)
                                  : level * 38000.0f * glm::vec3(1.0f, 0.6f, 0.26f);
    ExpectVec(l->colour, want, "colour");
    ExpectVec(l->position, {lamp.x, 6.9f, lamp.z}, "under the lamp's head");
    EXPECT_EQ(l->name, "SurvivalLamp");
    EXPECT_EQ(l->spot, 1);
    ExpectVec(l->direction, {0, -1, 0}, "down");
    EXPECT_FLOAT_EQ(l->coneCosine, 0.37166f);
    EXPECT_FLOAT_EQ(l->coneScale, 2.54335f);
    EXPECT_FLOAT_EQ(l->shadowConeCosine, 0.37166f);
    EXPECT_FLOAT_EQ(l->shadowConeScale, 2.54335f);
    EXPECT_FLOAT_EQ(l->shadowConeAngle, 2.38f);
    EXPECT_FLOAT_EQ(l->sourceSize, 0.12f);
    EXPECT_EQ(l->outerRange, 22.0f);
    EXPECT_EQ(l->dimmer, 1.0f);
    EXPECT_EQ(l->castShadow, 1);
    EXPECT_EQ(l->shadowPriority, 128);
    EXPECT_FLOAT_EQ(l->viewBias, -0.01f);
  }
  // Lamp 4 fails first: out, it gives no light; the others stay.
  night.lampsOut = 1;
  // Makes sure that the lamp really is out; otherwise its missing light below would have another
  // cause.
  ASSERT_EQ(night.streetLamps.LampLevel(4), 0.0f);
  // This place has to be within forty metres of lamp 4 as well as of lamp 0. Out of reach, lamp 4
  // would be missing for its distance and the check would say nothing about its failure.
  game.player->Warp({0.0f, 0.0f, 75.0f}, 0.0f);
  lights = Lights();
  EXPECT_EQ(Find(lights, 0x24), nullptr);
  EXPECT_NE(Find(lights, 0x20), nullptr);
}

// ---- the flares

TEST_F(NightLightsTest, OnlyTheFirstSixFlaresAreLitAndTheTwoNearestCastShadows) {
  game.player->Warp({0.0f, 0.0f, 300.0f}, 0.0f);
  // Distances 6, 5, 4, 3, 2, 1 for the first six; the seventh is nearest.
  for (std::int32_t i = 0; i < 6; ++i)
    night.litFlares.Place(BurningFlare(100 + i, {0.0f, 0.0f, 300.0f + 6.0f - static_cast<float>(i)}));
  // Half a metre away, nearer than the other six, but placed last. It must stay dark because the
  // limit of six goes by the order of placing, and only the six that remain are sorted by
  // distance.
  night.litFlares.Place(BurningFlare(300, {0.0f, 0.0f, 300.5f}));
  const std::vector<SceneLight> lights = Lights();
  std::vector<std::uint32_t> flareKinds;
  // The bounds take in both flare ranges and nothing else: task lights come out of Kinds near
  // 0x1000, far below them.
  for (std::uint32_t k : Kinds(lights))
    if (k >= kFlareLow && k < 0x30000000u) flareKinds.push_back(k);
  // Nearest first: 105, 104, ... 100; low then high light each.
  std::vector<std::uint32_t> want;
  // Ids were handed out from far to near, so counting down from 105 gives the flares from the
  // nearest outward.
  for (std::uint32_t id = 105; id >= 100; --id) {
    want.push_back(kFlareLow + id);
    want.push_back(kFlareHigh + id);
  }
  EXPECT_EQ(flareKinds, want);
  EXPECT_EQ(Find(lights, kFlareLow + 300), nullptr) << "the seventh, however near";
  for (std::int32_t i = 0; i < 6; ++i) {
    const SceneLight* low = Find(lights, kFlareLow + 100 + static_cast<std::uint32_t>(i));
    ASSERT_NE(low, nullptr);
    // Indices 4 and 5 are the flares at 2 m and 1 m, the two nearest of the six. The high light
    // casts no shadow for either of them.
    EXPECT_EQ(low->castShadow, i >= 4 ? 1 : 0) << i;
    const SceneLight* high = Find(lights, kFlareHigh + 100 + static_cast<std::uint32_t>(i));
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->castShadow, 0);
    EXPECT_EQ(high->classFlag, 1) << "the high light fills";
    EXPECT_EQ(low->classFlag, 0);
  }
}

// Flare ids come from the night's shared id counter, so two burning flares'
// ids may lie any distance apart: a multiple of 256, either side of 256 or
// of 2^28 (where the id wraps inside its range). Each flare's low and high
// lights carry its own tags, in their two ranges, and no light of the frame
// shares a tag with another.
TEST_F(NightLightsTest, TwoBurningFlaresNeverShareATag) {
  struct Case {
    std::int32_t first, second;
  };
  // In the fourth case the masked ids are 0x0FFFFFFF and 0, so the low tags are 0x1FFFFFFF and
  // 0x10000000: the two ends of the range, and still clear of the high range that starts at
  // 0x20000000.
  for (const Case& c : {Case{5, 261}, Case{5, 5 + 5 * 256}, Case{255, 256}, Case{0x0FFFFFFF, 0x10000000},
                        Case{0x7FFFFFFE, 0x7FFFFFFF}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " and " << c.second);
    Quiet();
    // This already places a flare with id 7, so with the two below three flares burn, all within
    // the limit of six.
    EverythingOn();
    const StreetLamp& lamp = StreetLamps::kLamps[0];
    night.litFlares.Place(BurningFlare(c.first, {lamp.x + 1.0f, 0.0f, lamp.z + 2.0f}));
    night.litFlares.Place(BurningFlare(c.second, {lamp.x - 1.0f, 0.0f, lamp.z + 2.0f}));
    const std::vector<SceneLight> lights = Lights();
    std::set<std::pair<std::uint64_t, std::string>> seen;
    for (const SceneLight& l : lights)
      EXPECT_TRUE(seen.emplace(l.tag, l.name).second) << "two lights tagged " << std::hex << l.tag;
    for (const std::int32_t id : {c.first, c.second}) {
      SCOPED_TRACE(id);
      // The same reduction as the lights make: an id of 0x7FFFFFFF becomes 0x0FFFFFFF, which keeps
      // the sum inside the 2^28 tags of its range.
      const std::uint32_t own = static_cast<std::uint32_t>(id) & kFlareIds;
      const SceneLight* low = Find(lights, kFlareLow + own);
      const SceneLight* high = Find(lights, kFlareHigh + own);
      ASSERT_NE(low, nullptr);
      ASSERT_NE(high, nullptr);
      EXPECT_EQ(low->outerRange, 28.0f) << "the low light";
      EXPECT_EQ(high->outerRange, 24.0f) << "the high light";
    }
    // Every other light lies below both ranges.
    std::size_t inRanges = 0;
    for (const SceneLight& l : lights) {
      if ((l.tag & 0xFFFFFFFF00000000ull) != kSurv) continue;
      const std::uint32_t low = static_cast<std::uint32_t>(l.tag);
      if (low < kFlareLow) continue;
      ++inRanges;
      // The highest tag a flare can have is 0x2FFFFFFF, the high range's start plus the largest
      // masked id.
      EXPECT_LE(low, kFlareHigh + kFlareIds) << std::hex << low;
      // The outer range tells the two kinds apart, so this confirms that a tag in the low range
      // belongs to a low light and one in the high range to a high light.
      EXPECT_EQ(l.outerRange, low < kFlareHigh ? 28.0f : 24.0f) << std::hex << low;
    }
    EXPECT_EQ(inRanges, 6u) << "three flares, two lights each";
  }
}

TEST_F(NightLightsTest, AFlaresLightComesInFastAndGoesBeforeItsLastSecond) {
  struct Case {
    float age;
    float weight;
  };
  // The two ends fade differently. The rise is smoothed over 0.15 s, so 0.075 s gives 0.5; the
  // fall is linear over the second before the last, so at 22.5 s of 24 it gives 24 - 1 - 22.5 =
  // 0.5, and from 23 s on nothing.
  const std::vector<Case> cases = {{0.0f, 0.0f},  {0.075f, 0.5f}, {0.15f, 1.0f},  {10.0f, 1.0f},
                                   {22.0f, 1.0f}, {22.5f, 0.5f},  {23.0f, 0.0f}, {23.5f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    Quiet();
    Flare f = BurningFlare(0x205, {1.0f, 0.015f, 302.0f}, c.age);
    f.orientation = glm::angleAxis(0.5f, glm::vec3(0.0f, 1.0f, 0.0f));
    night.litFlares.Place(f);
    const std::vector<SceneLight> lights = Lights();
    const SceneLight* low = Find(lights, kFlareLow + 0x205);
    const SceneLight* high = Find(lights, kFlareHigh + 0x205);
    // At zero weight neither light is in the list at all; they are not added as black lights.
    if (c.weight == 0.0f) {
      EXPECT_EQ(low, nullptr);
      EXPECT_EQ(high, nullptr);
      continue;
    }
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    // The phase comes from the flare's id, so flares burning side by side do not flicker in step.
    const float t = night.clock, s = 1.7f * static_cast<float>(f.id);
    // The four sines together can take the sum from 0.46 to 1.22. The lower limit of 0.58
    // therefore does cut in, and keeps the flare from dipping too dark.
    const float flicker = std::clamp(0.84f + 0.14f * std::sin(23.0f * t + s) + 0.1f * std::sin(41.0f * t + 2.3f * s) +
                                         0.08f * std::sin(7.3f * t + 0.7f * s) + 0.06f * std::sin(67.0f * t + 4.1f * s),
                                     0.58f, 1.25f);
    const float w = Smooth(c.age / 0.15f) * std::clamp(f.life - 1.0f - c.age, 0.0f, 1.0f);
    // Ties the table to the formula: if the two disagree, the mistake is in the test's own numbers
    // and not in the lights.
    EXPECT_NEAR(w, c.weight, 1e-4f);
    const float a = 105000.0f * flicker * w;
    ExpectVec(low->colour, {a, 0.082f * a, 0.035f * a}, "the low light");
    // The light floats 0.38 m above a point 0.1 m along the flare's own z axis, so it follows how
    // the flare lies. The sines add a jitter of at most 0.028 m, and the high light below shares
    // it because it is measured from the same point.
    const glm::vec3 p = f.position + f.orientation * glm::vec3(0.0f, 0.0f, 0.1f) + glm::vec3(0.0f, 0.38f, 0.0f) +
                        glm::vec3(0.028f * std::sin(31.0f * t + s), 0.015f * std::sin(47.0f * t + 1.4f * s),
                                  0.028f * std::cos(29.0f * t + 2.1f * s));
    ExpectVec(low->position, p, "over the tip");
    // The high light takes only 15 percent of the flicker: where the low light drops to 0.58 of
    // its strength, this one is still at 0.937.
    const float b = (0.85f + 0.15f * flicker) * 26000.0f * w;
    ExpectVec(high->colour, {b, 0.08f * b, 0.04f * b}, "the high light");
    ExpectVec(high->position, p + glm::vec3(0.0f, 1.55f, 0.0f), "above");
    EXPECT_FLOAT_EQ(low->sourceSize, 0.08f);
    EXPECT_FLOAT_EQ(low->innerRange, 0.55f);
    EXPECT_EQ(low->outerRange, 28.0f);
    EXPECT_FLOAT_EQ(low->dimmer, 0.85f);
    EXPECT_FLOAT_EQ(low->shadowBias, 0.04f);
    EXPECT_FLOAT_EQ(low->viewBias, -0.01f);
    EXPECT_FLOAT_EQ(low->specular, 0.45f);
    EXPECT_EQ(low->shadowPriority, 80);
    EXPECT_EQ(low->castShadow, 1);
    EXPECT_FLOAT_EQ(high->innerRange, 1.6f);
    EXPECT_EQ(high->outerRange, 24.0f);
    EXPECT_EQ(high->dimmer, 1.0f);
    EXPECT_FLOAT_EQ(high->specular, 0.15f);
    EXPECT_EQ(high->shadowPriority, 64);
  }
}

TEST_F(NightLightsTest, TheFlareInTheHandLightsFromItsStrikeUntilItLeaves) {
  struct Case {
    float throwTime;
    bool released;
    bool outside;  // the tip of the body's hand, else the first-person arm's
    float weight;  // 0: no light
  };
  // The light starts at 0.1 s into the throw, is at half strength at 0.14 s and full by 0.3 s.
  // Releasing the flare ends it whatever the time, and a negative time means that no throw is
  // under way.
  for (const Case& c : {Case{0.05f, false, false, 0.0f}, Case{0.1f, false, false, 0.0f},
                        Case{0.14f, false, false, 0.5f}, Case{0.3f, false, true, 1.0f}, Case{0.3f, true, false, 0.0f},
                        Case{-1.0f, false, false, 0.0f}}) {
    SCOPED_TRACE(c.throwTime);
    Quiet();
    night.flareTimer = c.throwTime;
    night.flareReleased = c.released;
    const glm::vec3 tip{0.4f, 1.3f, 299.5f};
    if (c.outside) {
      night.flareTipValid = true;
      night.flareTipPoint = tip;
      // A position far from the tip, given on purpose: if the first-person point were used while
      // the body's tip is valid, the position check below would fail.
      night.flareHandLight = {9.0f, 9.0f, 9.0f};
    } else {
      night.flareHandLightOn = true;
      night.flareHandLight = tip;
    }
    const std::vector<SceneLight> lights = Lights();
    const SceneLight* l = Find(lights, 0x2F);
    // At exactly 0.1 s the light is already in the list but has no strength yet. That case goes on
    // past this point and expects a zero colour, whereas the other cases of zero weight expect no
    // light.
    if (c.weight == 0.0f && c.throwTime != 0.1f) {
      EXPECT_EQ(l, nullptr);
      continue;
    }
    ASSERT_NE(l, nullptr);
    const float s = (0.88f + 0.12f * std::sin(33.0f * night.clock)) * 4500.0f * c.weight;
    ExpectVec(l->colour, {s, 0.13f * s, 0.065f * s}, "intensity");
    ExpectVec(l->position, tip + glm::vec3(0.0f, 0.06f, 0.0f), "over the tip");
    EXPECT_FLOAT_EQ(l->innerRange, 0.12f);
    EXPECT_EQ(l->outerRange, 10.0f);
    EXPECT_FLOAT_EQ(l->dimmer, 0.3f);
  }
  Quiet();
  // The time alone would give full strength, but neither the body's tip nor the first-person light
  // is set, so there is no place to put it.
  night.flareTimer = 0.3f;
  EXPECT_EQ(Find(Lights(), 0x2F), nullptr) << "no flare drawn in a hand";
}

// ---- the pickups

TEST_F(NightLightsTest, TheEightNearestPickupsAreLitNearestFirst) {
  const glm::vec3 feet{0.0f, 0.0f, 300.0f};
  // Twelve pickups at distances 12, 3, 7, 1, 9, 3, 11, 5, 2, 10, 8, 4: the
  // two at 3 m keep their list order.
  const std::vector<float> distances = {12, 3, 7, 1, 9, 3, 11, 5, 2, 10, 8, 4};
  for (std::size_t i = 0; i < distances.size(); ++i) {
    // The pickups are spread over three directions from the feet, so that ranking by a single
    // coordinate would not give the expected order.
    const glm::vec3 way = i % 3 == 0 ? glm::vec3(1, 0, 0) : i % 3 == 1 ? glm::vec3(0, 0, 1) : glm::vec3(-1, 0, 0);
    Pickup(feet + distances[i] * way);
  }
  const std::vector<SceneLight> lights = Lights();
  // Indices into the list above, for the distances 1, 2, 3, 3, 4, 5, 7 and 8. Index 1 comes before
  // index 5, both at 3 m, and the pickups at 9 m and beyond get no light.
  const std::vector<std::size_t> nearest = {3, 8, 1, 5, 11, 7, 2, 10};
  for (std::size_t k = 0; k < 8; ++k) {
    const SceneLight* l = Find(lights, 0x10 + static_cast<std::uint32_t>(k));
    ASSERT_NE(l, nullptr) << k;
    ExpectVec(l->position, night.pickups[nearest[k]].position + glm::vec3(0.0f, 0.3f, 0.0f), "over its pickup",
              1e-5f);
    ExpectVec(l->colour, {24.0f, 25.8f, 28.5f}, "colour");
    EXPECT_EQ(l->outerRange, 1.8f);
  }
  // The eight pickup lights have the low halves 0x10 to 0x17, so this would be a ninth.
  EXPECT_EQ(Find(lights, 0x18), nullptr);

  // Each later one nearer than all before it: the last eight, nearest first.
  night.pickups.clear();
  // The distances run from 20 m down to 9 m. Each new pickup must push itself in at the front and
  // drop the farthest one kept so far, the hardest case for a selection that holds only eight.
  for (int i = 0; i < 12; ++i) Pickup(feet + glm::vec3(0.0f, 0.0f, 20.0f - static_cast<float>(i)));
  const std::vector<SceneLight> later = Lights();
  for (std::size_t k = 0; k < 8; ++k) {
    const SceneLight* l = Find(later, 0x10 + static_cast<std::uint32_t>(k));
    ASSERT_NE(l, nullptr) << k;
    ExpectVec(l->position, night.pickups[11 - k].position + glm::vec3(0.0f, 0.3f, 0.0f), "over its pickup", 1e-5f);
  }
  // Fewer than eight: each lit.
  night.pickups.resize(3);
  const std::vector<SceneLight> few = Lights();
  EXPECT_NE(Find(few, 0x12), nullptr);
  EXPECT_EQ(Find(few, 0x13), nullptr);
  // Shrinking kept the first three, at 20, 19 and 18 m, so the nearest is now the last of them.
  ExpectVec(Find(few, 0x10)->position, night.pickups[2].position + glm::vec3(0.0f, 0.3f, 0.0f), "the nearest", 1e-5f);
}

// ---- the weapon's and the body's shaping lights

TEST_F(NightLightsTest, TheFillGlintAndEdgeShapeTheHeldWeapon) {
  night.weapon = 1;
  struct Case {
    float sights, stroke;
  };
  for (const Case& c : {Case{0.0f, 0.0f}, Case{1.0f, 0.0f}, Case{0.5f, 0.5f}}) {
    night.sightsBlend = c.sights;
    night.actionStroke = c.stroke;
    const std::vector<SceneLight> lights = Lights();
    const std::vector<std::uint32_t> kinds = Kinds(lights);
    // The whole list is checked, and a mismatch ends the test, because the lines below address the
    // lights by position: fill 0, glint 1, edge 2.
    ASSERT_EQ(kinds, (std::vector<std::uint32_t>{0x9, 0x4, 0x6, 0x5}));
    const float level = night.streetLamps.StreetLightLevel();
    // The street's light scales the weapon's lights but never turns them off: at level 0 a fifth
    // remains.
    const float u = 0.2f + 0.8f * level;
    const Camera view = View();
    const glm::mat4 m = night.PoseArms(view);
    // Takes a point from the space of the posed arms to the world, using the matrix's three axes
    // and its origin.
    const auto in = [&](const glm::vec3& at) {
      return glm::vec3(m[3]) + at.x * glm::vec3(m[0]) + at.y * glm::vec3(m[1]) + at.z * glm::vec3(m[2]);
    };
    // Raising the sights halves the fill, from 0.6 to 0.3 of the 60, before the street's factor.
    const float a = (0.6f - 0.3f * Smooth(c.sights)) * u * 60.0f;
    ExpectVec(lights[0].colour, {0.9f * a, 0.86f * a, 0.8f * a}, "fill");
    ExpectVec(lights[0].position, in({0.0f, 0.35f, 0.6f}), "fill at");
    EXPECT_EQ(lights[0].outerRange, 1.2f);
    // The sights take away up to 60 percent of the glint and a full action stroke takes all of it.
    // With both at 0.5 the factors are 0.7 and 0.5, which leaves 31.5 of the 90 before the
    // street's factor.
    const float g = 90.0f * (1.0f - 0.6f * Smooth(c.sights)) * (1.0f - Smooth(c.stroke)) * u;
    ExpectVec(lights[1].colour, {0.75f * g, 0.8f * g, 0.9f * g}, "glint");
    ExpectVec(lights[1].position, in({0.25f, 0.05f, 0.6f}), "glint at");
    EXPECT_EQ(lights[1].outerRange, 1.0f);
    const glm::vec3 f = view.Forward(), up = view.Up(), side = glm::normalize(glm::cross(f, up));
    const float e = (0.3f + 0.7f * u) * 140.0f;
    ExpectVec(lights[2].colour, {0.85f * e, 0.9f * e, e}, "edge");
    // Unlike the fill and the glint, the edge is placed from the camera: 0.3 m to its left, 0.3 m
    // up and slightly ahead. It does not move with the weapon's pose.
    ExpectVec(lights[2].position, view.position - 0.3f * side + 0.3f * up + 0.05f * f, "edge at");
    EXPECT_FLOAT_EQ(lights[2].diffuse, 0.08f);
    EXPECT_EQ(lights[2].outerRange, 1.6f);
  }
}

TEST_F(NightLightsTest, TheNearAndSheenFollowTheViewAndTheRedLightTintsThem) {
  struct Case {
    float weight;  // the third-person blend
    float hell;
  };
  // The last case sits between the two views, so both halves of the blend count: a weight of 0.4
  // smooths to 0.352. It also has the red light on, at 0.7.
  for (const Case& c : {Case{0.0f, 0.0f}, Case{1.0f, 0.0f}, Case{0.4f, 0.7f}}) {
    SCOPED_TRACE(c.weight);
    Quiet();
    game.third.weight = c.weight;
    night.hellLevel = c.hell;
    const std::vector<SceneLight> lights = Lights();
    const SceneLight* nearLight = Find(lights, 0x5);
    ASSERT_NE(nearLight, nullptr);
    const float level = night.streetLamps.StreetLightLevel();
    const float w = Smooth(c.weight);
    const Camera view = View();
    const glm::vec3 f = view.Forward();
    // The view direction is flattened to the ground, so looking up or down does not move the
    // lights; their height comes from the player's eye instead.
    const glm::vec3 h = glm::normalize(glm::vec3(f.x, 0.0f, f.z));
    // Without the red light the tint is plain white and the lamps' own tint is not used. At 0.7
    // the smoothed value is 0.784, so the lamps' tint is cut to about 0.647 of itself.
    const glm::vec3 tint =
        c.hell > 0.0f ? night.streetLamps.StreetLampTint() * (1.0f - 0.45f * Smooth(c.hell)) : glm::vec3(1.0f);
    const float eye = game.player->body.position.y + 1.65f;
    // The two views react to the street's light in opposite ways. From level 0 to 1 the
    // third-person part grows from 1960 to 2800, while the first-person part falls from 2000 to
    // 900.
    const float n = w * (0.7f + 0.3f * level) * 2800.0f + (1.0f - w) * (2000.0f - 1100.0f * level);
    ExpectVec(nearLight->colour, n * glm::vec3(tint.r, 0.84f * tint.g, 0.68f * tint.b), "near");
    ExpectVec(nearLight->position, {view.position.x - 2.5f * h.x, eye + 1.2f, view.position.z - 2.5f * h.z}, "near at");
    EXPECT_FLOAT_EQ(nearLight->outerRange, 7.0f * (1.0f - level) + 16.0f * level);
    EXPECT_EQ(nearLight->classFlag, 1);
    EXPECT_EQ(nearLight->specular, 0.0f);
    const SceneLight* sheen = Find(lights, 0x7);
    // In pure first person the sheen is left out of the list, while the near light is there in
    // both views.
    if (w == 0.0f) {
      EXPECT_EQ(sheen, nullptr);
      continue;
    }
    ASSERT_NE(sheen, nullptr);
    // The flattened view direction turned a quarter on the ground, which points to the viewer's
    // right.
    const glm::vec3 side = glm::normalize(glm::vec3(-h.z, 0.0f, h.x));
    const float k = (0.3f + 0.7f * level) * 3600.0f * w * (1.0f - 0.6f * Smooth(c.hell));
    ExpectVec(sheen->colour, k * glm::vec3(0.9f * tint.r, 0.93f * tint.g, tint.b), "sheen");
    ExpectVec(sheen->position,
              glm::vec3(view.position.x, eye, view.position.z) + 1.1f * side + glm::vec3(0, 1, 0) + 0.3f * h,
              "sheen at");
    EXPECT_FLOAT_EQ(sheen->diffuse, 0.06f);
    EXPECT_FLOAT_EQ(sheen->outerRange, 3.2f);
    EXPECT_EQ(Find(lights, 0x8), nullptr) << "no head bone in the fixture's animator";
  }
}

// The hair light needs the head of the posed body: the synthetic body's
// animator, posed by the arms as a frame's draws pose it.
TEST(NightLightsHairTest, TheHairLightSitsOverTheHeadTowardTheCamera) {
  ASSERT_TRUE(test::LoadHumanoidMotionSet());
  {
    Vfs vfs;
    Game game{vfs, nullptr};
    SurvivalNight night{game};
    // Empty meshes are enough, since only their addresses are handed to the night. They must
    // outlive its use of them, so they are locals of the same block.
    std::array<GpuMesh, 2> arms;
    night.rightArmModel = &arms[0];
    night.leftArmModel = &arms[1];
    night.weapon = 0;
    game.player->Warp(glm::vec3(0.0f, 0.0f, 300.0f), 0.0f);
    game.player->eye = glm::vec3(game.player->BodyTransform() * glm::vec4(0.0f, 1.6f, 0.0f, 1.0f));
    Camera view;
    game.ViewCamera(view, true);
    std::vector<DrawItem> draws;
    // The draws themselves are not looked at. The call is made for its side effect of posing the
    // player's body animator, without which there would be no head bone to place the light by.
    night.AddArmDraws(draws, view, night.PoseArms(view), {});
    glm::mat4 bone(1.0f);
    ASSERT_TRUE(game.player->walkAnimator.BoneMatrix("SKL_004_HEAD", bone));

    // Start is not called in this test, so the flag has to be set by hand; an idle night would add
    // no lights.
    night.active = true;
    game.third.weight = 1.0f;
    SceneLighting lighting;
    SurvivalNightLights::Add(LightsPartsOf(night), lighting);
    ASSERT_FALSE(lighting.lights.empty());
    const SceneLight& hair = lighting.lights.back();
    EXPECT_EQ(hair.tag, kSurv | 0x8) << "the last light";
    glm::mat4 body(1.0f);
    PlayerBodyMatrix(*game.player, body);
    const glm::mat4 b = body * bone;
    // The head's point lies 0.1 m along the bone's own second axis from the bone's origin, so it
    // follows a tilt of the head.
    const glm::vec3 head = glm::vec3(b[3]) + 0.1f * glm::vec3(b[1]);
    // The camera is taken again because the blend has gone to third person since the first time,
    // and the light leans towards where the camera is now.
    game.ViewCamera(view, true);
    const glm::vec3 d = glm::normalize(view.position - head);
    ExpectVec(hair.position, head + 0.28f * d + glm::vec3(0.0f, 0.32f, 0.0f), "over the head");
    const float level = night.streetLamps.StreetLightLevel();
    ExpectVec(hair.colour, 100.0f * (0.35f + 0.65f * level) * glm::vec3(1.0f, 0.93f, 0.84f), "colour");
    EXPECT_EQ(hair.outerRange, 0.75f);

    game.third.weight = 0.0f;
    // A new list, so that the loop below sees only the first-person frame and not the hair light
    // added before.
    lighting = SceneLighting{};
    SurvivalNightLights::Add(LightsPartsOf(night), lighting);
    for (const SceneLight& l : lighting.lights) EXPECT_NE(l.tag, kSurv | 0x8) << "first person";
  }
  // The motion set is shared by the process, so it is emptied for the tests that follow. The inner
  // block has ended by now, which means the game and night that were using it are already gone.
  anim::PlayerMotionSet::Shared().Clear();
}

// ---- the default point light

TEST(NightPointLightTest, ThePointLightIsTheDefaultWithTheCallersValues) {
  SceneLighting lighting;
  AddPointLight(lighting, 0x1234, {1, 2, 3}, {4, 5, 6}, 2.5f, 0.3f);
  AddPointLight(lighting, 0x99, {0, 0, 0}, {1, 1, 1}, 1.0f);
  ASSERT_EQ(lighting.lights.size(), 2u);
  // Taken only after both lights are in, since adding the second could move the vector's elements
  // and leave the reference dangling.
  const SceneLight& l = lighting.lights[0];
  EXPECT_EQ(l.tag, 0x1234u);
  ExpectVec(l.position, {1, 2, 3}, "position");
  ExpectVec(l.colour, {4, 5, 6}, "intensity");
  EXPECT_EQ(l.outerRange, 2.5f);
  EXPECT_FLOAT_EQ(l.diffuse, 0.3f);
  EXPECT_EQ(l.spot, 0);
  EXPECT_EQ(l.classFlag, 0);
  ExpectVec(l.direction, {0, -1, 0}, "direction");
  ExpectVec(l.up, {0, 0, 0}, "up");
  EXPECT_EQ(l.sourceSize, 0.0f);
  EXPECT_EQ(l.innerRange, 0.0f);
  EXPECT_FLOAT_EQ(l.dimmer, 0.05f);
  // A cosine of -1 stands for a half angle of 180 degrees, so the default light has no cone edge
  // and shines all round.
  EXPECT_EQ(l.coneCosine, -1.0f);
  EXPECT_EQ(l.coneScale, 1.0f);
  EXPECT_EQ(l.attenuationExponent, 1.0f);
  EXPECT_EQ(l.shadowConeCosine, -1.0f);
  EXPECT_EQ(l.shadowConeScale, 1.0f);
  EXPECT_EQ(l.shadowConeAngle, 0.0f);
  EXPECT_EQ(l.shadowBias, 0.0f);
  EXPECT_EQ(l.viewBias, 0.0f);
  EXPECT_EQ(l.specular, 1.0f);
  EXPECT_EQ(l.shadowDrawRate, 1.0f);
  EXPECT_EQ(l.castShadow, 0);
  EXPECT_EQ(l.shadowPriority, 64);
  EXPECT_TRUE(l.name.empty());
  EXPECT_EQ(lighting.lights[1].diffuse, 1.0f) << "without a diffuse factor";
}

// ---- the tunables

TEST(NightLightTunablesTest, TextsParseAsDecimalsAndTriplesKeepWhatDoesNotParse) {
  struct Scale {
    const char* text;
    float want;
  };
  // The leading number counts and what follows it is ignored, so "1.25x" is 1.25. A text with no
  // number to start with gives 0, not 1, which turns its light black instead of leaving it as it
  // was. The word nan gives 0 too, so no NaN gets into a light.
  for (const Scale& c : {Scale{"2", 2.0f}, Scale{" 0.5", 0.5f}, Scale{"+1.5", 1.5f}, Scale{"-3", -3.0f},
                         Scale{"1.25x", 1.25f}, Scale{"abc", 0.0f}, Scale{"", 0.0f}, Scale{"nan", 0.0f}})
    EXPECT_EQ(SurvivalNightLights::ParseScale(c.text), c.want) << c.text;
  const glm::vec3 fallback{0.0f, 0.35f, 0.6f};
  struct Triple {
    const char* text;
    glm::vec3 want;
  };
  // Reading stops at the first part that is not a number, and from there on the fallback's
  // components stay: in "1 y 3" the 3 is never reached and z remains 0.6. Numbers beyond the third
  // are ignored.
  for (const Triple& c : {Triple{"1 2", {1, 2, 0.6f}}, Triple{"1 2 3", {1, 2, 3}}, Triple{"", fallback},
                          Triple{"x 2 3", fallback}, Triple{"1 y 3", {1, 0.35f, 0.6f}}, Triple{"  -1   0.5  7 9", {-1, 0.5f, 7}}}) {
    ExpectVec(SurvivalNightLights::ParseTriple(c.text, fallback), c.want, c.text, 1e-6f);
  }
}

// A night with a handgun shot, the fill and the lamps, in a child that has
// set the tunables before their first read: 0 when each took its effect.
int TunedChild() {
  ::setenv("HV_SURVIVAL_MUZZLE", "2", 1);
  ::setenv("HV_SURVIVAL_LAMP", "0.5", 1);
  ::setenv("HV_SURVIVAL_FILL", "not a number", 1);
  ::setenv("HV_SURVIVAL_FILL_AT", "1 2", 1);
  ::setenv("HV_SURVIVAL_EDGE", "3", 1);
  ::setenv("HV_SURVIVAL_NEAR", "0", 1);
  // Built after the variables are set, since whatever reads a tunable first fixes its value for
  // the rest of the process.
  test::NightStreet street;
  SurvivalNight& night = street.Night();
  night.Start(0, 1, NightStart::FirstWave);
  night.tasks.task = SurvivalTask{};
  night.pickups.clear();
  night.weapon = 1;
  night.muzzleFlashTime = 0.05f;
  const StreetLamp& lamp = StreetLamps::kLamps[0];
  street.game.player->Warp({lamp.x, 0.0f, lamp.z}, 0.0f);
  SceneLighting lighting;
  SurvivalNightLights::Add(LightsPartsOf(night), lighting);
  // A failed expectation in the child would not reach the parent's results, so failures are
  // counted and handed back as the exit code.
  int failures = 0;
  const auto find = [&](std::uint32_t low) -> const SceneLight* {
    for (const SceneLight& l : lighting.lights)
      if (l.tag == (kSurv | low)) return &l;
    return nullptr;
  };
  const auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-3f * std::max(1.0f, std::fabs(b)); };
  const SceneLight* muzzle = find(0x1);
  // Weapon 1 with 0.05 s left gives 220, and the scale of 2 makes it 440. The red channel is
  // compared because its colour factor is 1.
  if (muzzle == nullptr || !near(muzzle->colour.x, 440.0f)) ++failures;
  const SceneLight* lampLight = find(0x20);
  // Blue is the channel with factor 1 for the first lamp, so this is simply half of 27000 times
  // the lamp's level.
  if (lampLight == nullptr || !near(lampLight->colour.z, 0.5f * 27000.0f * night.streetLamps.LampLevel(0))) ++failures;
  const SceneLight* fill = find(0x9);
  Camera view;
  street.game.ViewCamera(view, true);
  const glm::mat4 m = night.PoseArms(view);
  const glm::vec3 at = glm::vec3(m[3]) + 1.0f * glm::vec3(m[0]) + 2.0f * glm::vec3(m[1]) + 0.6f * glm::vec3(m[2]);
  // The fill is expected to be in the list but black, because its text does not parse and so
  // scales it by 0. Its place shows the other rule: "1 2" replaces x and y, and z keeps its
  // default 0.6.
  if (fill == nullptr || fill->colour != glm::vec3(0.0f) || glm::distance(fill->position, at) > 1e-4f) ++failures;
  const SceneLight* edge = find(0x6);
  const float u = 0.2f + 0.8f * night.streetLamps.StreetLightLevel();
  if (edge == nullptr || !near(edge->colour.z, (0.3f + 0.7f * u) * 3.0f * 140.0f)) ++failures;
  const SceneLight* nearLight = find(0x5);
  // A scale of 0 blackens the near light but does not take it out of the list, so a null pointer
  // here counts as a failure.
  if (nearLight == nullptr || nearLight->colour != glm::vec3(0.0f)) ++failures;
  return failures;
}

TEST(NightLightTunablesTest, TheVariablesScaleAndMoveTheirLights) {
  // In this style the child starts the test program afresh and runs just this test. A child merely
  // forked from the parent would inherit tunables that earlier tests had already caused to be
  // read, and the variables set in it would have no effect.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child only. _Exit ends it at once with the number of failures,
  // without running exit handlers or static destructors, and the parent accepts nothing but 0.
  EXPECT_EXIT(std::_Exit(TunedChild()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hv::game
