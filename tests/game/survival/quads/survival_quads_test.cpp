// The night's effect quads: the shadow patches under the cars, the player
// and the enemies; the flares' smoke and the blood mist; the glows; the
// groups they close with; the mist log line.
#include "game/survival/quads/survival_quads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "game/cutscenes/demo_player.h"
#include "game/survival/survival_frame_parts.h"
#include "game/survival/survival_night.h"
#include "render/effects/render_list.h"
#include "render/scene/camera.h"
#include "render/scene/gpu_mesh.h"
#include "support/common/log_capture.h"
#include "support/game/running_demos.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

// The four are distinct, so a quad drawn with the wrong slot's texture shows up, and none is 0,
// which stands for a missing texture. SetUp puts them in slots 0 to 3 in this order.
constexpr std::uint32_t kSmoke = 11, kGlow = 12, kPerson = 13, kCar = 14;

// The tolerance holds for each axis on its own, not for the distance.
void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Drops w, which ExpectCommonFields checks to be 1.
glm::vec3 Corner(const vfx::Quad& q, int i) { return glm::vec3(q.corners[i]); }
glm::vec3 Centre(const vfx::Quad& q) { return 0.25f * (Corner(q, 0) + Corner(q, 1) + Corner(q, 2) + Corner(q, 3)); }
// Twice the quad's first and second half axes: corner 0 minus corner 2, and
// corner 0 minus corner 1.
glm::vec3 Along(const vfx::Quad& q) { return Corner(q, 0) - Corner(q, 2); }
// With corners c+a+b, c+a-b, c-a+b and c-a-b the difference is 2b, the full edge and not half of
// it; Along gives 2a in the same way.
glm::vec3 Across(const vfx::Quad& q) { return Corner(q, 0) - Corner(q, 1); }

// The tests' own easing curve, so that the expected values don't lean on the code under test. It
// is flat at both ends: 0.25 gives 0.15625, 0.5 gives 0.5, and values outside 0 to 1 are held at
// the ends.
float Smooth(float x) {
  const float c = std::clamp(x, 0.0f, 1.0f);
  return c * c * (3.0f - 2.0f * c);
}

// The record fields every quad of the night shares.
void ExpectCommonFields(const vfx::Quad& q, std::uint32_t texture, float p0, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q.corners[i].w, 1.0f) << what;
  EXPECT_EQ(q.uv[0], glm::vec2(0.0f, 0.0f)) << what;
  EXPECT_EQ(q.uv[1], glm::vec2(1.0f, 1.0f)) << what;
  // The second pair of texture coordinates repeats the first, and `imageBlend` below has to be 0.
  EXPECT_EQ(q.uv[2], glm::vec2(0.0f, 0.0f)) << what;
  EXPECT_EQ(q.uv[3], glm::vec2(1.0f, 1.0f)) << what;
  // `p0` is one over a softness length in metres: a glow with a softness of 0.12 expects 8.333.
  EXPECT_NEAR(q.softFactor, p0, 1e-3f) << what;
  EXPECT_EQ(q.fadeNear, 0.0f) << what;
  EXPECT_EQ(q.fadeFar, 0.0f) << what;
  EXPECT_EQ(q.imageBlend, 0.0f) << what;
  EXPECT_EQ(q.texture, texture) << what;
  EXPECT_EQ(q.flags, 1u) << what;
  EXPECT_EQ(q.secondTexture, 0xFFFFFFFFu) << what;
}

// A posed body with fixed bones (body space).
class FixedBody final : public SurvivalNight::PosedBody {
 public:
  // The night keeps a pointer to the body, so a test can change this list after setting the seam;
  // the player's shadow test drops a foot that way.
  std::vector<std::pair<std::string, glm::mat4>> bones;
  bool BoneMatrix(std::string_view name, glm::mat4& out) const override {
    for (const auto& [bone, matrix] : bones)
      if (bone == name) {
        out = matrix;
        return true;
      }
    // On an unknown name `out` stays as the caller had it, and false is the one sign of the miss.
    return false;
  }
  bool ArmBoneMatrix(std::string_view name, glm::mat4& out) const override { return BoneMatrix(name, out); }
  glm::vec3 Clearance(const glm::vec3&, float) const override { return glm::vec3(0.0f); }
};

// The fixture holds one running night and builds the quads afresh from its present state at each
// call of Shadows, Mist or Glows. A test can therefore change the night between calls and compare
// the lists.
class SurvivalQuadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    night.active = true;
    night.armory.effect_textures = {kSmoke, kGlow, kPerson, kCar};
    // The camera stands at z = 60 and looks roughly along -z, slightly turned and tipped, so that
    // a mix-up of world and camera axes would show.
    camera.position = {0.0f, 1.6f, 60.0f};
    camera.yaw = 0.3f;
    camera.pitch = -0.1f;
  }

  // The distance along the view direction, not the straight distance; it is negative behind the
  // camera. A group's depth is the largest of these over its quads.
  float Depth(const glm::vec3& point) const { return glm::dot(point - camera.position, camera.Forward()); }

  vfx::RenderList Shadows() {
    vfx::RenderList list;
    SurvivalQuads(QuadsPartsOf(night)).AddGroundShadows(list, camera);
    return list;
  }
  vfx::RenderList Mist() {
    vfx::RenderList list;
    SurvivalQuads(QuadsPartsOf(night)).AddMist(list, camera);
    return list;
  }
  vfx::RenderList Glows() {
    vfx::RenderList list;
    SurvivalQuads(QuadsPartsOf(night)).AddGlows(list, camera);
    return list;
  }

  // Leaves the flare's orientation at its default, so the burning end lies along +z from
  // `position`. The life of 24 s is what the last-second tests count back from.
  void PlaceFlare(std::int32_t id, const glm::vec3& position, float age, float life = 24.0f) {
    Flare flare;
    flare.id = id;
    flare.position = position;
    flare.age = age;
    flare.life = life;
    night.litFlares.Place(flare);
  }
  // Use the returned reference before adding the next bit, since growing the list may move its
  // entries.
  Bit& AddBit(std::uint8_t kind, const glm::vec3& position, float age, float lifetime, float size = 1.0f) {
    Bit& bit = night.bits.emplace_back();
    bit.kind = kind;
    bit.position = position;
    bit.age = age;
    bit.lifetime = lifetime;
    bit.size = size;
    return bit;
  }
  // The default state 1 is one that casts a shadow; state 4 is the dying one.
  SurvivalNight::Enemy& AddEnemy(std::uint8_t kind, const glm::vec3& position, float yaw, float sink,
                                 std::uint8_t state = 1) {
    SurvivalNight::Enemy& e = night.enemies.emplace_back();
    e.kind = kind;
    e.position = position;
    e.yaw = yaw;
    e.sink = sink;
    e.state = state;
    return e;
  }

  // The references below point into `street`, so it has to be declared first.
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  Camera camera;
};

// ---- ground shadows

struct Car {
  // The centre on the ground and a heading (fx, fz) that need not have unit length; ExpectPatch
  // normalises it.
  float x, z, fx, fz;
};
constexpr Car kCars[8] = {{-20.45f, 12.57f, 1.0f, 0.04f},  {-20.46f, 16.39f, 1.0f, 0.05f},
                          {-20.57f, 24.08f, -1.0f, -0.04f}, {-31.01f, 25.28f, -1.0f, -0.01f},
                          {-6.81f, 27.28f, 0.05f, 1.0f},    {-0.19f, 94.8f, -0.02f, 1.0f},
                          {8.04f, 140.13f, -1.0f, 0.03f},   {-14.7f, 209.56f, 0.71f, -0.71f}};

// The patch centred at (x, y, z), `length` along the unit ground direction
// (fx, fz) and `width` across: its four corners in the effects pass's order.
void ExpectPatch(const vfx::Quad& q, float x, float y, float z, float fx, float fz, float length, float width,
                 float opacity, std::uint32_t texture, const std::string& what) {
  // Table headings such as (1, 0.04) are slightly longer than 1 and would stretch the patch if
  // used as they stand.
  const float n = std::hypot(fx, fz);
  // `s` is the heading turned a quarter on the ground: (0, 1) gives +x. `length` and `width` are
  // half extents, since the corners go that far both ways; a car's 2.85 and 1.3 cover 5.7 m by 2.6
  // m.
  const glm::vec3 f(fx / n, 0.0f, fz / n), s(fz / n, 0.0f, -fx / n), c(x, y, z);
  ExpectNear(Corner(q, 0), c + length * f + width * s, 1e-4f, what + " corner 0");
  ExpectNear(Corner(q, 1), c + length * f - width * s, 1e-4f, what + " corner 1");
  ExpectNear(Corner(q, 2), c - length * f + width * s, 1e-4f, what + " corner 2");
  ExpectNear(Corner(q, 3), c - length * f - width * s, 1e-4f, what + " corner 3");
  EXPECT_EQ(glm::vec3(q.colour), glm::vec3(0.0f)) << what;
  EXPECT_NEAR(q.colour.w, opacity, 1e-5f) << what;
  ExpectCommonFields(q, texture, 50.0f, what);
}

TEST_F(SurvivalQuadsTest, WithoutThePersonShadowTextureNoShadowIsMadeNotEvenTheCars) {
  // Slot 2 is the people's texture, yet without it the cars, whose own texture is still there,
  // must go too.
  night.armory.effect_textures[2] = 0;
  AddEnemy(0, {0.0f, 0.0f, 50.0f}, 0.0f, 0.0f);
  const vfx::RenderList list = Shadows();
  EXPECT_TRUE(list.quads.empty());
  EXPECT_TRUE(list.groups.empty());
}

// Texture 0 would draw the car patches as plain dark boxes: they are left
// out, and the people's patches stay.
TEST_F(SurvivalQuadsTest, WithoutTheCarShadowTextureOnlyThePeopleCastPatches) {
  night.armory.effect_textures[3] = 0;
  AddEnemy(0, {0.0f, 0.0f, 50.0f}, 0.0f, 0.0f);
  const vfx::RenderList list = Shadows();
  ASSERT_EQ(list.quads.size(), 1u);
  // Yaw 0 faces +z, and the patch floats 0.02 m above the enemy's ground.
  ExpectPatch(list.quads[0], 0.0f, 0.02f, 50.0f, 0.0f, 1.0f, 0.36f, 0.42f, 0.55f, kPerson, "enemy");
  ASSERT_EQ(list.groups.size(), 1u);
  EXPECT_EQ(list.groups[0].quadCount, 1u);
}

TEST_F(SurvivalQuadsTest, TheEightParkedCarsLieFlatInTableOrderInOneShadowGroup) {
  const vfx::RenderList list = Shadows();
  ASSERT_EQ(list.quads.size(), 8u);
  // Starting from 0 is enough: cars behind the camera have negative depths, and some of the
  // table's cars are in front of it.
  float farthest = 0.0f;
  for (int i = 0; i < 8; ++i) {
    const Car& car = kCars[i];
    ExpectPatch(list.quads[i], car.x, 0.02f, car.z, car.fx, car.fz, 2.85f, 1.3f, 0.92f, kCar,
                "car " + std::to_string(i + 1));
    // Measured at y = 0 and not at the patch's 0.02 m: with the camera tipped by 0.1 rad the two
    // differ by about 0.002, more than the tolerance below.
    farthest = std::max(farthest, Depth({car.x, 0.0f, car.z}));
  }
  ASSERT_EQ(list.groups.size(), 1u);
  const vfx::QuadGroup& g = list.groups[0];
  EXPECT_EQ(g.space, 0);
  // Shadows use blend mode 3, smoke and mist 0 and glows 1; the later tests tell the groups apart
  // by it.
  EXPECT_EQ(g.blendMode, 3);
  EXPECT_EQ(g.firstQuad, 0u);
  EXPECT_EQ(g.quadCount, 8u);
  EXPECT_NEAR(g.depth, farthest, 1e-3f);
  EXPECT_GT(g.depth, 0.0f);
}

TEST_F(SurvivalQuadsTest, TheStreetScenesVisibleDemoCarsGetAPatchAlongTheirZAxisAtGroundHeight) {
  // The actor needs no more than a mesh pointer that isn't null. Being static, the mesh outlives
  // the demo that holds the pointer.
  static const GpuMesh mesh{};
  RunningDemo demo = test::StartedDemo("street_scene");
  const auto actor = [&](const char* path, bool visible, const glm::mat4& world) {
    DemoActor& a = demo.actors.emplace_back();
    a.modelPath = path;
    a.drawn = true;
    a.visible = visible;
    a.model = &mesh;
    a.world = world;
  };
  // A car standing 1.2 m up, turned so its z axis runs along (0.6, 0.8).
  glm::mat4 turned(1.0f);
  // glm matrices are lists of columns: 0 is the x axis, 2 the z axis and 3 the place. x is chosen
  // as y cross z, which keeps the matrix a pure turn.
  turned[0] = glm::vec4(0.8f, 0.0f, -0.6f, 0.0f);
  turned[2] = glm::vec4(0.6f, 0.0f, 0.8f, 0.0f);
  turned[3] = glm::vec4(3.0f, 1.2f, 40.0f, 1.0f);
  actor("/Assets/qorv/environ/object/qorvsb/car/qorvsb_carr001/scenes/qorvsb_carr001.fmdl", true, turned);
  actor("/Assets/qorv/environ/object/qorvsb/car/qorvsb_carr001/scenes/qorvsb_carr001_vrtn001.fmdl", false, turned);
  actor("/Assets/qorv/environ/object/qorvsb/mailbox/qorvsb_mail001.fmdl", true, turned);
  test::AddRunningDemo(*game.demos, std::move(demo));

  const vfx::RenderList list = Shadows();
  // Eight parked cars and one actor: the second is a car but not visible, the third is visible but
  // a mailbox.
  ASSERT_EQ(list.quads.size(), 9u);
  ExpectPatch(list.quads[8], 3.0f, 0.02f, 40.0f, 0.6f, 0.8f, 2.85f, 1.3f, 0.92f, kCar, "demo car");
  EXPECT_EQ(list.groups.at(0).quadCount, 9u);
}

TEST_F(SurvivalQuadsTest, ThePlayerCastsAPatchBetweenTheFeetOnlySeenFromOutsideStandingAndAwake) {
  game.player->Warp({2.0f, 0.3f, 50.0f}, 0.0f);
  glm::mat4 body(1.0f);
  PlayerBodyMatrix(*game.player, body);
  // The small offset keeps the direction defined should the body's z axis have no level part,
  // where normalising would divide by zero.
  const glm::vec2 forward = glm::normalize(glm::vec2(body[2].x + 0.00001f, body[2].z + 0.00001f));
  FixedBody feet;
  feet.bones = {{"SKL_032_LFOOT", glm::translate(glm::mat4(1.0f), {0.12f, 0.08f, 0.05f})},
                {"SKL_042_RFOOT", glm::translate(glm::mat4(1.0f), {-0.1f, 0.08f, -0.15f})}};
  // `feet` is a local the night points to, so it has to live until the last call of Shadows below.
  night.posedBodySeam = &feet;
  // The middle of the feet after the body's own turn and place. Its height goes unused: the patch
  // lies 0.02 m above the body's origin, so a lifted foot doesn't raise it.
  const glm::vec3 mid = 0.5f * (glm::vec3(body * glm::vec4(0.12f, 0.08f, 0.05f, 1.0f)) +
                                glm::vec3(body * glm::vec4(-0.1f, 0.08f, -0.15f, 1.0f)));

  // First person: the cars only.
  EXPECT_EQ(Shadows().quads.size(), 8u);
  game.freeCamera = true;
  ASSERT_TRUE(night.BodySeenFromOutside());
  {
    const vfx::RenderList list = Shadows();
    ASSERT_EQ(list.quads.size(), 9u);
    ExpectPatch(list.quads[8], mid.x, body[3].y + 0.02f, mid.z, forward.x, forward.y, 0.44f, 0.38f, 0.62f, kPerson,
                "between the feet");
  }
  // A missing foot bone: under the body's origin.
  feet.bones.pop_back();
  {
    const vfx::RenderList list = Shadows();
    ASSERT_EQ(list.quads.size(), 9u);
    ExpectPatch(list.quads[8], body[3].x, body[3].y + 0.02f, body[3].z, forward.x, forward.y, 0.44f, 0.38f, 0.62f,
                kPerson, "under the body");
  }
  // Fallen, or waking: none.
  night.dead = true;
  // The camera still sees the body from outside here, so the missing patch is due to `dead` alone;
  // the flag is cleared again before `waking` is tried.
  EXPECT_EQ(Shadows().quads.size(), 8u);
  night.dead = false;
  night.waking = true;
  EXPECT_EQ(Shadows().quads.size(), 8u);
}

TEST_F(SurvivalQuadsTest, EnemiesCastPatchesByKindFadingAsTheyRiseAndNoneWhileDying) {
  struct EnemyCase {
    const char* what;
    std::uint8_t kind;
    float sink;
    std::uint8_t state;
    bool cast;
    float width, length, opacity;
  };
  // A sink of 0.2 halves the opacity of 0.55 to 0.275, and at 0.4 nothing is left, so no quad is
  // made at all. Width and length are half extents, and the crawler's patch is longer than wide.
  const EnemyCase cases[] = {
      {"a standing doll", 0, 0.0f, 1, true, 0.42f, 0.36f, 0.55f},
      {"half out of the ground", 0, 0.2f, 1, true, 0.42f, 0.36f, 0.275f},
      {"still under the ground", 0, 0.4f, 1, false, 0, 0, 0},
      {"dying", 2, 0.0f, 4, false, 0, 0, 0},
      {"the giant", 5, 0.0f, 2, true, 0.8f, 0.68f, 0.55f},
      {"the crawler", 1, 0.0f, 1, true, 0.55f, 0.95f, 0.55f},
      {"the mother", 3, 0.0f, 1, true, 0.42f, 0.36f, 0.55f},
  };
  for (const EnemyCase& c : cases) {
    // One enemy at a time, so its patch is the one after the eight cars, at index 8.
    night.enemies.clear();
    const glm::vec3 at(1.5f, 0.4f, 48.0f);
    AddEnemy(c.kind, at, 0.6f, c.sink, c.state);
    const vfx::RenderList list = Shadows();
    ASSERT_EQ(list.quads.size(), c.cast ? 9u : 8u) << c.what;
    if (!c.cast) continue;
    // The heading is (sin yaw, cos yaw). The patch follows the enemy's own height, here 0.4 +
    // 0.02, unlike a demo car's, which stays at 0.02.
    ExpectPatch(list.quads[8], at.x, at.y + 0.02f, at.z, std::sin(0.6f), std::cos(0.6f), c.length, c.width, c.opacity,
                kPerson, c.what);
  }
  // The group's depth reaches the farthest of its patches.
  night.enemies.clear();
  // Farther along the view than the parked cars, so this enemy alone decides the depth of the
  // group.
  const glm::vec3 far = camera.position + 300.0f * camera.Forward();
  AddEnemy(0, far, 0.0f, 0.0f);
  EXPECT_NEAR(Shadows().groups.at(0).depth, 300.0f, 1e-2f);
}

// ---- mist

TEST_F(SurvivalQuadsTest, AYoungFlareShowsOnlyThePuffsBornSoFar) {
  const glm::vec3 at(1.0f, 0.015f, 50.0f);
  PlaceFlare(3, at, 0.55f);
  const vfx::RenderList list = Mist();
  // Puff j exists once 3 fract(age / 3 + j / 24) <= age: j = 0, 20, 21, 22, 23.
  const int born[] = {0, 20, 21, 22, 23};
  ASSERT_EQ(list.quads.size(), 5u);
  // The smoke leaves the flare 0.1 m along its own z axis, which the default orientation leaves as
  // the world's.
  const glm::vec3 source = at + glm::vec3(0.0f, 0.0f, 0.1f);
  const glm::vec3 right = glm::normalize(glm::cross(camera.Forward(), camera.Up()));
  float farthest = 0.0f;
  for (std::size_t i = 0; i < 5; ++i) {
    const vfx::Quad& q = list.quads[i];
    const float p = std::fmod(0.55f / 3.0f + static_cast<float>(born[i]) / 24.0f, 1.0f);
    const std::string what = "puff " + std::to_string(born[i]);
    ExpectCommonFields(q, kSmoke, 5.5556f, what);
    // A square of its side facing the camera.
    const float side = 0.28f + 1.65f * std::pow(p, 0.72f);
    EXPECT_NEAR(glm::length(Along(q)), side, 1e-4f) << what;
    EXPECT_NEAR(glm::length(Across(q)), side, 1e-4f) << what;
    EXPECT_NEAR(glm::dot(Along(q), Across(q)), 0.0f, 1e-4f) << what;
    // Both edges have to lie across the view; the puff may still be turned within that plane, so
    // their directions aren't checked.
    EXPECT_NEAR(glm::dot(Along(q), camera.Forward()), 0.0f, 1e-4f) << what;
    EXPECT_NEAR(glm::dot(Across(q), camera.Forward()), 0.0f, 1e-4f) << what;
    // Within its rise, drift and lean.
    const glm::vec3 offset = Centre(q) - source - glm::vec3(0.0f, 0.14f + 3.65f * std::pow(p, 0.85f), 0.0f);
    // The largest offsets at phase p once the rise is taken off: sideways 0.45 of drift and 0.22
    // of lean, 0.5 in depth and 0.48 upward. This bounds the place without repeating the seed's
    // sines.
    const float reach = std::sqrt(std::pow(0.67f * p, 2.0f) + std::pow(0.5f * p, 2.0f) + std::pow(0.48f * p, 2.0f));
    EXPECT_LE(glm::length(offset), reach + 1e-4f) << what;
    EXPECT_NEAR(glm::dot(offset, right), 0.0f, 0.67f * p + 1e-4f) << what;
    // Fading in over the first 0.06 of its phase, out with age.
    EXPECT_NEAR(q.colour.w, std::pow(1.0f - p, 0.72f) * 0.88f * Smooth(p / 0.06f), 1e-4f) << what;
    farthest = std::max(farthest, Depth(Centre(q)));
  }
  ASSERT_EQ(list.groups.size(), 1u);
  EXPECT_EQ(list.groups[0].blendMode, 0);
  EXPECT_EQ(list.groups[0].quadCount, 5u);
  EXPECT_NEAR(list.groups[0].depth, farthest, 1e-3f);
}

TEST_F(SurvivalQuadsTest, APuffsPlaceDependsOnlyOnItsSeedPhaseAndTheCamera) {
  PlaceFlare(5, {1.0f, 0.0f, 50.0f}, 7.3f);
  night.clock = 2.0f;
  const vfx::RenderList first = Mist();
  // An age over 3 s has seen each phase come round, so all 24 puffs are born.
  ASSERT_EQ(first.quads.size(), 24u);
  // Another clock changes the colours only; another place moves the puffs.
  night.clock = 9.7f;
  const vfx::RenderList later = Mist();
  ASSERT_EQ(later.quads.size(), 24u);
  bool colourChanged = false;
  for (std::size_t i = 0; i < 24; ++i) {
    // The clock drives the flicker, which belongs to the colour; the corners may not move with it.
    for (int k = 0; k < 4; ++k) ExpectNear(Corner(later.quads[i], k), Corner(first.quads[i], k), 1e-5f, "clock");
    colourChanged = colourChanged || later.quads[i].colour != first.quads[i].colour;
  }
  EXPECT_TRUE(colourChanged);
  // Cleared first, or the smoke of both flares would be in the list.
  night.litFlares.Clear();
  PlaceFlare(5, {4.0f, 0.5f, 52.0f}, 7.3f);
  const vfx::RenderList moved = Mist();
  for (std::size_t i = 0; i < 24; ++i)
    ExpectNear(Centre(moved.quads[i]), Centre(first.quads[i]) + glm::vec3(3.0f, 0.5f, 2.0f), 1e-4f, "moved");
  // Another flare's id reseeds them.
  night.litFlares.Clear();
  PlaceFlare(6, {1.0f, 0.0f, 50.0f}, 7.3f);
  // One puff is enough to show the new seed: the flare's place and age are those of the first
  // list.
  EXPECT_NE(Centre(Mist().quads[3]), Centre(first.quads[3]));
}

TEST_F(SurvivalQuadsTest, AFlareInItsLastSecondThinsItsSmokeToAQuarter) {
  // One age in full burn and one within the last second of the 24 s life.
  for (const float age : {10.0f, 23.5f}) {
    night.litFlares.Clear();
    PlaceFlare(2, {0.0f, 0.0f, 50.0f}, age);
    const vfx::RenderList list = Mist();
    ASSERT_EQ(list.quads.size(), 24u);
    // The fade is 0.25 + 0.75 * (life - 1 - age), the bracket held within 0 to 1. At 10 s the
    // bracket is 1; at 23.5 s it is -0.5, held at 0, which leaves a quarter.
    const float fade = age < 23.0f ? 1.0f : 0.25f;
    for (int j = 0; j < 24; ++j) {
      const float p = std::fmod(age / 3.0f + static_cast<float>(j) / 24.0f, 1.0f);
      EXPECT_NEAR(list.quads[j].colour.w, fade * std::pow(1.0f - p, 0.72f) * 0.88f * Smooth(p / 0.06f), 1e-4f)
          << "age " << age << " puff " << j;
    }
  }
  // Burnt out: no smoke, no group.
  night.litFlares.Clear();
  // Age equal to life already counts as burnt out.
  PlaceFlare(2, {0.0f, 0.0f, 50.0f}, 24.0f);
  const vfx::RenderList list = Mist();
  EXPECT_TRUE(list.quads.empty());
  EXPECT_TRUE(list.groups.empty());
}

// A flare's smoke written out plainly, each born puff straight from its seed
// and phase in the number type T: its corners and colour, in puff order.
template <typename T>
struct PlainPuff {
  // In the order of vfx::Quad's corners, so the two can be compared index by index.
  glm::vec<3, T> corners[4];
  glm::vec<4, T> colour;
};
template <typename T>
std::vector<PlainPuff<T>> PlainSmoke(const Flare& flare, double clock, const Camera& camera) {
  using V = glm::vec<3, T>;
  const auto smooth = [](T x) {
    const T c = std::clamp(x, T(0), T(1));
    return c * c * (T(3) - T(2) * c);
  };
  // The camera's vectors are floats in either form; widening them to T adds no digits, so both
  // forms start from the same view.
  const V up(camera.Up());
  const V right(glm::normalize(glm::cross(camera.Forward(), camera.Up())));
  // The level direction across `right`, pointing away from the camera: for a right of +x it is -z.
  // It stays level when the camera is tipped.
  const V away = glm::normalize(V(right.z, T(0), -right.x));
  const V source(flare.position + flare.orientation * glm::vec3(0.0f, 0.0f, 0.1f));
  const T fade = T(0.25f) + T(0.75f) * std::clamp(T(flare.life) - T(1) - T(flare.age), T(0), T(1));
  // The flicker's sines take the night's clock exactly, in double, as the
  // mist does; the rest is worked in T.
  const T n = T(flare.id);
  // The flare's id shifts the sine, so flares lit together don't flicker in step.
  const T f1 = T(0.86f) + T(0.14f) * T(std::sin(27.0 * clock + double(T(1.7f) * n)));
  const T f2 = f1 + T(0.08f) * T(std::sin(43.0 * clock + double(T(1.7f) * T(1.9f) * n)));
  const T f3 = T(0.85f) + T(0.15f) * f2;
  // Two colours with their own flicker: the hot one takes f2 as it is, while the cool one takes
  // f3, in which the swing is cut to 0.15 of it.
  const V hot = f2 * V(T(3.4f), T(0.26f), T(0.11f)), cool = f3 * V(T(1.1f), T(0.12f), T(0.065f));
  std::vector<PlainPuff<T>> puffs;
  for (int j = 0; j < 24; ++j) {
    // The phase as the step takes it.
    const float x = flare.age * (1.0f / 3.0f) + static_cast<float>(j) * (1.0f / 24.0f);
    // The phase is worked in float even when T is double: both forms have to start from the very
    // phase the mist uses, or the exact form would show a difference that isn't the mist's.
    const float phase = x - std::floor(x);
    // The slack is for puffs at the very edge of being born: at age 0.55 puff 0 has 3 * phase
    // equal to the age, and rounding could put it just above.
    if (3.0f * phase > flare.age + 1e-5f) continue;
    // The seed grows with puff and flare: puff 23 of flare 40 has 19 * 23 + 7 * 40 = 717, and 1.3
    // times that is an angle of some 930 rad. That size is why the float form needs the wider
    // tolerance.
    const T p = T(phase), seed = T(19 * j) + T(7) * n;
    const V offset = V(T(0), T(0.14f) + T(3.65f) * std::pow(p, T(0.85f)), T(0)) +
                     (T(0.45f) * p * std::cos(T(1.3f) * seed + T(1.9f) * p) - T(0.22f) * p) * right +
                     T(0.5f) * p * std::sin(T(2.3f) * p + seed) * away + T(0.48f) * p * up;
    const V centre = source + offset;
    const T half = T(0.5f) * (T(0.28f) + T(1.65f) * std::pow(p, T(0.72f)));
    // Even and odd puffs turn opposite ways as they age, from a starting angle set by the seed.
    const T turn = T(0.73f) * seed + ((j % 2) == 0 ? T(1.15f) : T(-1.15f)) * p;
    const V along = half * (std::cos(turn) * right + std::sin(turn) * up);
    // `along` turned by a quarter in the screen plane, so the puff stays a square at whatever
    // angle.
    const V across = half * (std::cos(turn) * up - std::sin(turn) * right);
    PlainPuff<T>& puff = puffs.emplace_back();
    puff.corners[0] = centre + along + across;
    puff.corners[1] = centre + along - across;
    puff.corners[2] = centre - along + across;
    puff.corners[3] = centre - along - across;
    // Hot fades to cool over the first 0.32 of the phase, and cool to a dark red over the other
    // 0.68; both halves give `cool` at the seam, so the colour doesn't jump.
    const V colour = p < T(0.32f) ? glm::mix(hot, cool, smooth(p / T(0.32f)))
                                  : glm::mix(cool, V(T(0.22f), T(0.065f), T(0.055f)),
                                             smooth((p - T(0.32f)) / T(0.68f)));
    // The last factor starts at 0 and reaches 1 at p = 0.06, and the first falls to 0 at p = 1. A
    // puff that wraps from the end of its phase to the start is therefore unseen when it jumps
    // back to the flare.
    puff.colour = glm::vec<4, T>(colour, fade * std::pow(T(1) - p, T(0.72f)) * T(0.88f) * smooth(p / T(0.06f)));
  }
  return puffs;
}

TEST_F(SurvivalQuadsTest, EveryPuffIsThePlainFormOfItsSeedAndPhaseWithinFloatRounding) {
  struct SmokeCase {
    std::int32_t id;
    float age, clock, yaw, pitch;
  };
  // Young and old flares, phases wrapping at every puff, large seeds, and
  // cameras looking every way but straight down.
  const SmokeCase cases[] = {
      {1, 0.55f, 0.0f, 0.0f, 0.0f},    {3, 2.999f, 1.25f, 0.3f, -0.1f}, {5, 7.3f, 9.7f, -2.2f, 0.6f},
      {6, 12.0f, 12.0f, 3.1f, -1.2f},  {12, 15.0f, 40.5f, 1.0f, 0.2f}, {17, 23.5f, 3.3f, -0.7f, 1.1f},
      {40, 18.125f, 77.0f, 2.5f, 0.0f}, {2, 3.0f, 0.5f, 0.0f, 0.0f},   {9, 5.9375f, 6.0f, 1.5f, -0.4f},
  };
  for (const SmokeCase& c : cases) {
    night.litFlares.Clear();
    PlaceFlare(c.id, {1.5f, 0.015f, 48.0f}, c.age);
    night.clock = c.clock;
    camera.yaw = c.yaw;
    camera.pitch = c.pitch;
    const vfx::RenderList list = Mist();
    const Flare& flare = night.litFlares[0];
    const std::vector<PlainPuff<float>> plain = PlainSmoke<float>(flare, c.clock, camera);
    const std::vector<PlainPuff<double>> exact = PlainSmoke<double>(flare, c.clock, camera);
    const std::string what = "flare " + std::to_string(c.id) + " at " + std::to_string(c.age) + " s";
    // Checked before the corners, because a puff born in one list and not in the other would shift
    // the ones after it.
    ASSERT_EQ(list.quads.size(), plain.size()) << what;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      const vfx::Quad& q = list.quads[i];
      for (int k = 0; k < 4; ++k) {
        // The float form's angles (up to some 1,000 rad) are rounded by up to
        // 6e-5 rad, which moves a corner by as much; worked in double the
        // angles are exact and the corners are within the floats' rounding
        // of their place some 50 m out.
        ExpectNear(Corner(q, k), plain[i].corners[k], 1e-4f, what + ", puff " + std::to_string(i) + ": plain");
        // Ten times tighter than the check before: it holds the mist to the double form, so
        // working its large angles in float would fail here and pass there.
        ExpectNear(Corner(q, k), glm::vec3(exact[i].corners[k]), 1e-5f,
                   what + ", puff " + std::to_string(i) + ": exact");
      }
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(q.colour[k], plain[i].colour[k], 1e-6f) << what << ", puff " << i;
    }
  }
}

TEST_F(SurvivalQuadsTest, BloodMistLiesAlongItsHeadingWhenSlowAndStretchesAlongItsMotionWhenFast) {
  camera.yaw = 0.0f;
  camera.pitch = 0.0f;  // looking along -z: right +x, up +y
  struct MistCase {
    const char* what;
    glm::vec3 velocity, heading;
    glm::vec3 along;  // the direction of its length on screen
    float stretch;    // its length over its size
  };
  // A quarter of the lifetime gives 0.4 * (0.55 + 0.45 * 0.5) = 0.31 m.
  const float e = 0.25f, size = 0.4f * (0.55f + 0.45f * std::sqrt(e));
  // The stretch is 1 + 0.5 * min(speed, 1) * (1 - e), with the speed taken across the view. At 0.1
  // m/s the quad still lies along its heading but is already longer, 1 + 0.05 * 0.75 = 1.0375; 4
  // m/s counts as 1 and gives 1.375; motion along the view gives nothing.
  const MistCase cases[] = {
      {"still, heading +x", {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1.0f},
      {"slow on screen (0.1 m/s up)", {0.0f, 0.1f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1.0375f},
      {"fast but straight along the view", {0.0f, 0.0f, -5.0f}, {-1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, 1.0f},
      {"0.6 m/s up", {0.0f, 0.6f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 1.0f + 0.5f * 0.6f * 0.75f},
      {"4 m/s to the left", {-4.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}, 1.375f},
  };
  for (const MistCase& c : cases) {
    night.bits.clear();
    Bit& bit = AddBit(5, {0.5f, 1.2f, 55.0f}, 0.25f, 1.0f, 0.4f);
    bit.velocity = c.velocity;
    // For blood mist `spin` holds the heading it was sprayed in.
    bit.spin = c.heading;
    const vfx::RenderList list = Mist();
    ASSERT_EQ(list.quads.size(), 1u) << c.what;
    const vfx::Quad& q = list.quads[0];
    ExpectCommonFields(q, kSmoke, 25.0f, c.what);
    const float length = size * c.stretch;
    // Compared as a vector and not by length, so mist pointing backwards would fail.
    ExpectNear(Along(q), length * c.along, 1e-4f, std::string(c.what) + ": length");
    // The width follows the size alone: speed lengthens the quad without widening it.
    EXPECT_NEAR(glm::length(Across(q)), 0.85f * size, 1e-4f) << c.what;
    EXPECT_NEAR(glm::dot(Across(q), c.along), 0.0f, 1e-4f) << c.what;
    // The quad is pushed forward by 0.32 of its length, so the bit sits toward its rear end and
    // not in the middle.
    ExpectNear(Centre(q), bit.position + 0.32f * length * c.along, 1e-4f, std::string(c.what) + ": centre");
    // No flashlight: the mist's own light.
    EXPECT_NEAR(q.colour.r, 0.42f * 0.7f, 1e-5f) << c.what;
    EXPECT_NEAR(q.colour.w, 0.8f * std::pow(0.75f, 1.7f), 1e-5f) << c.what;
  }
  // Spent mist is gone, other bits are not mist.
  night.bits.clear();
  // Age equal to lifetime is spent; the next bit is young but of kind 3.
  AddBit(5, {0.5f, 1.2f, 55.0f}, 1.0f, 1.0f);
  AddBit(3, {0.5f, 1.2f, 55.0f}, 0.1f, 1.0f);
  EXPECT_TRUE(Mist().quads.empty());
}

// A blood-mist bit's quad written out plainly (no flashlight): every length
// divided out, every direction normalised.
struct PlainMistQuad {
  glm::vec3 corners[4];
  glm::vec4 colour;
};
PlainMistQuad PlainMist(const Bit& bit, const Camera& camera) {
  const glm::vec3 forward = camera.Forward();
  const glm::vec3 right = glm::normalize(glm::cross(forward, camera.Up()));
  // A lifetime of 0 would divide by zero; with the floor of 0.001 s such a bit simply counts as
  // old almost at once.
  const float e = std::clamp(bit.age / std::max(bit.lifetime, 0.001f), 0.0f, 1.0f);
  const float size = bit.size * (0.55f + 0.45f * std::sqrt(e));
  // Takes out the part of the motion along the view, which the screen can't show.
  const glm::vec3 onScreen = bit.velocity - forward * glm::dot(bit.velocity, forward);
  const float speed = glm::length(onScreen);
  const glm::vec3 level(bit.spin.x, 0.0f, bit.spin.z);
  // Mist sprayed straight up has no level heading, and normalising it would divide by zero; +z
  // stands in.
  const glm::vec3 heading = glm::length(level) > 1e-4f ? level / glm::length(level) : glm::vec3(0.0f, 0.0f, 1.0f);
  glm::vec3 along = speed > 0.15f ? onScreen / speed : heading;
  glm::vec3 across = glm::cross(forward, along);
  // When `along` points down the view line the cross product vanishes, and the camera's right
  // takes its place.
  across = glm::length(across) > 1e-4f ? across / glm::length(across) : right;
  // A heading may point into the screen, so it is rebuilt from `across` to lie in the screen
  // plane; motion on screen already does. With the view along -z and a heading of +z, `across` is
  // +x and `along` becomes +y.
  if (!(speed > 0.15f)) along = glm::normalize(glm::cross(across, forward));
  const float length = size * (1.0f + 0.5f * std::min(speed, 1.0f) * (1.0f - e));
  const glm::vec3 centre = bit.position + along * (0.32f * length);
  const glm::vec3 a = 0.5f * length * along, b = 0.5f * 0.85f * size * across;
  // Corner 0 minus corner 2 is twice `a`, the order Along and Across count on.
  return {{centre + a + b, centre + a - b, centre - a + b, centre - a - b},
          {0.42f * 0.7f, 0.03f * 0.7f, 0.022f * 0.7f, 0.8f * std::pow(1.0f - e, 1.7f)}};
}

TEST_F(SurvivalQuadsTest, BloodMistIsThePlainFormOfItsMotionHeadingAndAgeWithinFloatRounding) {
  struct MistCase {
    const char* what;
    glm::vec3 velocity, spin;
    float age, yaw, pitch;
  };
  // Beyond plain motion, the rows reach each fallback: a heading with no level part, one along the
  // view line, and a speed just under 0.15 m/s. The steep cameras test the projection onto the
  // screen.
  const MistCase cases[] = {
      {"still, heading aslant", {0.0f, 0.0f, 0.0f}, {0.6f, 0.3f, -0.8f}, 0.1f, 0.3f, -0.1f},
      {"still, sprayed straight up", {0.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, 0.5f, -1.1f, 0.4f},
      {"heading along the view", {0.0f, 0.05f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0.3f, 0.0f, 0.0f},
      {"slow, under the threshold", {0.1f, 0.05f, 0.02f}, {1.0f, 0.0f, 0.0f}, 0.7f, 2.0f, 0.9f},
      {"fast sideways", {4.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0.25f, 0.0f, 0.0f},
      {"fast, mostly along the view", {0.3f, 0.2f, -9.0f}, {1.0f, 0.0f, 1.0f}, 0.9f, 0.2f, -0.3f},
      {"falling, camera looking down", {0.5f, -3.0f, 0.7f}, {0.2f, 0.0f, 0.9f}, 0.4f, -2.6f, -1.3f},
      {"drifting up, camera looking up", {-0.8f, 1.5f, 2.5f}, {-1.0f, 0.5f, 0.0f}, 0.05f, 1.7f, 1.2f},
  };
  for (const MistCase& c : cases) {
    night.bits.clear();
    Bit& bit = AddBit(5, {0.5f, 1.2f, 55.0f}, c.age, 1.0f, 0.4f);
    bit.velocity = c.velocity;
    bit.spin = c.spin;
    camera.yaw = c.yaw;
    camera.pitch = c.pitch;
    const vfx::RenderList list = Mist();
    ASSERT_EQ(list.quads.size(), 1u) << c.what;
    // Reads the bit after all its fields and the camera are set, the same state that Mist saw.
    const PlainMistQuad plain = PlainMist(bit, camera);
    // Some 55 m out a float's step is 4e-6 m.
    for (int k = 0; k < 4; ++k)
      ExpectNear(Corner(list.quads[0], k), plain.corners[k], 1e-5f,
                 std::string(c.what) + ", corner " + std::to_string(k));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(list.quads[0].colour[k], plain.colour[k], 1e-6f) << c.what;
  }
}

TEST_F(SurvivalQuadsTest, BloodMistInTheFlashlightsBeamIsLitUpToTwelveTenthsNearTheLens) {
  static const GpuMesh mesh{};
  night.armory.flashlight.mesh = &mesh;
  // With the lens at the mesh's own origin, the matrix from DemoChestMatrix takes (0, 0, 0) to the
  // lens in the world.
  night.armory.flashlight.lens = {0.0f, 0.0f, 0.0f};
  FixedBody chest;
  chest.bones = {{"SKL_002_CHEST", glm::translate(glm::mat4(1.0f), {0.0f, 1.3f, 0.0f})}};
  night.posedBodySeam = &chest;
  glm::mat4 lens;
  ASSERT_TRUE(night.DemoChestMatrix(lens));
  const glm::vec3 start(lens * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const Camera eye = game.player->MakeCamera();
  // The beam doesn't run parallel to the view: it goes from the lens to a point 3 m ahead of the
  // eye, so that the two meet there.
  const glm::vec3 direction = glm::normalize(eye.position + 3.0f * eye.Forward() - start);

  const auto light = [&](const glm::vec3& at) {
    night.bits.clear();
    AddBit(5, at, 0.1f, 1.0f);
    const vfx::RenderList list = Mist();
    // The mist's red is 0.42 times its light, so dividing gives the light itself: 0.7 when unlit,
    // up to 1.2 in the beam. The red doesn't change with the bit's age.
    return list.quads.at(0).colour.r / 0.42f;
  };
  const float nearLens = light(start + 0.05f * direction);
  EXPECT_GT(nearLens, 1.19f);
  EXPECT_LE(nearLens, 1.2f + 1e-5f);
  const float farther = light(start + 12.0f * direction);
  EXPECT_GT(farther, 0.7f);
  EXPECT_LT(farther, nearLens);
  // Outside the cone (cosine 0.8 from the beam): unlit.
  glm::vec3 side = glm::normalize(glm::cross(direction, glm::vec3(0.0f, 1.0f, 0.0f)));
  // 0.8 and 0.6 make a unit vector (0.64 + 0.36 = 1) at a cosine of 0.8 to the beam, right at the
  // edge of the cone, 4 m out.
  EXPECT_NEAR(light(start + 4.0f * (0.8f * direction + 0.6f * side)), 0.7f, 1e-5f);
}

// ---- glows

// A square billboard of side `size` at `centre`, its edges along the
// camera's right and up.
void ExpectBillboard(const vfx::Quad& q, const Camera& camera, const glm::vec3& centre, float size,
                     const glm::vec4& colour, float softness, const std::string& what) {
  // Unlike smoke, a glow isn't turned in the screen plane, so both edges can be checked as
  // vectors.
  const glm::vec3 up = camera.Up(), right = glm::normalize(glm::cross(camera.Forward(), up));
  ExpectNear(Centre(q), centre, 1e-4f, what + ": centre");
  ExpectNear(Along(q), size * right, 1e-4f, what + ": right edge");
  ExpectNear(Across(q), size * up, 1e-4f, what + ": up edge");
  EXPECT_NEAR(glm::distance(glm::vec4(q.colour), colour), 0.0f, 1e-4f) << what;
  // `softness` is a length and the quad stores its inverse.
  ExpectCommonFields(q, kGlow, 1.0f / softness, what);
}

TEST_F(SurvivalQuadsTest, ABurningFlareGlowsWithThreeBillboardsUntilItsLastSecond) {
  const glm::vec3 at(1.0f, 0.015f, 50.0f);
  PlaceFlare(4, at, 5.0f);
  night.clock = 3.3f;
  // The flicker depends on the night's clock and the flare's id, so both are fixed here and the
  // sines are worked out again below.
  const float c = night.clock, n = 4.0f;
  const float g1 = 0.84f + 0.14f * std::sin(23.0f * c + 1.7f * n);
  const float g2 = g1 + 0.1f * std::sin(41.0f * c + 1.7f * 2.3f * n);
  // The limits 0.6 and 1.25 keep the three waves from putting the glow out or blowing it up when
  // their peaks meet.
  const float e = std::clamp(g2 + 0.08f * std::sin(7.3f * c + 1.7f * 0.7f * n), 0.6f, 1.25f);
  // The light sits 0.105 m along the flare's axis; the three billboards stand at different heights
  // above that point.
  const glm::vec3 tip = at + glm::vec3(0.0f, 0.0f, 0.105f);
  {
    const vfx::RenderList list = Glows();
    ASSERT_EQ(list.quads.size(), 3u);
    // The core's colour is steady and just its size follows the flicker; the halo flickers in
    // both, the wide glow in colour alone.
    ExpectBillboard(list.quads[0], camera, tip + glm::vec3(0.0f, 0.09f, 0.0f), 0.44f * (0.9f + 0.16f * e),
                    {5.5f, 1.85f, 1.35f, 0.95f}, 0.12f, "core");
    ExpectBillboard(list.quads[1], camera, tip + glm::vec3(0.0f, 0.19f, 0.0f), 1.85f * (0.92f + 0.14f * e),
                    {2.4f * e, 0.17f * e, 0.08f * e, 0.8f}, 0.28f, "halo");
    ExpectBillboard(list.quads[2], camera, tip + glm::vec3(0.0f, 0.45f, 0.0f), 3.8f,
                    {0.75f * e, 0.045f * e, 0.022f * e, 0.42f}, 0.45f, "glow");
    ASSERT_EQ(list.groups.size(), 1u);
    EXPECT_EQ(list.groups[0].blendMode, 1);
    EXPECT_EQ(list.groups[0].quadCount, 3u);
  }
  // Just lit, it swells in; in its last second it is out.
  night.litFlares.Clear();
  PlaceFlare(4, at, 0.075f);
  // At 0.075 s the swell is half way, so the core has half its opacity of 0.95.
  EXPECT_NEAR(Glows().quads.at(0).colour.w, 0.95f * 0.5f, 1e-4f);
  night.litFlares.Clear();
  // The glow ends a second before the 24 s life, while the smoke goes on thinly to its end.
  PlaceFlare(4, at, 23.2f);
  const vfx::RenderList out = Glows();
  EXPECT_TRUE(out.quads.empty());
  EXPECT_TRUE(out.groups.empty());
}

TEST_F(SurvivalQuadsTest, TheFlareInTheHandGlowsAtItsTipFromATenthOfASecondUntilItLeaves) {
  night.flareTipPoint = {0.3f, 1.2f, 59.5f};
  night.flareTipValid = true;
  struct HandCase {
    const char* what;
    float time;
    bool released, valid;
    // The negative mark is needed since a weight of 0 would still describe a glow, though an
    // unseen one.
    float h;  // the glow's weight; below 0 none
  };
  // The glow needs all of it: a throw under way past 0.1 s, the flare not yet let go, and a known
  // tip. At 0.14 s it is half swelled in, and it is full by 0.25 s; a timer of -1 means no throw.
  const HandCase cases[] = {
      {"not yet struck", 0.05f, false, true, -1.0f}, {"struck", 0.14f, false, true, 0.5f},
      {"burning", 0.25f, false, true, 1.0f},        {"thrown", 0.3f, true, true, -1.0f},
      {"not in the hand", 0.25f, false, false, -1.0f}, {"no throw", -1.0f, false, true, -1.0f},
  };
  for (const HandCase& c : cases) {
    night.flareTimer = c.time;
    night.flareReleased = c.released;
    night.flareTipValid = c.valid;
    const vfx::RenderList list = Glows();
    if (c.h < 0.0f) {
      EXPECT_TRUE(list.quads.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(list.quads.size(), 2u) << c.what;
    // The weight h goes into the opacity alone; colour and size are the same from the first
    // moment.
    ExpectBillboard(list.quads[0], camera, night.flareTipPoint, 0.22f, {3.6f, 1.2f, 0.85f, 0.85f * c.h}, 0.04f,
                    c.what);
    ExpectBillboard(list.quads[1], camera, night.flareTipPoint, 0.75f, {1.4f, 0.12f, 0.06f, 0.55f * c.h}, 0.12f,
                    c.what);
  }
}

TEST_F(SurvivalQuadsTest, GreenGlowsSwellInAndFadeOut) {
  const glm::vec3 at(-1.0f, 0.8f, 52.0f);
  AddBit(8, at, 0.35f, 1.0f, 0.5f);
  AddBit(8, at, 1.2f, 1.0f, 0.5f);  // spent
  // At v = 0.35 the swell, done at 0.14, is 1, and the fade is 0.65 to the power 1.35, about 0.56.
  // The inner glow's opacity is then about 0.40 and the outer's about 0.15.
  const float v = 0.35f, b = std::pow(1.0f - v, 1.35f) * Smooth(v / 0.14f);
  const vfx::RenderList list = Glows();
  ASSERT_EQ(list.quads.size(), 2u);
  // The inner glow grows with age, here to 0.47 m, while the outer one keeps 2.2 times the bit's
  // size, 1.1 m.
  ExpectBillboard(list.quads[0], camera, at, (0.75f + 0.55f * v) * 0.5f, {0.35f, 2.35f, 0.95f, 0.72f * b}, 0.08f,
                  "inner");
  ExpectBillboard(list.quads[1], camera, at, 2.2f * 0.5f, {0.14f, 0.95f, 0.38f, 0.26f * b}, 0.16f, "outer");
  EXPECT_NEAR(list.groups.at(0).depth, Depth(at), 1e-4f);
}

// ---- the whole step

TEST_F(SurvivalQuadsTest, TheStepAppendsShadowsMistAndGlowsInThatOrderAndNothingWhileIdle) {
  PlaceFlare(1, {0.0f, 0.0f, 50.0f}, 6.0f);
  vfx::RenderList list;
  // With five quads there before, a step that counted its groups from 0 would point at them; the
  // first group has to start at 5.
  list.quads.resize(5);  // the effects already in the list stay
  SurvivalQuads(QuadsPartsOf(night)).AddEffectQuads(list, camera);
  ASSERT_EQ(list.groups.size(), 3u);
  EXPECT_EQ(list.groups[0].blendMode, 3);
  EXPECT_EQ(list.groups[0].firstQuad, 5u);
  EXPECT_EQ(list.groups[0].quadCount, 8u);
  EXPECT_EQ(list.groups[1].blendMode, 0);
  EXPECT_EQ(list.groups[1].firstQuad, 13u);
  EXPECT_EQ(list.groups[1].quadCount, 24u);
  EXPECT_EQ(list.groups[2].blendMode, 1);
  // 5 quads before, 8 cars and 24 puffs: 5 + 8 + 24 = 37, and the flare's three glows end the list
  // at 40.
  EXPECT_EQ(list.groups[2].firstQuad, 37u);
  EXPECT_EQ(list.groups[2].quadCount, 3u);
  EXPECT_EQ(list.quads.size(), 40u);

  // A missing texture leaves its group out.
  night.armory.effect_textures = {0, kGlow, kPerson, kCar};
  vfx::RenderList noSmoke;
  SurvivalQuads(QuadsPartsOf(night)).AddEffectQuads(noSmoke, camera);
  ASSERT_EQ(noSmoke.groups.size(), 2u);
  // The glows move up right behind the shadows; no empty group is left in the smoke's place.
  EXPECT_EQ(noSmoke.groups[1].blendMode, 1);

  // The flare still burns and the textures but one are there, so the empty list is due to `active`
  // alone.
  night.active = false;
  vfx::RenderList idle;
  SurvivalQuads(QuadsPartsOf(night)).AddEffectQuads(idle, camera);
  EXPECT_TRUE(idle.quads.empty());
  EXPECT_TRUE(idle.groups.empty());
}

TEST_F(SurvivalQuadsTest, EveryGreenGlowIsDrawnInTheBitsOrderHoweverManyThereAre) {
  night.armory.effect_textures[2] = 0;  // no shadows
  // The counts lie below, at, just over and well over 32, so a store of that size for the glows
  // found would show a lost or reordered one.
  for (std::size_t count : {3u, 32u, 33u, 80u}) {
    night.bits.clear();
    for (std::size_t i = 0; i < count; ++i) {
      AddBit(8, {0.1f * static_cast<float>(i), 1.0f, 50.0f}, 0.3f, 1.0f, 0.5f);
      // With a mist bit after each green one, the glows sit at the even places of the list, which
      // the check below relies on.
      AddBit(5, {0.0f, 1.0f, 51.0f}, 0.3f, 1.0f);  // mist between them
    }
    vfx::RenderList list;
    SurvivalQuads(QuadsPartsOf(night)).AddEffectQuads(list, camera);
    ASSERT_EQ(list.groups.size(), 2u) << count;
    const vfx::QuadGroup& glows = list.groups[1];
    // An inner and an outer quad for each bit, so glow i starts at 2 * i within the group.
    ASSERT_EQ(glows.quadCount, 2 * count) << count;
    for (std::size_t i = 0; i < count; ++i)
      ExpectNear(Centre(list.quads[glows.firstQuad + 2 * i]), night.bits[2 * i].position, 1e-5f,
                 "glow " + std::to_string(i) + " of " + std::to_string(count));
  }
}

// The glows find the green glows themselves when the mist, without its
// texture, made no pass over the bits.
TEST_F(SurvivalQuadsTest, WithoutTheSmokeTextureTheGreenGlowsStillShow) {
  // Slot 2 is 0 as well, which keeps the shadows out and leaves the glows as the single group.
  night.armory.effect_textures = {0, kGlow, 0, kCar};
  const glm::vec3 at(-1.0f, 0.8f, 52.0f);
  AddBit(8, at, 0.35f, 1.0f, 0.5f);
  vfx::RenderList list;
  SurvivalQuads(QuadsPartsOf(night)).AddEffectQuads(list, camera);
  ASSERT_EQ(list.groups.size(), 1u);
  EXPECT_EQ(list.groups[0].blendMode, 1);
  ASSERT_EQ(list.groups[0].quadCount, 2u);
  EXPECT_EQ(list.quads.size(), 2u);
  for (const vfx::Quad& q : list.quads) {
    ExpectNear(Centre(q), at, 1e-5f, "green glow");
    EXPECT_EQ(q.texture, kGlow);
  }
}

// HV_SURVIVAL_POSE_LOG is read once a process: the child sets it. 0 when the
// mist line is logged with the group's size and first quad.
int PoseLogChild() {
  ::setenv("HV_SURVIVAL_POSE_LOG", "1", 1);
  test::NightStreet street;
  SurvivalNight& night = street.Night();
  night.active = true;
  night.armory.effect_textures = {kSmoke, kGlow, kPerson, kCar};
  Flare flare;
  flare.id = 1;
  flare.age = 6.0f;
  night.litFlares.Place(flare);
  Camera camera;
  camera.position = {0.0f, 1.6f, 5.0f};
  vfx::RenderList list;
  // Set up after the night is ready, so the capture holds what AddMist itself logs.
  test::LogCapture log;
  SurvivalQuads(QuadsPartsOf(night)).AddMist(list, camera);
  // Each failure has its own exit code: 1 for a missing line, 2 for a wrong number of puffs, 3 for
  // a line about an empty group.
  if (list.quads.size() != 24) return 2;
  const vfx::Quad& q = list.quads[0];
  // The expected numbers are taken from the first quad itself: the line has to give corner 0 and
  // the opacity to two places, and the texture is kSmoke, 11.
  const std::string line = fmt::format("survival: 24 mist quads, texture 11, the first at ({:.2f} {:.2f} {:.2f}) "
                                       "alpha {:.2f}",
                                       q.corners[0].x, q.corners[0].y, q.corners[0].z, q.colour.w);
  if (!log.Contains(line)) return 1;
  // An empty group says nothing.
  night.litFlares.Clear();
  // A new capture, since the first one already holds the line. `list` still has its 24 quads, so
  // the log has to go by what this call added and not by the length of the list.
  test::LogCapture quiet;
  SurvivalQuads(QuadsPartsOf(night)).AddMist(list, camera);
  return quiet.Contains("mist quads") ? 3 : 0;
}

TEST(SurvivalQuadsLog, TheMistLineIsLoggedWithTheSwitchSet) {
  // The threadsafe style starts the test program anew for the child, so the switch hasn't been
  // read there yet, and setting it leaves this process's environment as it was.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _Exit ends the child with the result as its code and runs no exit handlers or static
  // destructors.
  EXPECT_EXIT(std::_Exit(PoseLogChild()), ::testing::ExitedWithCode(0), "");
}

TEST_F(SurvivalQuadsTest, WithoutThePoseLogSwitchNothingIsLogged) {
  // A run started with the switch set would log rightly, so the test stops here and says why
  // instead of failing on the log below.
  ASSERT_EQ(std::getenv("HV_SURVIVAL_POSE_LOG"), nullptr);
  PlaceFlare(1, {0.0f, 0.0f, 50.0f}, 6.0f);
  test::LogCapture log;
  // The puffs have to be there: with no mist made, a silent log would prove nothing.
  EXPECT_EQ(Mist().quads.size(), 24u);
  EXPECT_FALSE(log.Contains("mist quads"));
}

}  // namespace
}  // namespace hv::game
