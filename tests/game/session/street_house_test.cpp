// The house on the street: door fit, collision, hiding, draws, porch light
// and the door that shuts behind the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include <glm/geometric.hpp>

#include "game/session/game.h"
#include "game/session/street_house.h"
#include "game/stages/street_footprints.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "support/common/log_capture.h"
#include "support/game/recording_audio.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// A builder that makes small named meshes.
bool FakeBuilder(int storeys, StreetHouseMeshes& out) {
  static GpuMesh base, storey, top;
  out.towerBase = &base;
  out.towerStorey = &storey;
  out.towerTop = &top;
  out.storeyCount = storeys - 3;
  out.storeyHeight = 3.93f;
  for (auto* mesh : {&out.doorway, &out.facade, &out.madeDoor, &out.backdrop}) *mesh = std::make_unique<GpuMesh>();
  out.facade->name = "street_house";
  out.madeDoor->name = "street_house_door";
  return true;
}

class StreetHouseTest : public ::testing::Test {
 protected:
  StreetHouse& Built() {
    house.builder = FakeBuilder;
    EXPECT_TRUE(house.Build());
    return house;
  }
  glm::mat4 At(float x, float y, float z) {
    glm::mat4 m(1.0f);
    m[3] = {x, y, z, 1.0f};
    return m;
  }

  Vfs vfs;
  Game game{vfs, nullptr};
  StreetHouse house{game};
};

// Extents of the box after the fit.
void FittedBox(const DoorFit& fit, glm::vec3 lo, glm::vec3 hi, glm::vec3& outLo, glm::vec3& outHi) {
  outLo = glm::vec3(INFINITY);
  outHi = glm::vec3(-INFINITY);
  for (int i = 0; i < 8; ++i) {
    const glm::vec3 c{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    const glm::vec3 p = glm::vec3(fit.transform * glm::vec4(c, 1.0f));
    outLo = glm::min(outLo, p);
    outHi = glm::max(outHi, p);
  }
}

TEST(StreetDoorFit, TurnsScalesAndPlacesTheModel) {
  struct Case {
    const char* what;
    glm::vec3 lo, hi;
    float widthScale, heightScale;
  };
  const Case cases[] = {
      // Wide along x on the positive side: no turn, the height kept.
      {"wide", {0, 0, -0.05f}, {0.9f, 2.0f, 0.05f}, 0.81f / 0.9f, 1.0f},
      // Wide on the negative x side: a half turn puts the hinge at x = 0.
      {"negative x", {-0.9f, 0, -0.05f}, {0, 2.0f, 0.05f}, 0.81f / 0.9f, 1.0f},
      // Deeper than wide along -z: a quarter turn (z onto x) is enough.
      {"deep", {-0.05f, 0, -0.9f}, {0.05f, 1.6f, 0}, 0.81f / 0.9f, 2.01f / 1.6f},
      // Deeper than wide along +z: the quarter turn lands on negative x, then a half turn.
      {"deep positive", {-0.05f, 0, 0}, {0.05f, 1.6f, 0.9f}, 0.81f / 0.9f, 2.01f / 1.6f},
      // Too tall and very narrow: the width floor of 0.1 m.
      {"tall", {0, 0, -0.01f}, {0.05f, 2.5f, 0.01f}, 0.81f / 0.1f, 2.01f / 2.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DoorFit fit = FitDoorModel(c.lo, c.hi);
    EXPECT_NEAR(fit.widthScale, c.widthScale, 1e-5f);
    EXPECT_NEAR(fit.heightScale, c.heightScale, 1e-5f);
    glm::vec3 lo, hi;
    FittedBox(fit, c.lo, c.hi, lo, hi);
    EXPECT_NEAR(lo.x, 0.0f, 1e-5f);
    EXPECT_NEAR(lo.y, 0.0f, 1e-5f);
    EXPECT_NEAR(lo.z + hi.z, 0.0f, 1e-5f);
    EXPECT_NEAR(hi.y, c.hi.y * c.heightScale, 1e-4f);
    if (std::string_view(c.what) != "tall") {
      EXPECT_NEAR(hi.x, 0.81f, 1e-4f);
    }
  }
  // The hinge side: a model whose x runs 0..0.9 keeps its orientation, one
  // running -0.9..0 is turned so that its x = -0.9 edge lands at 0.81.
  const DoorFit negative = FitDoorModel({-0.9f, 0, -0.05f}, {0, 2.0f, 0.05f});
  EXPECT_NEAR((negative.transform * glm::vec4(-0.9f, 0, 0, 1)).x, 0.81f, 1e-4f);
  const DoorFit deep = FitDoorModel({-0.05f, 0, -0.9f}, {0.05f, 1.6f, 0});
  EXPECT_NEAR((deep.transform * glm::vec4(0, 0, -0.9f, 1)).x, 0.81f, 1e-4f);  // z -0.9 becomes x 0.81
}

TEST(StreetDoorFit, HeightsBetweenTheLimitsAreKept) {
  EXPECT_EQ(FitDoorModel({0, 0, 0}, {0.9f, 2.0f, 0.05f}).heightScale, 1.0f);
  EXPECT_NEAR(FitDoorModel({0, 0, 0}, {0.9f, 1.6f, 0.05f}).heightScale, 2.01f / 1.6f, 1e-6f);
  EXPECT_NEAR(FitDoorModel({0, 0, 0}, {0.9f, 1.8f, 0.05f}).heightScale, 2.01f / 1.8f, 1e-6f);  // limits excluded
}

TEST_F(StreetHouseTest, AFailedBuildAddsNothingAnywhere) {
  test::LogCapture log;
  EXPECT_FALSE(house.Build());
  EXPECT_TRUE(log.Contains("street: the house could not be built"));
  EXPECT_TRUE(house.buildTried);
  EXPECT_TRUE(house.BuildCollision().empty());
  EXPECT_FALSE(house.Hides(At(0, 0, 21.0f)));
  std::vector<DrawItem> draws;
  house.AddDrawItems(draws);
  std::vector<SceneLight> lights;
  house.AddPorchLight(lights, 1.0f);
  EXPECT_TRUE(draws.empty());
  EXPECT_TRUE(lights.empty());
  // Built once: a later call does not ask the builder again.
  house.builder = FakeBuilder;
  EXPECT_FALSE(house.Build());
}

TEST_F(StreetHouseTest, CollisionInItsOrderWithOutwardFaces) {
  const std::vector<GeomTriangle> tris = Built().BuildCollision();
  // 5 front walls, the doorway floor, 22 fences, 10 footprints of 4 walls, the ground.
  ASSERT_EQ(tris.size(), 5u * 2 + 2 + 22u * 2 + 10u * 4 * 2 + 2);
  const auto normal = [](const GeomTriangle& t) { return glm::normalize(glm::cross(t.b - t.a, t.c - t.a)); };
  EXPECT_GT(normal(tris[0]).z, 0.99f);  // the front faces +z
  EXPECT_GT(normal(tris[2]).x, 0.99f);  // the doorway's left side faces +x
  EXPECT_LT(normal(tris[6]).x, -0.99f);
  EXPECT_GT(normal(tris[10]).y, 0.99f);  // doorway floor
  EXPECT_FLOAT_EQ(tris[10].a.y, 0.16f);
  EXPECT_FLOAT_EQ(std::max({tris[0].a.y, tris[0].b.y, tris[0].c.y}), 6.0f);
  EXPECT_FLOAT_EQ(std::min({tris[0].a.y, tris[0].b.y, tris[0].c.y}), -3.0f);
  // Fence 5 faces -z, 3.2 m tall.
  const GeomTriangle& fence5 = tris[12 + 5 * 2];
  EXPECT_LT(normal(fence5).z, -0.99f);
  EXPECT_FLOAT_EQ(std::max({fence5.a.y, fence5.b.y, fence5.c.y}), 3.2f);
  // Every footprint wall faces away from its footprint's middle and is 2.6 m tall.
  for (int f = 0; f < 10; ++f) {
    const BlockedArea& area = BlockedAreas()[f];
    const glm::vec3 centre{area.centreX, 0, area.centreZ};
    for (int k = 0; k < 8; ++k) {
      const GeomTriangle& t = tris[56 + f * 8 + k];
      EXPECT_GT(glm::dot(normal(t), (t.a + t.b + t.c) / 3.0f - centre), 0.0f) << f << " " << k;
      EXPECT_FLOAT_EQ(std::max({t.a.y, t.b.y, t.c.y}), 2.6f);
    }
  }
  EXPECT_GT(normal(tris.back()).y, 0.99f);
  EXPECT_FLOAT_EQ(tris.back().a.y, -0.02f);
  for (const GeomTriangle& t : tris) EXPECT_EQ(t.flags | t.block | t.material | t.leafAttribute | t.faceAttribute, 0u);
}

TEST_F(StreetHouseTest, HidesOnlyInsideItsFootprint) {
  Built();
  EXPECT_TRUE(house.Hides(At(0, 0, 21.0f)));
  EXPECT_FALSE(house.Hides(At(0, 0, 21.48f)));
  EXPECT_FALSE(house.Hides(At(14.5f, 0, 15.0f)));
  EXPECT_FALSE(house.Hides(At(0, 0, 12.0f)));
  EXPECT_TRUE(house.Hides(At(-20.6f, 5.0f, 12.1f)));
}

TEST_F(StreetHouseTest, DrawsItsPartsAndSwingsTheDoorAtTheHinge) {
  Built();
  std::vector<DrawItem> draws;
  house.AddDrawItems(draws);
  // base, 13 storeys, top, doorway, facade, backdrop, door
  ASSERT_EQ(draws.size(), 1u + 13 + 1 + 4);
  EXPECT_EQ(draws[0].modelKey, 0x484F555345000003ull);
  EXPECT_FLOAT_EQ(draws[13].world[3].y, 12 * 3.93f);
  EXPECT_EQ(draws[14].modelKey, 0x484F555345000005ull);
  EXPECT_FLOAT_EQ(draws[14].world[3].y, 12 * 3.93f);
  EXPECT_EQ(draws[15].materialOverride, -1);  // no door model: no wood
  EXPECT_EQ(draws.back().modelKey, 0x484F555345000002ull);
  EXPECT_EQ(draws.back().mesh, house.meshes.madeDoor.get());
  EXPECT_EQ(glm::vec3(draws.back().world[3]), glm::vec3(-1.005f, 0.16f, 21.47f));
  EXPECT_FLOAT_EQ(draws.back().world[0].x, 1.0f);  // shut
  // Half open: smoothstep(0.5) = 0.5, a 0.8 rad turn.
  house.doorOpen = 0.5f;
  draws.clear();
  house.AddDrawItems(draws);
  EXPECT_NEAR(draws.back().world[0].x, std::cos(0.8f), 1e-5f);
  EXPECT_NEAR(draws.back().world[0].z, -std::sin(0.8f), 1e-5f);
  // A night that hid the backdrop drops it.
  game.night = std::make_unique<SurvivalNight>(game);
  game.night->active = game.night->backdropHidden = true;
  draws.clear();
  house.AddDrawItems(draws);
  EXPECT_EQ(draws.size(), 18u);
}

TEST_F(StreetHouseTest, PorchLight) {
  Built();
  std::vector<SceneLight> lights;
  house.AddPorchLight(lights, 2.0f);
  ASSERT_EQ(lights.size(), 1u);
  EXPECT_EQ(lights[0].tag, 0x484F555345000010ull);
  EXPECT_EQ(lights[0].colour, glm::vec3(480.0f, 0.72f * 480.0f, 0.42f * 480.0f));
  EXPECT_EQ(lights[0].outerRange, 7.0f);
  EXPECT_EQ(lights[0].dimmer, 0.12f);
  EXPECT_EQ(lights[0].coneCosine, -1.0f);
}

TEST_F(StreetHouseTest, TheDoorShutsOnceWithItsSound) {
  test::RecordingAudio audio;
  game.SetAudio(&audio);
  Built();
  test::LogCapture log;
  house.SetDoorClosing(true);
  EXPECT_TRUE(log.Contains("street: the house's door closing behind the player"));
  EXPECT_EQ(house.StartPoint(), glm::vec3(-0.6f, 0.2f, 22.25f));
  int shutTick = -1;
  for (int tick = 1; tick <= 120; ++tick) {
    house.Update(1.0f / 60.0f);
    if (shutTick < 0 && !audio.Starting("PostEvent Play_sfx_door_close_01").empty()) shutTick = tick;
  }
  EXPECT_EQ(audio.Starting("PostEvent Play_sfx_door_close_01").size(), 1u);
  EXPECT_GE(shutTick, 50);
  EXPECT_LE(shutTick, 51);  // 1 / 1.2 s
  EXPECT_TRUE(log.Contains("street: the house's door shut behind the player"));
  house.SetDoorClosing(false);
  EXPECT_EQ(house.StartPoint(), glm::vec3(-0.6f, 0.05f, 27.0f));
  game.SetAudio(nullptr);
}

TEST_F(StreetHouseTest, ARunningNightHoldsTheDoorAndAStoppedOneLetsItClose) {
  test::RecordingAudio audio;
  game.SetAudio(&audio);
  Built();
  game.night = std::make_unique<SurvivalNight>(game);
  SurvivalNight& night = *game.night;
  house.SetDoorClosing(true);

  // A running night's house-door task holds the door where the task has it.
  night.active = true;
  night.tasks.task.kind = TaskKind::Door;
  night.tasks.task.houseDoor = true;
  night.tasks.task.things = {{-0.6f, 0.0f, 21.5f}};
  night.tasks.task.doorOpening = 0.48f;
  house.Update(0.1f);
  EXPECT_FLOAT_EQ(house.doorOpen, 0.48f);
  house.Update(0.1f);
  EXPECT_FLOAT_EQ(house.doorOpen, 0.48f);

  // Stopped (the night object is kept), the door closes at the house's own
  // rate of 1.2 a second, without the shut sound of the walk's door.
  night.active = false;
  house.Update(0.1f);
  EXPECT_NEAR(house.doorOpen, 0.36f, 1e-5f);
  for (int i = 0; i < 100; ++i) house.Update(0.1f);
  EXPECT_EQ(house.doorOpen, 0.0f);
  EXPECT_TRUE(audio.Starting("PostEvent Play_sfx_door_close_01").empty());

  // A running night without a door task or the late night leaves the door
  // to the house too.
  house.doorOpen = 0.6f;
  night.active = true;
  night.tasks.task = SurvivalTask{};
  house.Update(0.1f);
  EXPECT_NEAR(house.doorOpen, 0.48f, 1e-5f);
  game.night->active = false;
  game.SetAudio(nullptr);
}

}  // namespace
}  // namespace hv::game
