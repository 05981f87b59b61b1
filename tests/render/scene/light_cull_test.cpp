// Light boxes, light LOD, light records and the culling walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/scene/frame_constants.h"
#include "render/scene/light_cull.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using test::LogCapture;

SceneLight PointLight(const std::string& name, glm::vec3 at, float range = 5.0f) {
  SceneLight l;
  l.name = name;
  l.position = at;
  l.outerRange = range;
  l.colour = glm::vec3(1.0f);
  return l;
}

template <class T>
T Read(const std::vector<std::uint8_t>& block, std::uint32_t light, std::uint32_t offset) {
  T value;
  // Records sit back to back from kLightRecordsOffset. The bytes are copied out because a byte
  // vector may not be read through a pointer to T. The light and offset must lie inside the block.
  std::memcpy(&value, block.data() + kLightRecordsOffset + light * kLightRecordBytes + offset, sizeof value);
  return value;
}

void ExpectVec(glm::vec3 a, glm::vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(LightCull, BoxesOfPointAndSpotLights) {
  SceneLight point = PointLight("p", {1, 2, 3}, 4);
  point.hasArea = 1;
  point.areaToWorld = glm::mat4(1.0f);  // never cuts a point light
  LightBounds b = LightBox(point);
  // The box is the centre minus and plus the range: on x, 1 - 4 = -3 and 1 + 4 = 5. A cut by the
  // identity area would have ended it at 1.
  EXPECT_EQ(b.min, glm::vec3(-3, -2, -1));
  EXPECT_EQ(b.max, glm::vec3(5, 6, 7));

  SceneLight spot = PointLight("s", {0, 0, 0}, 10);
  spot.spot = 1;
  // The direction has length 2, yet the expected box is that of a unit axis: its length must not
  // scale the reach.
  spot.direction = {0, -2, 0};
  spot.up = {0, 0, 1};
  spot.coneCosine = 0.5f;  // 60 degrees
  b = LightBox(spot);
  // 0.5235988 is 30 degrees, half of the 60, so the box reaches 10 / 0.866 = 11.547 down the axis,
  // past the range of 10. The sides stop at 10 and the top stays level with the light.
  const float slant = 10.0f / std::cos(0.5235988f);
  ExpectVec(b.min, {-10, -slant, -10});
  ExpectVec(b.max, {10, 0, 10});

  spot.hasArea = 1;
  // The area is the cube from -1 to 1, placed by the matrix. At y -2 it spans -3 to -1 and lies
  // inside the cone's box, so the cut leaves the cube itself.
  spot.areaToWorld = glm::translate(glm::mat4(1.0f), glm::vec3(0, -2, 0));
  b = LightBox(spot);
  ExpectVec(b.min, {-1, -3, -1});
  ExpectVec(b.max, {1, -1, 1});
}

// A spot 90 degrees or more from its axis (the flashlight's bounce light is
// 100) lights behind its own plane too: its box is the range sphere's, still
// cut by the area box.
TEST(LightCull, BoxOfASpotWiderThanAHalfSpaceReachesBehindTheLight) {
  SceneLight spot = PointLight("bounce", {1, 2, 3}, 4);
  spot.spot = 1;
  spot.direction = {0, -1, 0};
  spot.up = {0, 0, 1};
  // A cosine of -0.17 is a little under 100 degrees and 0 is exactly 90, the edge at which the
  // wide case must already apply.
  for (const float cosine : {-0.17f, 0.0f}) {
    SCOPED_TRACE(cosine);
    spot.coneCosine = cosine;
    // The end of the loop body turns the area on, so the second pass has to turn it off again.
    spot.hasArea = 0;
    LightBounds b = LightBox(spot);
    ExpectVec(b.min, {-3, -2, -1});
    ExpectVec(b.max, {5, 6, 7});
    const glm::vec3 behind = spot.position + glm::vec3(0, 0.5f, 0);
    EXPECT_GE(b.max.y, behind.y);

    spot.hasArea = 1;
    spot.areaToWorld = glm::translate(glm::mat4(1.0f), glm::vec3(1, 3, 3));
    b = LightBox(spot);
    ExpectVec(b.min, {0, 2, 2});
    ExpectVec(b.max, {2, 4, 4});
  }
}

TEST(LightCull, LevelOfDetail) {
  SceneLight l = PointLight("l", {0, 0, -10});
  EXPECT_EQ(LightLod(l, l.position, {0, 0, 0}, {0, 0, -1}, 1.0f), glm::vec3(1.0f));  // sizes 0: never fades

  l.lodNearSize = 50.0f;
  l.lodFarSize = 10.0f;
  l.lodRadius = 1.0f;
  l.castShadow = 1;
  // size = 100 / 10 = 10: t = ((10 - 50) / -40)^2 = 1 -> level 3.
  EXPECT_EQ(LightLod(l, l.position, {0, 0, 0}, {0, 0, -1}, 1.0f), glm::vec3(0.0f));
  // size = 100 / 2 = 50: not below the near size -> level 0.
  EXPECT_EQ(LightLod(l, {0, 0, -2}, {0, 0, 0}, {0, 0, -1}, 1.0f), glm::vec3(1.0f));
  // Behind the camera: the depth is clamped, the size is huge, no fade.
  EXPECT_EQ(LightLod(l, {0, 0, 5}, {0, 0, 0}, {0, 0, -1}, 1.0f), glm::vec3(1.0f));
  // Half-way: size 30 -> t = 0.25 -> level 0.75 (fade type 0).
  const glm::vec3 half = LightLod(l, {0, 0, -100.0f / 30.0f}, {0, 0, 0}, {0, 0, -1}, 1.0f);
  // Level 0.75 is 3 times t = 0.25. Only z has fallen, to 1 - 0.75. At level 1 z is 0 with x and y
  // still 1, and at level 3 all three are 0.
  EXPECT_NEAR(half.z, 0.25f, 1e-4f);
  EXPECT_EQ(half.x, 1.0f);
  // Not casting: the level never drops below 1, so no shadow scale.
  l.castShadow = 0;
  const glm::vec3 noShadow = LightLod(l, {0, 0, -2}, {0, 0, 0}, {0, 0, -1}, 1.0f);
  EXPECT_EQ(noShadow, glm::vec3(1.0f, 1.0f, 0.0f));
}

TEST(LightCull, RecordWords) {
  // The 0xCD fill makes a stray write visible: the bytes just before and just after record 3 are
  // compared with it below.
  std::vector<std::uint8_t> block(kFrameConstantsBytes, 0xCD);
  SceneLight l = PointLight("spot", {1, 2, 3}, 3.0f);
  l.spot = 1;
  l.direction = {0, 0, -4};
  l.colour = {2, 3, 4};
  l.sourceSize = 0.5f;
  l.shadowBias = 0.002f;
  l.dimmer = 1.0f;
  l.innerRange = 0.25f;
  l.viewBias = 0.003f;
  l.coneCosine = 0.7f;
  l.coneScale = 2.0f;
  l.attenuationExponent = 1.5f;
  l.shadowConeCosine = 0.6f;
  l.shadowConeScale = 3.0f;
  l.specular = 1.0f;
  l.diffuse = 0.5f;
  l.shadowDrawRate = 0.25f;
  l.castShadow = 1;
  l.tag = kHandyLightTag;
  l.classFlag = 1;
  l.street = 1;
  l.hasArea = 1;
  l.clipKind = 2;
  l.worldToArea = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
  l.held = 1;
  l.index = 4;
  ASSERT_TRUE(WriteLightRecord(block, 3, l, {0.5f, 1.0f, 0.5f}, false));
  EXPECT_EQ(Read<glm::vec4>(block, 3, 0), glm::vec4(1, 2, 3, 1));
  EXPECT_EQ(Read<glm::vec4>(block, 3, 16), glm::vec4(2, 3, 4, 0.5f));
  EXPECT_EQ(Read<glm::vec4>(block, 3, 32), glm::vec4(0, 0, -1, 0.002f));
  EXPECT_EQ(Read<glm::vec4>(block, 3, 48), glm::vec4(1.0f, 0.25f, 1.0f / 256.0f, 0.003f));
  EXPECT_EQ(Read<glm::vec4>(block, 3, 64), glm::vec4(0.7f, 2.0f, 1.5f, 1.0f));
  EXPECT_EQ(Read<glm::vec4>(block, 3, 80), glm::vec4(0.6f, 3.0f, 0, 0));
  EXPECT_EQ(Read<glm::vec4>(block, 3, 96), glm::vec4(0.5f, 0.5f, 0.125f, 1 + 2 + 8 + 16));
  const auto info = Read<std::array<std::int32_t, 4>>(block, 3, 112);
  // The last word is index + 1: index 4 gives 5 here, and index -1 of the point light below gives
  // 0. That keeps index 0 distinct from a negative one.
  EXPECT_EQ(info, (std::array<std::int32_t, 4>{-1, -1, 2, 5}));
  EXPECT_EQ(Read<glm::vec4>(block, 3, 128), glm::vec4(0.0f));
  EXPECT_EQ(Read<glm::mat4>(block, 3, 144), l.worldToArea);
  EXPECT_EQ(Read<glm::mat4>(block, 3, 208), glm::mat4(1.0f));
  EXPECT_EQ(Read<glm::mat4>(block, 3, 272), glm::mat4(1.0f));  // the walk writes the mask matrix
  EXPECT_EQ(block[kLightRecordsOffset + 3 * kLightRecordBytes - 1], 0xCD);
  EXPECT_EQ(block[kLightRecordsOffset + 4 * kLightRecordBytes], 0xCD);

  // A point light; a mask with a negative index; legacy shadows.
  SceneLight p = PointLight("p", {0, 0, 0}, 1.0f);
  p.held = 1;
  p.index = -1;
  p.viewBias = 0.5f;
  ASSERT_TRUE(WriteLightRecord(block, 0, p, glm::vec3(1.0f), true));
  EXPECT_EQ(Read<glm::vec4>(block, 0, 64), glm::vec4(0, 0, 0, -1));
  EXPECT_EQ(Read<glm::vec4>(block, 0, 48).w, 0.0f);
  EXPECT_EQ((Read<std::array<std::int32_t, 4>>(block, 0, 112)), (std::array<std::int32_t, 4>{-1, 30, 0, 0}));
  EXPECT_EQ(Read<glm::mat4>(block, 0, 144), glm::mat4(0.0f));
  EXPECT_FALSE(WriteLightRecord(block, kMaxLightRecords, p, glm::vec3(1.0f), false));
}

struct Walk {
  SceneLighting lighting;
  LightCullInputs in;
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(kFrameConstantsBytes, 0);
  CulledLights out;
  // The inputs point at this object's own lighting, so a Walk must not be copied: the copy would
  // go on culling the original's lights.
  Walk() { in.lighting = &lighting; }
  std::vector<std::string> Run(const LightCullSettings& settings = {}) {
    CullLights(in, settings, block, out);
    std::vector<std::string> names;
    for (const SceneLight* l : out.lights) names.push_back(l->name);
    return names;
  }
};

TEST(LightCull, GateCapAndNameFilters) {
  Walk w;
  w.lighting.lights.push_back(PointLight("lamp_a", {0, 0, -5}));
  SceneLight dim = PointLight("lamp_dim", {0, 0, -5});
  // A white light here has a gate of 9.4248 (see TraceLines), so 0.001 gives about 0.0094, just
  // under the limit of 0.01.
  dim.colour = glm::vec3(0.001f);
  w.lighting.lights.push_back(dim);
  w.lighting.lights.push_back(PointLight("candle", {0, 0, -5}));
  EXPECT_EQ(w.Run(), (std::vector<std::string>{"lamp_a", "candle"}));
  EXPECT_EQ(w.out.bounds.size(), 2u);

  struct Case {
    const char* only;
    const char* skip;
    std::vector<std::string> kept;
  };
  // A null filter is off. The light's name has to match the filter, not the reverse: "candle"
  // drops candle, but the longer "candle_and_more" drops nothing. lamp_dim is missing from every
  // row because the gate has already removed it.
  const Case cases[] = {
      {"", nullptr, {"lamp_a", "candle"}},
      {"lamp", nullptr, {"lamp_a"}},
      {nullptr, "", {}},
      {nullptr, "candle", {"lamp_a"}},
      {nullptr, "candle_and_more", {"lamp_a", "candle"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(w.Run(ReadLightCullSettings(c.only, c.skip, nullptr, nullptr, nullptr, nullptr)), c.kept);
  }

  Walk many;
  for (int i = 0; i < 300; ++i) many.lighting.lights.push_back(PointLight("l" + std::to_string(i), {0, 0, -5}));
  // The cap is 256. All 300 lights would pass, and the first ones in list order stay, l0 to l255.
  EXPECT_EQ(many.Run().size(), kMaxCulledLights);
  EXPECT_EQ(many.out.lights.back()->name, "l255");
}

TEST(LightCull, ViewReasons) {
  Walk w;
  w.lighting.lights.push_back(PointLight("near", {0, 0, 30}, 5));   // box 25 away
  w.lighting.lights.push_back(PointLight("far", {0, 0, 100}, 5));   // box 95 away
  std::vector<int> asked;
  // The callback answers by writing a reason, and leaving it empty accepts the light. View 0 is
  // the camera; the mirror's reason joins in once mirrorCaptured is set.
  w.in.viewTest = [&](int view, const SceneLight&, const LightBounds&, std::string& reason) {
    asked.push_back(view);
    reason = view == 0 ? "behind the camera" : "outside the mirror";
  };
  LightCullSettings changes = ReadLightCullSettings(nullptr, nullptr, nullptr, "", nullptr, nullptr);
  EXPECT_TRUE(w.Run(changes).empty());
  EXPECT_EQ(w.out.reasons["near"], "behind the camera");

  w.in.mirrorCaptured = true;
  EXPECT_TRUE(w.Run(changes).empty());
  EXPECT_EQ(w.out.reasons["far"], "behind the camera; outside the mirror");

  // With ray traced reflections a light that both views reject still stays if its box is close:
  // near at 25 is kept and far at 95 is not, so the limit lies between them.
  w.in.rtReflections = true;
  EXPECT_EQ(w.Run(), (std::vector<std::string>{"near"}));

  // The camera rejects both lights and the mirror accepts them. One accepting view is enough, even
  // for the far light.
  w.in.viewTest = [](int view, const SceneLight&, const LightBounds&, std::string& reason) {
    reason = view == 0 ? "hidden" : "";
  };
  EXPECT_EQ(w.Run(), (std::vector<std::string>{"near", "far"}));

  w.in.mirrorCaptured = false;
  w.in.rtReflections = false;
  // With the mirror off, only the rejecting camera is left. Both lights stay because the third
  // setting is given, which turns the view test off.
  EXPECT_EQ(w.Run(ReadLightCullSettings(nullptr, nullptr, "", nullptr, nullptr, nullptr)),
            (std::vector<std::string>{"near", "far"}));
}

TEST(LightCull, TraceLines) {
  Walk w;
  w.lighting.lights.push_back(PointLight("shown", {0, 0, -5}));
  SceneLight dim = PointLight("dim", {0, 0, -5});
  dim.colour = glm::vec3(0.0f);
  w.lighting.lights.push_back(dim);
  w.in.trace = true;
  LogCapture log;
  w.Run();
  EXPECT_TRUE(log.Contains("light cull: kept shown pos (0.00 0.00 -5.00) rank (0.00 0.00 -5.00) dist 5.00 lod.y 1.0000 "
                           "gate 9.4248 shadow 1.000"));
  EXPECT_TRUE(log.Contains("light cull: DROPPED dim pos (0.00 0.00 -5.00) rank (0.00 0.00 -5.00) dist 5.00 lod.y "
                           "1.0000 gate 0.0000 shadow 1.000 (intensity times exposure below 0.01)"));
}

TEST(LightCull, MaskMatrixAndChandelierExclusion) {
  Walk w;
  SceneLight masked = PointLight("masked", {0, 0, -5});
  masked.held = 1;
  masked.index = 0;
  masked.coneAngle = 1.0f;
  masked.direction = {0, 0, -1};
  masked.up = {0, 1, 0};
  w.lighting.lights.push_back(masked);
  SceneLight path = PointLight("path", {0, 3, -5});
  path.lightClass = 1;
  w.lighting.lights.push_back(path);
  // The chandelier comes after the path light in the list, yet the path light's record takes its
  // area matrix. The walk therefore has to look for it beyond the lights already visited.
  SceneLight chandelier = PointLight("chandelier", {0, 4, -5});
  chandelier.stairs = 1;
  chandelier.hasArea = 1;
  chandelier.worldToArea = glm::translate(glm::mat4(1.0f), glm::vec3(7, 8, 9));
  w.lighting.lights.push_back(chandelier);
  w.in.pathTracing = true;
  ASSERT_EQ(w.Run().size(), 3u);
  EXPECT_EQ(Read<glm::mat4>(w.block, 0, 272), LightMaskMatrix(masked));
  // The masked light's own point maps to the centre of its mask.
  const glm::vec4 ahead = LightMaskMatrix(masked) * glm::vec4(0, 0, -6, 1);
  // The point lies 1 in front of the light at z -5. The mask matrix is a projection, so x is
  // divided by w before the comparison.
  EXPECT_NEAR(ahead.x / ahead.w, 0.0f, 1e-5f);
  EXPECT_EQ(Read<glm::mat4>(w.block, 1, 272), chandelier.worldToArea);
  // Flag 4 goes with the borrowed matrix. The chandelier's own record keeps the identity, although
  // it has an area.
  EXPECT_EQ(Read<glm::vec4>(w.block, 1, 96).w, 4.0f);
  EXPECT_EQ(Read<glm::mat4>(w.block, 2, 272), glm::mat4(1.0f));
}

}  // namespace
}  // namespace hv
