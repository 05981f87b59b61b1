#include <cmath>
#include <cstring>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "view_fixture.h"

namespace hv::test {
namespace {

constexpr std::uint32_t kStreetSurface = 1596339718u;
constexpr float kPiHalf = 1.5707963f;

game::MaterialTriangle Floor(glm::vec3 a, glm::vec3 b, glm::vec3 c, std::int32_t material) {
  return {a, b, c, material};
}

using SurfaceLookup = ViewTest;

TEST_F(SurfaceLookup, CoveringTriangleThenNearEdgeThenStreetFallback) {
  game::Game& g = *session;
  // Two triangles of one square at height 0 sharing the diagonal x = z, then
  // one higher floor 0.5 m up over x in 10..11.
  g.materialSurfaces = {
      Floor({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, 11),
      Floor({0, 0, 0}, {1, 0, 1}, {0, 0, 1}, 22),
      Floor({10, 0.5f, 0}, {11, 0.5f, 0}, {11, 0.5f, 1}, 33),
  };
  struct Case {
    glm::vec3 p;
    bool street;
    std::uint32_t material;
  };
  const Case cases[] = {
      {{0.5f, 0.0f, 0.5f}, false, 11},     // on the shared edge: the earlier triangle
      {{0.7f, 0.1f, 0.2f}, false, 11},     // inside the first
      {{0.2f, 0.1f, 0.7f}, false, 22},     // inside the second
      {{0.5f, 0.61f, 0.5f}, false, 0},     // the floor 0.6 m or more below
      {{0.5f, -0.4f, 0.5f}, false, 0},     // the floor 0.4 m above
      {{0.5f, 0.59f, 0.5f}, false, 11},    // just within reach below
      {{1.1f, 0.0f, 0.5f}, false, 11},     // 0.1 m off the first triangle's edge
      {{0.5f, 0.0f, 1.14f}, false, 22},    // 0.14 m off the second's
      {{0.5f, 0.0f, 1.2f}, false, 0},      // 0.2 m off: nothing
      {{0.5f, 0.0f, 1.2f}, true, kStreetSurface},
      {{10.8f, 0.3f, 0.2f}, false, 33},    // the higher floor 0.2 m above the point
      {{10.8f, 0.1f, 0.2f}, false, 0},     // 0.4 m above: out of reach
  };
  for (const Case& c : cases) {
    g.streetMode = c.street;
    EXPECT_EQ(g.SurfaceAt(c.p), c.material) << c.p.x << " " << c.p.y << " " << c.p.z;
  }
  g.materialSurfaces.clear();
  g.streetMode = true;
  EXPECT_EQ(g.SurfaceAt(glm::vec3(0.0f)), kStreetSurface);
  g.streetMode = false;
  EXPECT_EQ(g.SurfaceAt(glm::vec3(0.0f)), 0u);
}

TEST_F(SurfaceLookup, NearEdgesPreferTheCloserThenTheHigher) {
  game::Game& g = *session;
  // Two floors whose edges lie 0.05 m and 0.1 m from the point, and a pair
  // at the same distance with different heights.
  g.materialSurfaces = {
      Floor({1.1f, 0, 0}, {2, 0, 0}, {2, 0, 1}, 5),       // edge (1.1,0)-(2,1): not the nearest
      Floor({-1, 0, 0}, {-0.05f, 0, 0}, {-0.05f, 0, 1}, 6),  // right edge at x = -0.05
  };
  EXPECT_EQ(g.SurfaceAt(glm::vec3(0.0f, 0.0f, 0.5f)), 6u);
  g.materialSurfaces = {
      Floor({-1, 0, 0}, {-0.1f, 0, 0}, {-0.1f, 0, 1}, 7),
      Floor({0.1f, 0.2f, 0}, {1, 0.2f, 1}, {0.1f, 0.2f, 1}, 8),  // left edge as near, higher
  };
  EXPECT_EQ(g.SurfaceAt(glm::vec3(0.0f, 0.0f, 0.5f)), 8u);
}

TEST_F(ViewTest, DrawCollectionAppendsStagesThenScriptModels) {
  game::Game& g = *session;
  auto model = std::make_unique<ModelEntry>();
  game::Stage stage;
  stage.name = "current";
  stage.active = true;
  game::Stage::ModelInstance instance;
  instance.model = model.get();
  stage.models.push_back(instance);
  Store(*g.stages, std::move(stage));

  GpuMesh skinned;
  skinned.skinned = true;
  GpuMesh rigid;
  const glm::mat4 at = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
  g.scriptModels = {{&rigid, glm::mat4(1.0f)}, {&skinned, at}};

  std::vector<DrawItem> out(1);  // the caller's own item stays first
  out[0].tag = 77;
  g.CollectDraws(out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].tag, 77u);
  EXPECT_EQ(out[2].mesh, &rigid);
  EXPECT_EQ(out[2].bones, nullptr);
  EXPECT_EQ(out[3].mesh, &skinned);
  EXPECT_EQ(out[3].world, at);
  EXPECT_EQ(out[3].flags, 0u);
  EXPECT_EQ(out[3].materialOverride, -1);
  EXPECT_EQ(out[3].tint, glm::vec4(1.0f));
  // A skinned script model stands in its bind pose where it is placed: the
  // renderer skins in the world, so each skin matrix is its world matrix
  // (the world matrix times the identity of the model's space).
  ASSERT_EQ(out[3].boneCount, 256u);
  for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(out[3].bones[i], at) << i;
  const std::uint64_t stamp = out[3].boneStamp;
  EXPECT_NE(stamp, 0u);
  // Collected again in place: the same matrices under the same stamp.
  out.clear();
  g.CollectDraws(out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].boneStamp, stamp);
  EXPECT_EQ(out[2].bones[255], at);
  // Moved: the palette follows under a new stamp.
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(-4.0f, 0.0f, 6.0f));
  g.scriptModels[1].second = moved;
  out.clear();
  g.CollectDraws(out);
  ASSERT_EQ(out.size(), 3u);
  ASSERT_EQ(out[2].boneCount, 256u);
  EXPECT_NE(out[2].boneStamp, stamp);
  for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(out[2].bones[i], moved) << i;
  g.scriptModels[1].second = at;

  // The stage cache holds until the switch revision moves.
  g.stages->FindStage("current")->models.push_back(instance);
  out.clear();
  g.CollectDraws(out);
  EXPECT_EQ(out.size(), 3u);
  ++g.stages->switchRevision;  // as the tub ghost's arrival counts it
  out.clear();
  g.CollectDraws(out);
  EXPECT_EQ(out.size(), 4u);
}

// A riddle step switches its assets through the puzzle logic: the next frame
// draws the change, and a static model's collision follows it too.
TEST_F(ViewTest, PuzzleAssetSwitchesReachTheNextFrame) {
  game::Game& g = *session;
  auto model = std::make_unique<ModelEntry>();
  Zelk2Writer w;
  w.AddEntity("FxLocatorData", 0x10).staticProperties.push_back(w.Strings("name", {"text"}));
  w.AddEntity("StaticModel", 0x20).staticProperties.push_back(w.Strings("name", {"tree"}));
  Zelk2Entity& manage = w.AddEntity("NazoManageData", 0x30);
  const std::string keys[] = {"HoleText", "PhotoTree"};
  std::vector<std::uint8_t> refs(16);
  const std::uint64_t text = 0x10, tree = 0x20;
  std::memcpy(refs.data(), &text, 8);
  std::memcpy(refs.data() + 8, &tree, 8);
  manage.staticProperties.push_back(w.Keyed("controlAsset", 13, keys, refs, 8));
  auto set = std::make_shared<zelk2::DataSetFile>();
  ASSERT_TRUE(set->Load("nazo.zelk2", w.Write().bytes));
  game::Stage built;
  built.active = true;
  built.contents.push_back(game::BuildStageContent(set, "/Assets/nazo.fpk"));
  for (const char* name : {"text", "tree"}) {
    game::Stage::ModelInstance instance;
    instance.content = built.contents.back().get();
    instance.entity = set->FindEntity(name);
    instance.model = model.get();
    built.models.push_back(instance);
  }
  Store(*g.stages, std::move(built));  // registers the assets with the puzzles

  struct Case {
    const char* asset;
    std::size_t drawsLeft;
    std::uint64_t geomSteps;  // the static model's collision switch moves too
  };
  const Case cases[] = {{"HoleText", 1, 0}, {"PhotoTree", 0, 1}};
  std::vector<DrawItem> out;
  g.CollectDraws(out);
  ASSERT_EQ(out.size(), 2u);
  for (const Case& c : cases) {
    const std::uint64_t switches = g.stages->switchRevision;
    const std::uint64_t geoms = g.stages->geomSwitchRevision;
    g.puzzles->SetAsset(c.asset, false);
    EXPECT_EQ(g.stages->switchRevision, switches + 1) << c.asset;
    EXPECT_EQ(g.stages->geomSwitchRevision, geoms + c.geomSteps) << c.asset;
    out.clear();
    g.CollectDraws(out);
    EXPECT_EQ(out.size(), c.drawsLeft) << c.asset;
  }
}

using Sprint = ViewTest;

InputState SprintHeld() {
  InputState input;
  input.survival = survival_button::kSprint;
  return input;
}

TEST_F(Sprint, StickAwayFromTheHeadingDoesNotSprint) {
  game::Game& g = *session;
  g.streetMode = true;
  g.player->stickMagnitude = 0.5f;
  g.player->moveDirection = g.player->Heading() + 1.2f;
  g.UpdateSprint(1.0f / 60.0f, SprintHeld());
  EXPECT_FALSE(g.sprint.sprinting);
  EXPECT_EQ(g.sprintFactor, 1.0f);
  g.player->moveDirection = g.player->Heading() + 0.8f;
  LogCapture log;
  g.UpdateSprint(1.0f / 60.0f, SprintHeld());
  EXPECT_TRUE(g.sprint.sprinting);
  EXPECT_TRUE(log.Contains("street: sprint on"));
}

TEST_F(Sprint, FactorRisesToItsTopFallsAtFiveAndSnapsToOne) {
  game::Game& g = *session;
  g.streetMode = true;
  g.player->stickMagnitude = 1.0f;
  g.player->moveDirection = g.player->Heading();
  for (int i = 0; i < 600; ++i) g.UpdateSprint(1.0f / 60.0f, SprintHeld());
  EXPECT_NEAR(g.sprintFactor, 1.85f, 1e-4f);
  EXPECT_NEAR(g.SprintBlend(), 1.0f, 1e-4f);
  const float s = std::pow(g.sprintFactor, 0.58f);
  EXPECT_NEAR(g.player->speedScale, s, 1e-5f);
  EXPECT_NEAR(g.player->moveScale, g.sprintFactor / s, 1e-5f);

  const float before = g.sprintFactor;
  g.UpdateSprint(0.01f, InputState{});
  EXPECT_NEAR(g.sprintFactor, before + 0.05f * (1.0f - before), 1e-6f);
  for (int i = 0; i < 600 && g.sprintFactor != 1.0f; ++i) g.UpdateSprint(1.0f / 60.0f, InputState{});
  EXPECT_EQ(g.sprintFactor, 1.0f);
  EXPECT_EQ(g.player->speedScale, 1.0f);
}

TEST_F(Sprint, HouseSprintOffNeverSprints) {
  game::Game& g = *session;
  g.player->stickMagnitude = 1.0f;
  g.player->moveDirection = g.player->Heading();
  for (int i = 0; i < 60; ++i) g.UpdateSprint(1.0f / 60.0f, SprintHeld());
  EXPECT_FALSE(g.sprint.sprinting);
  EXPECT_EQ(g.SprintBlend(), 0.0f);
  g.houseSprint = true;
  g.UpdateSprint(1.0f / 60.0f, SprintHeld());
  EXPECT_TRUE(g.sprint.sprinting);
  g.player->zoom = 1.2f;  // zoomed in: no sprint
  g.UpdateSprint(1.0f / 60.0f, SprintHeld());
  EXPECT_FALSE(g.sprint.sprinting);
}

TEST_F(Sprint, FootstepPullsThePhaseAndAnEyeJumpIsTakenAtOnce) {
  game::Game& g = *session;
  g.streetMode = true;
  g.sprint.stepPhase = kPiHalf + 0.2f;
  g.player->footsteps = g.sprint.stepsSeen + 1;
  g.UpdateSprint(1.0f / 60.0f, InputState{});
  EXPECT_NEAR(g.sprint.stepPhase, kPiHalf + 0.2f - 0.2f / 3.0f, 1e-5f);

  const float eye = g.player->MakeCamera().position.y;
  g.smoothedEyeValid = true;
  g.smoothedEyeHeight = eye - 0.2f;
  g.UpdateSprint(0.1f, InputState{});
  EXPECT_NEAR(g.smoothedEyeHeight, eye - 0.2f * std::exp(0.1f / -0.35f), 1e-5f);
  g.smoothedEyeHeight = eye - 0.5f;
  g.UpdateSprint(0.1f, InputState{});
  EXPECT_EQ(g.smoothedEyeHeight, eye);
}

}  // namespace
}  // namespace hv::test
