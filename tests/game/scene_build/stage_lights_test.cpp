// Scene lights and occluder polygons from small entity fixtures.
#include "game/scene_build/stage_lights.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/math/light_color.h"
#include "scene_fixtures.h"

namespace hv::game {
namespace {

using test::Zelk2Entity;
using test::Zelk2Writer;

// Each test writes a few entities into a zelk2 writer, loads the bytes back and checks what the
// light conversion or occluder reader makes of them. Light cases mostly go through Convert, which
// returns the single resulting light or nothing when it was refused. Its options are three strings
// in a fixed order: the skip list, the no-specular list and the spot axis mode. Expected colours
// come from TemperatureColour, divided by the solid angle and by pi. Every test has its own
// writer, so no state passes between them.
constexpr float kPi = 3.14159265358979323846f;

void ExpectNear(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// The light entities here set a colour but no temperature, so matching this reference also pins
// 6500 K and zero tint as the conversion's defaults.
glm::vec3 TemperatureColour(float lumen) {
  Rgb c{};
  ColorFromTemperature(c, 6500.0f, 0.0f, lumen, Rgb{1.0f, 1.0f, 1.0f});
  return {c[0], c[1], c[2]};
}

// Converts the light at `address` of the written data set.
std::optional<SceneLight> Convert(const Zelk2Writer& w, std::uint64_t address, const StageLightOptions& options = {},
                                  const glm::mat4& stage = glm::mat4(1.0f)) {
  // The set stays in a local because the entity passed on below belongs to it. The lookup result
  // is dereferenced directly, so `address` must exist in `w`.
  auto set = test::LoadDataSet(w);
  SceneLighting lighting;
  if (!AddStageLight(*set, *set->FindEntityByAddress(address), stage, 7, lighting, options)) return std::nullopt;
  // EXPECT is needed here: gtest's ASSERT macros only compile in functions returning void. If the
  // list is empty, at(0) then throws instead of reading past the end.
  EXPECT_EQ(lighting.lights.size(), 1u);
  return lighting.lights.at(0);
}

// The list is split at commas and each piece is searched for as a case-sensitive substring:
// "x,lamp" matches through its second piece. Empty pieces must be dropped, since an empty
// substring occurs in every name and ",,," would match all lights.
TEST(StageLightTest, NameInListMatchesNonEmptyFragments) {
  struct Case {
    const char* list;
    const char* name;
    bool found;
  } cases[] = {
      {"hall", "room|lamp_hall", true}, {",,,", "lamp_hall", false}, {"", "lamp", false},
      {"x,lamp", "lamp_hall", true},    {"Lamp", "lamp_hall", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NameInList(c.list, c.name), c.found) << c.list << " / " << c.name;
}

TEST(StageLightTest, SkipAndNoSpecularLists) {
  Zelk2Writer w;
  test::PlacedEntity(w, "PointLight", 0x10, "room|lamp_hall");
  // "hall" occurs inside "room|lamp_hall", so the light is refused altogether. The list of bare
  // commas below must refuse nothing.
  EXPECT_FALSE(Convert(w, 0x10, {"hall", "", ""}).has_value());
  EXPECT_TRUE(Convert(w, 0x10, {",,", "", ""}).has_value());
  // A match in the second list keeps the light and only zeroes its specular factor, which is 1
  // without a list.
  const auto light = Convert(w, 0x10, {"", "lamp", ""});
  ASSERT_TRUE(light.has_value());
  EXPECT_EQ(light->specular, 0.0f);
  EXPECT_EQ(Convert(w, 0x10)->specular, 1.0f);
}

TEST(StageLightTest, RangesShadowPriorityAndPointColour) {
  Zelk2Writer w;
  Zelk2Entity& e = test::PlacedEntity(w, "PointLight", 0x10, "p", {1, 2, 3, 0});
  e.staticProperties.push_back(w.Vectors("color", {{1, 1, 1, 1}}, zelk2::kColor));
  e.staticProperties.push_back(w.Values<float>("lumen", zelk2::kF32, {100.0f}));
  e.staticProperties.push_back(w.Values<float>("shadowBias", zelk2::kF32, {2.0f}));
  // Only the low five bits count: 35 & 31 is 3, and 0.5 x 8 gives the radius of 4 expected below.
  e.staticProperties.push_back(w.Values<std::int32_t>("lodRadiusLevel", zelk2::kI32, {35}));
  const auto light = Convert(w, 0x10);
  ASSERT_TRUE(light.has_value());
  EXPECT_EQ(light->spot, 0);
  // The fixture writes no range, so this is the smallest range a light gets rather than zero.
  EXPECT_EQ(light->outerRange, 0.01f);
  EXPECT_EQ(light->shadowPriority, 0xC0);
  EXPECT_EQ(light->coneCosine, -1.0f);
  // The stored bias is in thousandths: 2.0 becomes 0.002.
  EXPECT_FLOAT_EQ(light->shadowBias, 0.002f);
  EXPECT_EQ(light->lodRadius, 4.0f);  // 0.5 x 2^(35 & 31)
  EXPECT_EQ(light->position, glm::vec3(1, 2, 3));
  // Without an irradiationPoint reference the light's own position stands in, and the set flag is
  // still 1.
  EXPECT_EQ(light->irradiationPoint, glm::vec3(1, 2, 3));
  EXPECT_EQ(light->irradiationPointSet, 1);
  EXPECT_EQ(light->name, "p");
  ExpectNear(light->colour, TemperatureColour(100.0f) / (4.0f * kPi) / kPi, 1e-5f);
}

// Only spots qualify, and only the names ending in 0000 and 0002. The name may follow a "|"
// prefix.
TEST(StageLightTest, StairsSpotsGetLumen40AndTheMarker) {
  struct Case {
    const char* cls;
    const char* name;
    bool stairs;
  } cases[] = {
      {"SpotLight", "8SL_stairs_down0000", true},
      {"SpotLight", "x|8SL_stairs_down0002", true},
      {"SpotLight", "8SL_stairs_down0001", false},
      {"PointLight", "8SL_stairs_down0000", false},
  };
  for (const Case& c : cases) {
    Zelk2Writer w;
    Zelk2Entity& e = test::PlacedEntity(w, c.cls, 0x10, c.name);
    e.staticProperties.push_back(w.Vectors("color", {{1, 1, 1, 1}}, zelk2::kColor));
    e.staticProperties.push_back(w.Values<float>("lumen", zelk2::kF32, {500.0f}));
    const auto light = Convert(w, 0x10);
    ASSERT_TRUE(light.has_value());
    EXPECT_EQ(light->stairs, c.stairs ? 1 : 0) << c.name;
    // A stairs spot ignores its written 500 lumens and is lit with 40.
    const float lumen = c.stairs ? 40.0f : 500.0f;
    // These spots have no cone angles, so the divisor is the small floor 0.0001 instead of a real
    // solid angle. Point lights spread over the full sphere, 4 pi.
    const glm::vec3 want = light->spot != 0 ? TemperatureColour(lumen) / 0.0001f / kPi
                                            : TemperatureColour(lumen) / (4.0f * kPi) / kPi;
    // Dividing by that floor makes the colours huge, so the ratio is compared; an absolute 1e-4
    // would be finer than float precision there.
    ExpectNear(light->colour / want, glm::vec3(1.0f), 1e-4f);
  }
}

TEST(StageLightTest, SpotConesFromFullAngles) {
  Zelk2Writer w;
  Zelk2Entity& e = test::PlacedEntity(w, "SpotLight", 0x10, "s");
  // The umbra is the outer cone and the penumbra the inner one. Both are full angles in degrees,
  // so 90 gives cos 45 and 60 gives cos 30.
  e.staticProperties.push_back(w.Values<float>("umbraAngle", zelk2::kF32, {90.0f}));
  e.staticProperties.push_back(w.Values<float>("penumbraAngle", zelk2::kF32, {60.0f}));
  e.staticProperties.push_back(w.Values<float>("shadowUmbraAngle", zelk2::kF32, {120.0f}));
  const auto light = Convert(w, 0x10);
  ASSERT_TRUE(light.has_value());
  EXPECT_NEAR(light->coneCosine, std::cos(kPi / 4), 1e-6f);
  EXPECT_NEAR(light->coneScale, 1.0f / (std::cos(kPi / 6) - std::cos(kPi / 4)), 1e-3f);
  EXPECT_NEAR(light->shadowConeCosine, 0.5f, 1e-6f);
  // Unlike the cosines, the shadow cone angle stays the full angle, 120 degrees in radians.
  EXPECT_NEAR(light->shadowConeAngle, 2.0f * kPi / 3.0f, 1e-6f);
  // The shadow penumbra defaults to the light's own.
  EXPECT_NEAR(light->shadowConeScale, 1.0f / (std::cos(kPi / 6) - 0.5f), 1e-3f);
}

TEST(StageLightTest, AxesFromReachAndIrradiationPoint) {
  const float s = std::sin(0.25f), c = std::cos(0.25f);  // a half-angle quaternion of 0.5 rad about Y
  struct Case {
    const char* spotAxis;
    std::array<float, 4> reach;
    bool target;
    glm::vec3 direction;
  } cases[] = {
      {"", {0, -1, 0, 0}, true, {0, -1, 0}},
      {"reach", {0, -1, 0, 0}, true, {0, -1, 0}},
      {"target", {0, -1, 0, 0}, true, {1, 0, 0}},
      {"world", {0, -1, 0, 0}, true, {std::cos(0.5f), 0, -std::sin(0.5f)}},
      {"target", {0, -1, 0, 0}, false, {0, -1, 0}},  // no irradiationPoint: the reach stands
      {"", {0, 0, 0, 0}, false, {0, -1, 0}},         // no reach: straight down
  };
  for (const Case& k : cases) {
    Zelk2Writer w;
    Zelk2Entity& e = test::PlacedEntity(w, "SpotLight", 0x10, "s", {0, 0, 0, 0}, {0, s, 0, c});
    e.staticProperties.push_back(w.Vectors("reachPoint", {k.reach}, zelk2::kVec3));
    if (k.target) {
      e.staticProperties.push_back(w.Refs("irradiationPoint", {0x20}));
      test::PlacedEntity(w, "Locator", 0x20, "aim", {5, 0, 0, 0});
    }
    const auto light = Convert(w, 0x10, {"", "", k.spotAxis});
    ASSERT_TRUE(light.has_value());
    ExpectNear(light->direction, k.direction);
    if (std::string(k.spotAxis).empty() && k.target) {
      // Up is the entity's local Z axis after the 0.5 rad turn. The irradiation point is recorded
      // even when it does not steer the direction.
      ExpectNear(light->up, {std::sin(0.5f), 0, std::cos(0.5f)});
      EXPECT_EQ(light->irradiationPoint, glm::vec3(5, 0, 0));
    }
  }
}

TEST(StageLightTest, ReachAlongMinusZStillHasAnUp) {
  // Here the reach lies along the Z axis that normally supplies up, so removing the part along the
  // direction would leave a zero vector. Another axis has to take over.
  const LightAxesResult axes = LightAxes(glm::mat3(1.0f), {0, 0, -1});
  ExpectNear(axes.direction, {0, 0, -1});
  ExpectNear(axes.up, {0, -1, 0});
  EXPECT_NEAR(glm::dot(axes.up, axes.direction), 0.0f, 1e-6f);
}

TEST(StageLightTest, LightAreaNeedsAVolume) {
  for (const float scale : {2.0f, 0.0f}) {
    Zelk2Writer w;
    Zelk2Entity& e = test::PlacedEntity(w, "PointLight", 0x10, "p");
    e.staticProperties.push_back(w.Refs("lightArea", {0x20}));
    // The scale is the full side length, so 2 gives half extents of 1. A zero Y scale flattens the
    // box, its matrix has no inverse, and the light is kept without an area.
    test::PlacedEntity(w, "Locator", 0x20, "area", {1, 0, 0, 0}, {0, 0, 0, 1}, {2, scale, 2, 0});
    const auto light = Convert(w, 0x10, {}, glm::mat4(1.0f));
    ASSERT_TRUE(light.has_value());
    EXPECT_EQ(light->hasArea, scale != 0.0f ? 1 : 0);
    if (light->hasArea != 0) {
      // The cube [-1, 1] maps onto the box of side 2 around (1, 0, 0).
      ExpectNear(glm::vec3(light->areaToWorld * glm::vec4(1, 1, 1, 1)), {2, 1, 1});
      ExpectNear(glm::vec3(light->worldToArea * glm::vec4(2, 1, 1, 1)), {1, 1, 1});
    }
  }
}

TEST(StageLightTest, OccluderVertexCount) {
  struct Case {
    int numVertices;
    bool valid;
    std::uint32_t count;
  } cases[] = {{12, true, 7}, {2, false, 0}, {3, true, 3}};
  // Eight positions are written each time. Asking for 12 is cut to 7, while 2 cannot form a
  // polygon and leaves the count at 0.
  for (const Case& c : cases) {
    Zelk2Writer w;
    Zelk2Entity& e = test::PlacedEntity(w, "OccluderEx", 0x10, "o", {0, 10, 0, 0});
    e.staticProperties.push_back(w.Values<std::int32_t>("numVertices", zelk2::kI32, {c.numVertices}));
    e.staticProperties.push_back(w.Vectors("positions", {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0},
                                                         {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}},
                                           zelk2::kVec3));
    auto set = test::LoadDataSet(w);
    OccluderPolygon polygon;
    EXPECT_EQ(ReadOccluderPolygon(*set, *set->FindEntityByAddress(0x10), glm::mat4(1.0f), polygon), c.valid);
    EXPECT_EQ(polygon.count, c.count);
    if (c.valid) {
      // The entity sits at y = 10, so the local vertex (1, 1, 0) lands at (1, 11, 0).
      EXPECT_EQ(polygon.vertices[2], glm::vec3(1, 11, 0));
    }
  }
}

}  // namespace
}  // namespace hv::game
