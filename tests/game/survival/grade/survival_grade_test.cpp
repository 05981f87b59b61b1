// The night's grade of the frame's lighting: each step on a fixture record
// of stage spots, points, named, special and unnamed lights, probes, fog,
// moon and colour scale; the light classes; the battery flicker; the
// tunables (in child processes, since each is read once a process); and the
// grade as a night on the tests' street hands it its values.
#include "game/survival/grade/survival_grade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "game/session/game.h"
#include "game/stages/player_controller.h"
#include "game/survival/survival_frame_parts.h"
#include "game/survival/survival_night.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using Grade = SurvivalGrade;
using Class = SurvivalGrade::LightClass;
// Takes up the upper 32 bits, so the low half is free for the number each light ORs in: the two
// lamps get 0x20 and 0x21, the unnamed lights 0x3 and 0x5.
constexpr std::uint64_t kSurv = 0x53555256ull << 32;

// The tolerance is absolute for expected values up to 1 and relative above that. A lamp channel of
// 27000 may be off by 0.27, while a floor colour of 0.012 must match within 0.00001.
void ExpectVec(const glm::vec3& got, const glm::vec3& want, const std::string& what, float tolerance = 1e-5f) {
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0f, std::fabs(want[i]))) << what << " [" << i << "]";
}

// Gathers the three gains into a vector so that a test can multiply them by a colour scale and
// pass them to ExpectVec.
glm::vec3 Gains(const SceneLighting& l) { return {l.grading.gains[0], l.grading.gains[1], l.grading.gains[2]}; }

// The fixture's lights, by index.
enum : std::size_t {
  // Two lights differing only in height, 5 and 4.99, so the tests can pin the limit below which a
  // spot becomes a fill light.
  kSpotAt5,
  kSpotBelow5,
  kPointOuter12,
  kPointOuter12_5,
  kCharacterSpot,
  kShortName,
  kHintGlint,
  kIntercom,
  kFlashlight,
  kMirror,
  kReflect1,
  // The two lamps must stay next to each other and in this order, because the fixture derives
  // their tags from the index minus kLamp0.
  kLamp0,
  kLamp1,
  kUnnamed0,
  kUnnamed1,
  // Must stay last: it sizes the fixture's light list and bounds the loops that compare every
  // light.
  kLightCount
};

// The default outer range of 20 lies above the limit of 12 at which an ordinary point light turns
// into a fill light, so a point only becomes one when the fixture shortens its range.
SceneLight Light(std::string name, std::uint64_t tag, bool spot, const glm::vec3& at, const glm::vec3& colour) {
  SceneLight l;
  l.name = std::move(name);
  l.tag = tag;
  l.spot = spot ? 1 : 0;
  l.position = at;
  l.colour = colour;
  l.innerRange = 0.5f;
  l.outerRange = 20.0f;
  return l;
}

// Builds a new record on each call. Tests grade one copy and work out the expected values from
// another, so a change to a number here carries through to most expectations; those written as
// plain numbers, such as the far plane of 47.5, must be changed by hand.
SceneLighting Fixture() {
  SceneLighting f;
  // Already of unit length, since 0.96 + 0.04 = 1. With y negated below, the spots point only
  // slightly downward, by 0.2, which is flat enough to count as sideways. The steep spot in the
  // fill-light test points down by about 0.41 and does not.
  const glm::vec3 sideways = glm::normalize(glm::vec3(std::sqrt(1.0f - 0.04f), 0.2f, 0.0f));
  f.lights.resize(kLightCount);
  f.lights[kSpotAt5] = Light("StageSpotA", 0x11, true, {1.0f, 5.0f, 2.0f}, {100.0f, 90.0f, 80.0f});
  f.lights[kSpotBelow5] = Light("StageSpotB", 0x12, true, {1.0f, 4.99f, 2.0f}, {100.0f, 90.0f, 80.0f});
  for (std::size_t i : {kSpotAt5, kSpotBelow5}) {
    f.lights[i].castShadow = 1;
    f.lights[i].direction = glm::vec3(sideways.x, -sideways.y, 0.0f);
  }
  // The pair of points brackets the outer range limit: 12 still becomes a fill light and 12.5 does
  // not.
  f.lights[kPointOuter12] = Light("StagePointA", 0x13, false, {0.0f, 1.0f, 0.0f}, {50.0f, 50.0f, 50.0f});
  f.lights[kPointOuter12].outerRange = 12.0f;
  f.lights[kPointOuter12_5] = Light("StagePointB", 0x14, false, {0.0f, 1.0f, 0.0f}, {50.0f, 50.0f, 50.0f});
  f.lights[kPointOuter12_5].outerRange = 12.5f;
  // Low, level and shadow-casting, so it would qualify as a fill light if its class did not keep
  // it out.
  f.lights[kCharacterSpot] = Light("ChrSpot_a", 0x15, true, {0.0f, 2.0f, 0.0f}, {30.0f, 30.0f, 30.0f});
  f.lights[kCharacterSpot].castShadow = 1;
  f.lights[kCharacterSpot].direction = glm::vec3(1.0f, 0.0f, 0.0f);
  // The name is shorter than "ChrSpot", so this light also covers a name that could not contain
  // it. At height 6 with an outer range of 20 it stays clear of the fill step, which makes it the
  // plain ordinary light most tests measure.
  f.lights[kShortName] = Light("Lamp", 0x16, false, {0.0f, 6.0f, 0.0f}, {40.0f, 40.0f, 40.0f});
  f.lights[kHintGlint] = Light("NerithHintGlint", 0x17, false, {0.0f, 1.0f, 0.0f}, {5.0f, 5.0f, 5.0f});
  f.lights[kIntercom] = Light("IntercomLight", 0x18, false, {0.0f, 1.0f, 0.0f}, {6.0f, 6.0f, 6.0f});
  f.lights[kFlashlight] = Light("PlayerHandyLight", kHandyLightTag, true, {0.0f, 1.6f, 0.0f}, {200.0f, 190.0f, 180.0f});
  // Both ranges start below the least values the grade gives the flashlight, so the test sees
  // those values take over: inner 0.3 becomes 1.1, and outer 10 is treated as 14 before it is
  // scaled.
  f.lights[kFlashlight].innerRange = 0.3f;
  f.lights[kFlashlight].outerRange = 10.0f;
  f.lights[kFlashlight].specular = 0.8f;
  f.lights[kMirror] = Light("MirrorLight", kMirrorLightTag, true, {0.0f, 1.0f, 0.0f}, {7.0f, 7.0f, 7.0f});
  f.lights[kReflect1] = Light("HandyReflectSpot0", kReflectLightTag + 1, true, {0.0f, 1.0f, 0.0f}, {8.0f, 8.0f, 8.0f});
  // The index runs over 11 and 12, which puts the lamps at z 110 and 120. At height 6.9 they are
  // too high to become fill lights.
  for (std::size_t i : {kLamp0, kLamp1}) {
    f.lights[i] = Light("SurvivalLamp", kSurv | (0x20 + i - kLamp0), true, {4.0f, 6.9f, 10.0f * i},
                        {27000.0f, 23000.0f, 17000.0f});
    f.lights[i].castShadow = 1;
  }
  f.lights[kUnnamed0] = Light("", kSurv | 0x3, false, {0.0f, 1.0f, 0.0f}, {9.0f, 9.0f, 9.0f});
  f.lights[kUnnamed1] = Light("", kSurv | 0x5, false, {0.0f, 1.0f, 0.0f}, {11.0f, 11.0f, 11.0f});
  // Short enough to make an ordinary point a fill light. Its staying unchanged shows that unnamed
  // lights skip that step.
  f.lights[kUnnamed1].outerRange = 7.0f;
  // Red and blue vary with the coefficient and green with the probe, so scaling the wrong probe,
  // coefficient or channel shows up in a comparison.
  f.probes.resize(2);
  for (std::size_t p = 0; p < 2; ++p)
    for (std::size_t k = 0; k < 9; ++k)
      f.probes[p].sh[k] = glm::vec3(0.1f + 0.01f * k, 0.2f + 0.02f * p, 0.3f + 0.005f * k);
  f.fogSelfIllumination = {0.1f, 0.2f, 0.3f};
  f.fogDensity = 0.05f;
  f.fogFar = 70.0f;
  f.moonRadiance = {0.5f, 0.6f, 0.7f};
  return f;
}

// An active night at full street light with nothing else going on.
Grade::Inputs Calm() {
  // Fields not set here keep the defaults of Inputs. Each test then changes only what it is about,
  // so a difference from the calm result comes from that change.
  Grade::Inputs in;
  in.active = true;
  in.clock = 3.25f;
  in.torchColour = glm::vec3(1.0f);
  return in;
}

// The record is taken by value, so the caller's copy stays ungraded. The default argument is
// evaluated at each call, and no grade ever builds on an earlier one.
SceneLighting Graded(const Grade::Inputs& in, SceneLighting l = Fixture()) {
  Grade::Apply(in, l);
  return l;
}

// Compares only the fields listed here. A change of position, direction, name or tag would pass
// unnoticed.
void ExpectSameLight(const SceneLight& got, const SceneLight& want, const std::string& what) {
  ExpectVec(got.colour, want.colour, what + " intensity");
  EXPECT_FLOAT_EQ(got.innerRange, want.innerRange) << what;
  EXPECT_FLOAT_EQ(got.outerRange, want.outerRange) << what;
  EXPECT_FLOAT_EQ(got.specular, want.specular) << what;
  EXPECT_EQ(got.castShadow, want.castShadow) << what;
  EXPECT_EQ(got.classFlag, want.classFlag) << what;
}

TEST(SurvivalGradeTest, AnInactiveNightChangesNothingAndAnActiveOneWidensTheShadowSelection) {
  Grade::Inputs off = Calm();
  off.active = false;
  // Every level that would visibly change the picture is turned up while the night is inactive, so
  // a step that forgets to check for an active night is caught below.
  off.redLight = off.fogLevel = off.warmLevel = 1.0f;
  off.studioOn = true;
  off.streetLevel = 0.0f;
  off.lampsOut = 5;
  const SceneLighting before = Fixture();
  const SceneLighting got = Graded(off);
  EXPECT_EQ(got.moreShadows, 0);
  for (std::size_t i = 0; i < kLightCount; ++i) ExpectSameLight(got.lights[i], before.lights[i], before.lights[i].name);
  ExpectVec(got.fogSelfIllumination, before.fogSelfIllumination, "self colour");
  ExpectVec(got.floorColour, glm::vec3(0.0f), "floor colour");
  ExpectVec(got.streetLampScale, glm::vec3(1.0f), "street-lamp scale");
  EXPECT_EQ(got.fogFar, 70.0f);

  // With a calm night this flag is what shows that the grade ran, even where other values happen
  // to stay the same.
  EXPECT_EQ(Graded(Calm()).moreShadows, 1);
}

TEST(SurvivalGradeTest, LightsFallInTheirClasses) {
  struct Case {
    std::size_t light;
    Class want;
  };
  // The unnamed lights have tags and are still a class of their own, while the lamps, whose tags
  // share the same upper half, count as ordinary because they have a name.
  const Case cases[] = {
      {kSpotAt5, Class::Ordinary},       {kPointOuter12, Class::Ordinary}, {kCharacterSpot, Class::CharacterSpot},
      {kShortName, Class::Ordinary},     {kHintGlint, Class::Special},     {kIntercom, Class::Special},
      {kFlashlight, Class::Special},     {kMirror, Class::Special},        {kReflect1, Class::Special},
      {kLamp0, Class::Ordinary},         {kUnnamed0, Class::Unnamed},      {kUnnamed1, Class::Unnamed},
  };
  const SceneLighting f = Fixture();
  for (const Case& c : cases) EXPECT_EQ(Grade::Classify(f.lights[c.light]), c.want) << f.lights[c.light].name;
  // REFLECT4 and a name merely near "ChrSpot" are neither.
  SceneLight other = f.lights[kReflect1];
  // The name still reads as a reflection, so this shows that the tag decides: base + 1 is special
  // and base + 4 is ordinary. The tag is then left alone, and only the name changes in the next
  // two checks.
  other.tag = kReflectLightTag + 4;
  EXPECT_EQ(Grade::Classify(other), Class::Ordinary);
  other.name = "ChrSpo";
  EXPECT_EQ(Grade::Classify(other), Class::Ordinary);
  // The text may stand anywhere in the name, not just at its start.
  other.name = "xxChrSpotyy";
  EXPECT_EQ(Grade::Classify(other), Class::CharacterSpot);

  // Every step at once: the character spot and the unnamed lights stay as
  // they were; "Lamp" is darkened as the other ordinary lights are.
  Grade::Inputs all = Calm();
  // Running all steps together catches a class that one step leaves alone and another does not.
  // "Lamp" ends at exactly zero because the studio multiplies it by zero, whatever the warm and
  // red steps did to it.
  all.redLight = all.fogLevel = all.warmLevel = 1.0f;
  all.studioOn = true;
  all.streetLampTint = {1.3f, 0.4f, 0.3f};
  all.streetLevel = 0.0f;
  all.outageLevel = 0.02f;
  all.lampsOut = 5;
  const SceneLighting got = Graded(all);
  for (std::size_t i : {kCharacterSpot, kUnnamed0, kUnnamed1}) ExpectSameLight(got.lights[i], f.lights[i], f.lights[i].name);
  ExpectVec(got.lights[kShortName].colour, glm::vec3(0.0f), "Lamp");
  // The special lights are never scaled as ordinary ones: not darkened by
  // the studio.
  for (std::size_t i : {kHintGlint, kIntercom, kMirror})
    ExpectSameLight(got.lights[i], f.lights[i], f.lights[i].name);
  // At street level 0 the reflection is brightened along with the flashlight, so it must end above
  // its starting colour although the studio is on.
  EXPECT_GT(got.lights[kReflect1].colour.x, f.lights[kReflect1].colour.x);
  EXPECT_GT(got.lights[kFlashlight].colour.x, 0.0f);
}

TEST(SurvivalGradeTest, OrdinaryStageLightsNearTheGroundBecomeFillLights) {
  const SceneLighting f = Fixture();
  const SceneLighting got = Graded(Calm());
  ExpectSameLight(got.lights[kSpotAt5], f.lights[kSpotAt5], "spot at 5 m");
  // A low, sideways spot loses its shadow and its specular and is cut to 0.4 of its colour, so 100
  // becomes 40. The point fill below loses its specular too but keeps its full colour.
  const SceneLight& low = got.lights[kSpotBelow5];
  EXPECT_EQ(low.castShadow, 0);
  EXPECT_EQ(low.classFlag, 1);
  EXPECT_EQ(low.specular, 0.0f);
  ExpectVec(low.colour, 0.4f * f.lights[kSpotBelow5].colour, "spot below 5 m");
  const SceneLight& near = got.lights[kPointOuter12];
  EXPECT_EQ(near.classFlag, 1);
  EXPECT_EQ(near.specular, 0.0f);
  ExpectVec(near.colour, f.lights[kPointOuter12].colour, "a point fill keeps its intensity");
  ExpectSameLight(got.lights[kPointOuter12_5], f.lights[kPointOuter12_5], "point with outer 12.5");
  // The character spot stands low and sideways too, and stays shadowed.
  ExpectSameLight(got.lights[kCharacterSpot], f.lights[kCharacterSpot], "character spot");
  // A steep spot is no fill light.
  SceneLighting steep = Fixture();
  // The height stays at 4.99 and only the angle changes, so keeping the shadow can only be due to
  // the direction.
  steep.lights[kSpotBelow5].direction = glm::normalize(glm::vec3(0.9f, -0.4f, 0.0f));
  EXPECT_EQ(Graded(Calm(), steep).lights[kSpotBelow5].castShadow, 1);
}

// A pull has a weight that rises over 0.35 while coming in and falls over 0.4 while going out. At
// weight 0.5 the focus goes from 3 towards 0.5 and reaches 1.75, the focal length goes from 35
// towards 85 and reaches 60, and the aperture goes from 100 towards 1 and reaches 50.5. At weight
// 0 the depth of field is off again.
TEST(SurvivalGradeTest, TheFocusFollowsThePullAndTheNightsRequest) {
  struct Case {
    const char* what;
    std::int32_t pull, pullEnd;
    float in, out;
    bool bodySeen;
    float weight, distance;
    std::uint8_t dof;
    float focus, focal, aperture;
    std::uint32_t flags;
  };
  // The fixture starts at dof 0, focus 3, focal 35, aperture 100.
  const Case cases[] = {
      {"no pull", 0, -1, 0.175f, 0.0f, false, 0.0f, 0.0f, 0, 3.0f, 35.0f, 100.0f, 0},
      {"coming in halfway", 1, -1, 0.175f, 0.0f, false, 0.0f, 0.0f, 1, 0.5f * 3.0f + 0.25f, 60.0f, 50.5f, 0},
      {"fully in", 1, -1, 1.0f, 0.0f, false, 0.0f, 0.0f, 1, 0.5f, 85.0f, 1.0f, 0},
      {"going out halfway", 1, 1, 0.0f, 0.2f, false, 0.0f, 0.0f, 1, 1.75f, 60.0f, 50.5f, 0},
      {"gone out", 1, 1, 0.0f, 0.4f, false, 0.0f, 0.0f, 0, 3.0f, 35.0f, 100.0f, 0},
      {"on the body seen from outside", 1, -1, 0.175f, 0.0f, true, 0.0f, 0.0f, 1, 2.4f, 60.0f, 50.5f, 1},
      {"the night's own request", 0, -1, 0.0f, 0.0f, false, 1.0f, 7.0f, 0, 7.0f, 35.0f, 100.0f, 0},
      {"half the night's request", 0, -1, 0.0f, 0.0f, false, 0.5f, 7.0f, 0, 5.0f, 35.0f, 100.0f, 0},
      {"a request too weak", 0, -1, 0.0f, 0.0f, false, 0.01f, 7.0f, 0, 3.0f, 35.0f, 100.0f, 0},
  };
  // On the body the distance of 2.4 is taken whole, not blended (a blend would give 2.7), while
  // focal length and aperture still follow the weight. The night's own request does blend, 0.5 * 3
  // + 0.5 * 7 = 5, without switching depth of field on. A weight of 0.01 is ignored; blending it
  // would give 3.04.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneLighting f = Fixture();
    // Set here so that the expected numbers in the table do not rest on the defaults of the
    // lighting record.
    f.depthOfField = 0;
    f.focusDistance = 3.0f;
    Grade::Inputs in = Calm();
    in.focusPull = c.pull;
    in.focusPullEnd = c.pullEnd;
    in.focusPullIn = c.in;
    in.focusPullOut = c.out;
    in.bodySeen = c.bodySeen;
    in.bodyFocusDistance = 2.4f;
    in.focusWeight = c.weight;
    in.focusDistance = c.distance;
    const SceneLighting got = Graded(in, f);
    EXPECT_EQ(got.depthOfField, c.dof);
    EXPECT_NEAR(got.focusDistance, c.focus, 1e-5f);
    EXPECT_NEAR(got.focalLength, c.focal, 1e-4f);
    EXPECT_NEAR(got.aperture, c.aperture, 1e-4f);
    EXPECT_EQ(got.depthOfFieldFlags, c.flags);
  }
}

TEST(SurvivalGradeTest, TheFloorColourFollowsTheRedLight) {
  Grade::Inputs in = Calm();
  ExpectVec(Graded(in).floorColour, {0.012f, 0.014f, 0.019f}, "red light 0");
  in.redLight = 1.0f;
  ExpectVec(Graded(in).floorColour, {0.04f, 0.009f, 0.009f}, "red light 1");
  // The halfway values are the plain averages of the two ends, for example (0.012 + 0.04) / 2 =
  // 0.026, so the mix is linear.
  in.redLight = 0.5f;
  ExpectVec(Graded(in).floorColour, {0.026f, 0.0115f, 0.014f}, "red light 0.5");
}

TEST(SurvivalGradeTest, TheStudioDarkensOrdinaryLightsAndTheFogsGlowAlone) {
  Grade::Inputs in = Calm();
  in.studioOn = true;
  const SceneLighting f = Fixture();
  const SceneLighting got = Graded(in);
  // These are all the ordinary lights of the fixture. The low spot and the near point are among
  // them, so becoming a fill light does not shield a light from the studio.
  for (std::size_t i : {kSpotAt5, kSpotBelow5, kPointOuter12, kPointOuter12_5, kShortName, kLamp0, kLamp1})
    ExpectVec(got.lights[i].colour, glm::vec3(0.0f), f.lights[i].name);
  for (std::size_t i : {kCharacterSpot, kHintGlint, kIntercom, kMirror, kReflect1, kUnnamed0, kUnnamed1})
    ExpectVec(got.lights[i].colour, f.lights[i].colour, f.lights[i].name);
  // Only checked to be lit, because the flashlight's own step changes its colour even on a calm
  // night.
  EXPECT_GT(got.lights[kFlashlight].colour.x, 0.0f);
  ExpectVec(got.fogSelfIllumination, glm::vec3(0.0f), "self colour");
  ExpectVec(got.moonRadiance, f.moonRadiance, "moon");
  EXPECT_EQ(got.fogDensity, f.fogDensity);
  ExpectVec(got.probes[1].sh[4], f.probes[1].sh[4], "probe");
}

// At full fog the glow is tripled, the density is four times as high and the far plane comes in to
// 25. At half fog the density factor is 1 + 0.5 * 3 = 2.5 and the far plane is 70 + 0.5 * (25 -
// 70) = 47.5.
TEST(SurvivalGradeTest, FogThickensAndPullsTheFarPlaneIn) {
  Grade::Inputs in = Calm();
  in.fogLevel = 1.0f;
  const SceneLighting f = Fixture();
  SceneLighting got = Graded(in);
  ExpectVec(got.fogSelfIllumination, 3.0f * f.fogSelfIllumination, "self colour");
  EXPECT_FLOAT_EQ(got.fogDensity, 4.0f * f.fogDensity);
  EXPECT_FLOAT_EQ(got.fogFar, 25.0f);
  SceneLighting near = Fixture();
  // A far plane already nearer than 25 must stay where it is; fog may pull it in but never push it
  // out.
  near.fogFar = 20.0f;
  EXPECT_FLOAT_EQ(Graded(in, near).fogFar, 20.0f);
  in.fogLevel = 0.5f;
  got = Graded(in);
  EXPECT_FLOAT_EQ(got.fogFar, 47.5f);
  EXPECT_FLOAT_EQ(got.fogDensity, 2.5f * f.fogDensity);
}

TEST(SurvivalGradeTest, TheWarmShiftWarmsOrdinaryLightsTheFogAndTheColourScale) {
  Grade::Inputs in = Calm();
  in.warmLevel = 1.0f;
  const SceneLighting f = Fixture();
  const SceneLighting got = Graded(in);
  const glm::vec3 warm(1.0f, 0.5f, 0.36f);
  ExpectVec(got.lights[kShortName].colour, warm * f.lights[kShortName].colour, "Lamp");
  ExpectVec(got.lights[kLamp0].colour, warm * f.lights[kLamp0].colour, "street lamp");
  // The warm shift and the fill cut multiply, so red ends at 0.4 * 1.0 * 100 = 40 and green at 0.4
  // * 0.5 * 90 = 18.
  ExpectVec(got.lights[kSpotBelow5].colour, 0.4f * warm * f.lights[kSpotBelow5].colour, "fill after warming");
  ExpectVec(got.lights[kHintGlint].colour, f.lights[kHintGlint].colour, "hint glint");
  ExpectVec(got.fogSelfIllumination, warm * f.fogSelfIllumination, "self colour");
  ExpectVec(Gains(got), Gains(f) * glm::vec3(1.12f, 0.88f, 0.78f), "colour scale");
}

TEST(SurvivalGradeTest, TheRedLightTintsLightsProbesFogMoonAndTheStreetLamps) {
  Grade::Inputs in = Calm();
  in.redLight = 1.0f;
  // The tint is an input of its own beside the red light level. One channel lies above 1 and two
  // below, so a clamp or a swapped channel would show.
  in.streetLampTint = {1.4f, 0.3f, 0.2f};
  const glm::vec3 t = in.streetLampTint;
  const SceneLighting f = Fixture();
  const SceneLighting got = Graded(in);
  ExpectVec(got.lights[kShortName].colour, t * f.lights[kShortName].colour, "Lamp");
  ExpectVec(got.lights[kLamp1].colour, t * f.lights[kLamp1].colour, "street lamp");
  ExpectVec(got.lights[kIntercom].colour, f.lights[kIntercom].colour, "intercom");
  ExpectVec(got.lights[kReflect1].colour, f.lights[kReflect1].colour, "reflection");
  for (std::size_t p = 0; p < 2; ++p)
    for (std::size_t k = 0; k < 9; ++k) ExpectVec(got.probes[p].sh[k], t * f.probes[p].sh[k], "probe");
  ExpectVec(got.fogSelfIllumination, t * f.fogSelfIllumination, "self colour");
  ExpectVec(got.moonRadiance, t * f.moonRadiance, "moon");
  // The street-lamp scale carries the tint itself here, because the street is at full light and
  // nothing dims it.
  ExpectVec(got.streetLampScale, t, "street-lamp scale");
  ExpectVec(Gains(got), Gains(f) * glm::vec3(1.1f, 0.86f, 0.84f), "colour scale");
}

// The outer range is raised to at least 14 and then multiplied by 1.4, so 10 gives 19.6 and 20
// gives 28. The inner range is raised to at least 1.1 and not scaled.
TEST(SurvivalGradeTest, TheFlashlightReachesFurtherWithItsColourAndBattery) {
  Grade::Inputs in = Calm();
  in.torchColour = {1.0f, 0.8f, 0.6f};
  in.redLight = 1.0f;
  const SceneLighting f = Fixture();
  const SceneLight got = Graded(in).lights[kFlashlight];
  EXPECT_FLOAT_EQ(got.outerRange, 14.0f * 1.4f);
  EXPECT_FLOAT_EQ(got.innerRange, 1.1f);
  // The specular falls to a quarter under the red light, 0.8 to 0.2. The calm grade further down
  // keeps 0.8.
  EXPECT_FLOAT_EQ(got.specular, 0.8f * 0.25f);
  ExpectVec(got.colour, 1.25f * in.torchColour * f.lights[kFlashlight].colour, "intensity");
  SceneLighting wide = Fixture();
  wide.lights[kFlashlight].outerRange = 20.0f;
  wide.lights[kFlashlight].innerRange = 2.0f;
  const SceneLight far = Graded(Calm(), wide).lights[kFlashlight];
  EXPECT_FLOAT_EQ(far.outerRange, 28.0f);
  EXPECT_FLOAT_EQ(far.innerRange, 2.0f);
  EXPECT_FLOAT_EQ(far.specular, 0.8f);

  // At zero charge it flickers fully; the flicker scales the intensity.
  Grade::Inputs empty = Calm();
  empty.torchCharge = 0.0f;
  // The expected value uses the same function the grade does, so this checks only that the flicker
  // reaches the intensity. The flicker's own values are checked in the next test.
  const float flicker = Grade::BatteryFlicker(empty);
  ExpectVec(Graded(empty).lights[kFlashlight].colour, 1.25f * flicker * f.lights[kFlashlight].colour, "flickering");
}

TEST(SurvivalGradeTest, TheBatteryFlickersBelowAQuarterOfItsCharge) {
  // The flicker at full strength: a drop to 0.55 while the product of the two sines is above 0.72,
  // otherwise a gentle wave between 0.8 and 1.
  const auto b = [](float t) {
    return std::sin(27.0f * t) * std::sin(43.0f * t) > 0.72f ? 0.55f : 0.9f + 0.1f * std::sin(19.0f * t);
  };
  // A clock where the dip shows (sin 27t sin 43t > 0.72) and one where not.
  float dip = -1.0f;
  // Searches in steps of a thousandth and stops at the first dip, near t = 0.031, where sin 0.837
  // * sin 1.333 is about 0.722. The assertion after the loop keeps the cases from running on a
  // clock of -1.
  for (int i = 0; i < 100000 && dip < 0.0f; ++i) {
    const float t = 0.001f * static_cast<float>(i);
    if (std::sin(27.0f * t) * std::sin(43.0f * t) > 0.72f) dip = t;
  }
  ASSERT_GE(dip, 0.0f);
  struct Case {
    const char* what;
    float charge, capacity, clock;
    bool down, waking;
    float want;
  };
  // At an eighth of the charge the flicker has a weight of 0.725, so in a dip the light is 0.725 *
  // 0.55 + 0.275, about 0.674. At exactly a quarter there is no flicker at all. A capacity of
  // zero, a fall and the wake-up each give a steady 1, even with no charge.
  const Case cases[] = {
      {"full", 1.0f, 1.0f, dip, false, false, 1.0f},
      {"exactly a quarter", 0.25f, 1.0f, dip, false, false, 1.0f},
      {"empty, in a dip", 0.0f, 1.0f, dip, false, false, 0.55f},
      {"empty, between dips", 0.0f, 1.0f, 1.0f, false, false, b(1.0f)},
      {"an eighth", 0.125f, 1.0f, dip, false, false, 0.725f * 0.55f + 0.275f},
      {"no battery", 0.0f, 0.0f, dip, false, false, 1.0f},
      {"after a fall", 0.0f, 1.0f, dip, true, false, 1.0f},
      {"in the wake-up", 0.0f, 1.0f, dip, false, true, 1.0f},
  };
  for (const Case& c : cases) {
    Grade::Inputs in = Calm();
    in.torchCharge = c.charge;
    in.torchCapacity = c.capacity;
    in.clock = c.clock;
    in.playerDown = c.down;
    in.wakeUp = c.waking;
    EXPECT_NEAR(Grade::BatteryFlicker(in), c.want, 1e-5f) << c.what;
  }
}

TEST(SurvivalGradeTest, EverythingDimsWithTheStreetsLight) {
  const SceneLighting f = Fixture();
  Grade::Inputs base = Calm();
  base.outageLevel = 0.3f;
  base.lampsOnFraction = 0.6f;
  // The baseline is graded as well, at full street light. The factors below therefore describe the
  // dimming alone, with the fill cut and the flashlight's normal boost already in both sides.
  const SceneLighting bright = Graded([&] {
    Grade::Inputs in = base;
    in.streetLevel = 1.0f;
    return in;
  }());
  for (const float c : {0.999f, 0.5f, 0.0f}) {
    SCOPED_TRACE(c);
    Grade::Inputs in = base;
    in.streetLevel = c;
    // One short of the five that turn the fog cold, so the fog's glow below is dimmed only.
    in.lampsOut = 4;
    const SceneLighting got = Graded(in);
    // From 0.999 on, the street counts as fully lit: nothing is dimmed, and the lamp scale stays 1
    // although only 0.6 of the lamps are on.
    if (c >= 0.999f) {
      for (std::size_t i = 0; i < kLightCount; ++i)
        ExpectSameLight(got.lights[i], bright.lights[i], f.lights[i].name);
      ExpectVec(got.probes[0].sh[3], bright.probes[0].sh[3], "probe");
      ExpectVec(got.fogSelfIllumination, bright.fogSelfIllumination, "self colour");
      ExpectVec(got.moonRadiance, bright.moonRadiance, "moon");
      ExpectVec(got.streetLampScale, glm::vec3(1.0f), "street-lamp scale");
      continue;
    }
    const float d = 1.0f - c;
    const SceneLight& torch = got.lights[kFlashlight];
    const SceneLight& torchBefore = bright.lights[kFlashlight];
    // Halfway down, the inner range is 0.5 * 1.1 + 0.5 * 5 = 3.05 and the outer 0.5 * 19.6 + 0.5 *
    // 45 = 32.3. The maximum keeps a flashlight that already reaches further from being shortened
    // by the dark.
    EXPECT_FLOAT_EQ(torch.innerRange, c * torchBefore.innerRange + d * std::max(5.0f, torchBefore.innerRange));
    EXPECT_FLOAT_EQ(torch.outerRange, c * torchBefore.outerRange + d * std::max(45.0f, torchBefore.outerRange));
    // The flashlight and its reflection grow by the same factor, 16.5 at level 0.5 and 32 at level
    // 0, so bounced light keeps pace with the beam.
    const float brighten = 1.0f + 31.0f * d;
    ExpectVec(torch.colour, brighten * torchBefore.colour, "flashlight");
    ExpectVec(got.lights[kReflect1].colour, brighten * bright.lights[kReflect1].colour, "reflection");
    // The lamps follow the outage level of 0.3 and not the street level, so they have the same
    // colour at 0.5 and at 0.
    for (std::size_t i : {kLamp0, kLamp1}) ExpectVec(got.lights[i].colour, 0.3f * bright.lights[i].colour, "lamp");
    for (std::size_t i : {kSpotAt5, kSpotBelow5, kPointOuter12, kPointOuter12_5, kShortName})
      ExpectVec(got.lights[i].colour, c * bright.lights[i].colour, f.lights[i].name);
    for (std::size_t i : {kCharacterSpot, kHintGlint, kIntercom, kMirror, kUnnamed0, kUnnamed1})
      ExpectVec(got.lights[i].colour, bright.lights[i].colour, f.lights[i].name);
    // Probes and fog keep 0.12 of their light in full darkness and the moon keeps half. At level
    // 0.5 the factors are 0.56 and 0.75.
    const float g = 0.88f * c + 0.12f;
    ExpectVec(got.probes[1].sh[8], g * bright.probes[1].sh[8], "probe");
    ExpectVec(got.fogSelfIllumination, g * bright.fogSelfIllumination, "self colour");
    ExpectVec(got.moonRadiance, (0.5f * c + 0.5f) * bright.moonRadiance, "moon");
    ExpectVec(got.streetLampScale, glm::vec3(std::min(0.6f, c)), "street-lamp scale");
  }
  // At level 0 exactly: inner at least 5, outer at least 45, 32 times.
  Grade::Inputs dark = base;
  dark.streetLevel = 0.0f;
  const SceneLight torch = Graded(dark).lights[kFlashlight];
  EXPECT_FLOAT_EQ(torch.innerRange, 5.0f);
  EXPECT_FLOAT_EQ(torch.outerRange, 45.0f);
  ExpectVec(torch.colour, 32.0f * bright.lights[kFlashlight].colour, "flashlight");
  ExpectVec(Graded(dark).probes[0].sh[0], 0.12f * bright.probes[0].sh[0], "probe");
  ExpectVec(Graded(dark).moonRadiance, 0.5f * bright.moonRadiance, "moon");
}

TEST(SurvivalGradeTest, TheFogTurnsColdOnceEveryLampIsOutInTheDark) {
  struct Case {
    const char* what;
    std::int32_t lampsOut;
    float level;
    bool cold;
  };
  const Case cases[] = {
      {"five out in the dark", 5, 0.5f, true},
      {"five out, nearly full light", 5, 0.998f, true},
      {"four out in the dark", 4, 0.5f, false},
      {"five out at 0.999", 5, 0.999f, false},
  };
  const glm::vec3 s = Fixture().fogSelfIllumination;
  // The brightness of the fixture's fog is 0.03 + 0.118 + 0.033 = 0.181, and six times that is
  // 1.086. The cold colour is then about (0.67, 0.80, 1.00).
  const float m = (0.3f * s.r + 0.59f * s.g + 0.11f * s.b) * 6.0f;
  const glm::vec3 cold(0.62f * m, 0.74f * m, 0.92f * m);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grade::Inputs in = Calm();
    in.lampsOut = c.lampsOut;
    in.streetLevel = c.level;
    const glm::vec3 got = Graded(in).fogSelfIllumination;
    const glm::vec3 dimmed = (c.level >= 0.999f ? 1.0f : 0.88f * c.level + 0.12f) * s;
    // The larger value is taken per channel, so the cold colour can lift the dimmed fog but never
    // darken it. It does not fade in: at level 0.998 it is already there in full.
    ExpectVec(got, c.cold ? glm::max(dimmed, cold) : dimmed, "self colour");
    if (c.cold) {
      EXPECT_GT(got.b, dimmed.b);
    }
  }
  // The cold fog starts from the fog before the studio took it away.
  Grade::Inputs studio = Calm();
  studio.studioOn = true;
  studio.lampsOut = 5;
  studio.streetLevel = 0.5f;
  // The studio has brought the glow to zero, so the result is the cold colour alone. Had it been
  // worked out from the darkened fog, it would be black.
  ExpectVec(Graded(studio).fogSelfIllumination, cold, "studio");
}

// Leading spaces and a sign are accepted, and text after the number is ignored. When no number can
// be read the fallback is returned. In a pair, a missing second number keeps only its own
// fallback, but a bad first number drops the whole pair, even if a good one follows.
TEST(SurvivalGradeTunablesTest, TextsParseAsDecimals) {
  EXPECT_EQ(Grade::ParseNumber("0.8", 0.4f), 0.8f);
  EXPECT_EQ(Grade::ParseNumber("  -2", 0.4f), -2.0f);
  EXPECT_EQ(Grade::ParseNumber("+3.5x", 0.4f), 3.5f);
  EXPECT_EQ(Grade::ParseNumber("", 0.4f), 0.4f);
  EXPECT_EQ(Grade::ParseNumber("film", 0.4f), 0.4f);
  const glm::vec2 fallback(5.0f, 45.0f);
  EXPECT_EQ(Grade::ParsePair("6 50", fallback), glm::vec2(6.0f, 50.0f));
  EXPECT_EQ(Grade::ParsePair("6", fallback), glm::vec2(6.0f, 45.0f));
  EXPECT_EQ(Grade::ParsePair("6 wide", fallback), glm::vec2(6.0f, 45.0f));
  EXPECT_EQ(Grade::ParsePair("near 50", fallback), fallback);
}

// Runs in a child process and must set the variables before its first grade, since each is read
// only once. It counts mismatches rather than using test expectations, because the parent sees
// nothing but the exit code.
int TunedChild() {
  ::setenv("HV_SURVIVAL_FILM", "0.8", 1);
  ::setenv("HV_SURVIVAL_BLACKOUT_TORCH", "6", 1);
  ::setenv("HV_SURVIVAL_BLACKOUT_REACH", "6 50", 1);
  ::setenv("HV_SURVIVAL_COLD_FOG", "2", 1);
  const SceneLighting f = Fixture();
  Grade::Inputs in = Calm();
  in.streetLevel = 0.0f;
  in.lampsOut = 5;
  const SceneLighting got = Graded(in);
  int failures = 0;
  const auto near = [&failures](float a, float b) {
    if (std::fabs(a - b) > 1e-4f * std::max(1.0f, std::fabs(b))) ++failures;
  };
  near(got.lights[kSpotBelow5].colour.x, 0.0f);  // the street's dark takes the fill light too
  const SceneLighting lit = Graded(Calm());
  // Shows the fill factor of 0.8 in place of 0.4. It needs a lit street, because at level 0 the
  // fill light is black whatever the factor.
  near(lit.lights[kSpotBelow5].colour.x, 0.8f * f.lights[kSpotBelow5].colour.x);
  const SceneLight& torch = got.lights[kFlashlight];
  near(torch.innerRange, 6.0f);
  near(torch.outerRange, 50.0f);
  // The normal boost of 1.25 stays, and 6 replaces the usual 32. The reflection takes the same 6.
  near(torch.colour.x, 6.0f * 1.25f * f.lights[kFlashlight].colour.x);
  near(got.lights[kReflect1].colour.x, 6.0f * f.lights[kReflect1].colour.x);
  const glm::vec3 s = f.fogSelfIllumination;
  // The factor 2 replaces 6, giving 0.92 * 0.181 * 2, about 0.333. This is well above the dimmed
  // blue of 0.036, so the cold colour is what shows.
  near(got.fogSelfIllumination.z, 0.92f * (0.3f * s.r + 0.59f * s.g + 0.11f * s.b) * 2.0f);
  return failures;
}

TEST(SurvivalGradeTunablesTest, TheVariablesChangeFillDarkReachAndColdFog) {
  // This style starts the test program anew for the child. A plain fork would inherit any variable
  // that an earlier test in the same process had already caused to be read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(TunedChild()), ::testing::ExitedWithCode(0), "");
}

// The grade as a night on the tests' street hands it its values.
class SurvivalGradeNightTest : public ::testing::Test {
 protected:
  SurvivalGradeNightTest() {
    // The start comes first and the two fields after it, so that the clock and the red light have
    // known values whatever the start set.
    night.Start(0, 1, NightStart::FirstWave);
    night.clock = 3.25f;
    night.hellLevel = 0.0f;
  }
  // Must be declared before the two references, which are bound to parts of it in declaration
  // order.
  test::NightStreet street;
  SurvivalNight& night = street.Night();
  Game& game = street.game;
};

TEST_F(SurvivalGradeNightTest, TheNightsFieldsReachTheGrade) {
  night.active = false;
  SceneLighting l = Fixture();
  Grade::GradeLighting(GradePartsOf(night), l);
  EXPECT_EQ(l.moreShadows, 0) << "a stopped night grades nothing";
  EXPECT_FALSE(Grade::From(GradePartsOf(night)).active);

  night.active = true;
  // The three levels differ from each other, so a mix-up among them when the inputs are filled
  // would fail the checks below.
  night.hellLevel = 0.25f;
  night.fogLevel = 0.5f;
  night.warmLevel = 0.75f;
  night.lampsOut = 2;
  night.taskThings.studioOn = true;
  night.dead = true;
  night.torchLight = {1.0f, 0.9f, 0.7f};
  night.torchCharge = 0.1f;
  night.torchCapacity = 2.0f;
  night.focusWeight = 0.5f;
  night.focusDistance = 4.0f;
  const Grade::Inputs in = Grade::From(GradePartsOf(night));
  EXPECT_TRUE(in.active);
  EXPECT_EQ(in.redLight, 0.25f);
  EXPECT_EQ(in.fogLevel, 0.5f);
  EXPECT_EQ(in.warmLevel, 0.75f);
  EXPECT_EQ(in.clock, 3.25f);
  EXPECT_EQ(in.lampsOut, 2);
  EXPECT_TRUE(in.studioOn);
  EXPECT_TRUE(in.playerDown);
  EXPECT_FALSE(in.wakeUp);
  EXPECT_EQ(in.torchColour, night.torchLight);
  EXPECT_EQ(in.torchCharge, 0.1f);
  EXPECT_EQ(in.torchCapacity, 2.0f);
  EXPECT_EQ(in.focusWeight, 0.5f);
  EXPECT_EQ(in.focusDistance, 4.0f);
  // Compared with the lamps' own answers and not with fixed numbers, so this tests that the values
  // are handed over, not how the lamps work them out.
  EXPECT_EQ(in.streetLevel, night.streetLamps.StreetLightLevel());
  EXPECT_EQ(in.outageLevel, night.streetLamps.OutageLevel());
  EXPECT_EQ(in.lampsOnFraction, night.streetLamps.LampsOnFraction());
  EXPECT_EQ(in.streetLampTint, night.streetLamps.StreetLampTint());
  EXPECT_LT(in.streetLevel, 0.999f) << "two lamps out dim the street";
  // The same record as before is used; the stopped night left it ungraded, so the flag can only
  // come from this call.
  Grade::GradeLighting(GradePartsOf(night), l);
  EXPECT_EQ(l.moreShadows, 1);
}

// The studio darkens the street for its still; a retry of the staged night
// is an ordinary night again, lit by the stage and the lamps.
TEST_F(SurvivalGradeNightTest, ARetryAfterTheStudioLightsTheStreetAgain) {
  night.taskThings.Stage(1);
  ASSERT_TRUE(night.taskThings.studioOn);
  SceneLighting staged = Fixture();
  Grade::GradeLighting(GradePartsOf(night), staged);
  // Confirms that the studio's darkness reaches the lights before the retry. Without it, the
  // checks after the retry could pass even if staging had done nothing.
  ASSERT_EQ(staged.lights[kSpotAt5].colour, glm::vec3(0.0f)) << "the studio's dark";

  night.Retry();
  EXPECT_FALSE(night.taskThings.studioOn);
  EXPECT_TRUE(night.active);
  EXPECT_FALSE(Grade::From(GradePartsOf(night)).studioOn);
  SceneLighting retried = Fixture();
  Grade::GradeLighting(GradePartsOf(night), retried);
  // Both are ordinary lights, which the studio would bring to exactly zero. Being above zero is
  // enough to show it is off, without depending on how brightly the lamps burn after a retry.
  for (const std::size_t i : {kSpotAt5, kShortName}) {
    SCOPED_TRACE(retried.lights[i].name);
    EXPECT_GT(retried.lights[i].colour.x, 0.0f);
  }
}

TEST_F(SurvivalGradeNightTest, APullSeenFromOutsideFocusesOnTheBody) {
  night.active = true;
  night.focusPull = 1;
  night.focusPullEnd = -1;
  // Half of the 0.35 a pull takes to come in, so a blended focus distance would differ from the
  // body's.
  night.focusPullIn = 0.175f;
  EXPECT_FALSE(Grade::From(GradePartsOf(night)).bodySeen) << "first person";
  game.freeCamera = true;
  ASSERT_TRUE(night.BodySeenFromOutside());
  const Grade::Inputs in = Grade::From(GradePartsOf(night));
  EXPECT_TRUE(in.bodySeen);
  Camera camera;
  game.ViewCamera(camera, true);
  glm::mat4 body(1.0f);
  PlayerBodyMatrix(*game.player, body);
  // Works the aim point out separately: the body's position plus 1.2 along its own up axis. The
  // distance is measured along the camera's forward direction, not in a straight line, and is
  // never less than 0.5, even if the body is beside or behind the camera.
  const glm::vec3 point = glm::vec3(body[3]) + 1.2f * glm::vec3(body[1]);
  EXPECT_NEAR(in.bodyFocusDistance, std::max(0.5f, glm::dot(camera.Forward(), point - camera.position)), 1e-5f);
  EXPECT_GE(in.bodyFocusDistance, 0.5f);
  SceneLighting l = Fixture();
  Grade::GradeLighting(GradePartsOf(night), l);
  EXPECT_EQ(l.depthOfFieldFlags & 1u, 1u);
  // The pull is only halfway in, yet the focus is already on the body, as the distance is not
  // blended in this case.
  EXPECT_FLOAT_EQ(l.focusDistance, in.bodyFocusDistance);
}

}  // namespace
}  // namespace hv::game
