// The night's draw list: what a running night appends for the frame, its
// order and tags, the enemies' bodies under their placement with their
// wounds, the corpse around the camera, the body colours, props, debris,
// decals, tracers, the chest flashlight and the dropped gun.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

using Enemy = SurvivalNight::Enemy;
constexpr std::uint64_t kSurv = 0x53555256ull << 32;
constexpr std::uint8_t kDead = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Dead);

void ExpectNear(const glm::vec3& got, const glm::vec3& want, const std::string& what, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

void ExpectNear(const glm::mat4& got, const glm::mat4& want, const std::string& what, float tolerance = 1e-4f) {
  for (int c = 0; c < 4; ++c) ExpectNear(glm::vec3(got[c]), glm::vec3(want[c]), what + " column " + std::to_string(c), tolerance);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c][3], want[c][3], tolerance) << what;
}

std::unique_ptr<GpuMesh> Mesh(const char* name) {
  auto mesh = std::make_unique<GpuMesh>();
  mesh->name = name;
  return mesh;
}

class NightDrawsTest : public ::testing::Test {
 protected:
  NightDrawsTest() {
    night.Start(0, 1, NightStart::FirstWave);
    night.enemies.clear();
    night.enemies.reserve(16);  // Add hands out references that later Adds keep
    night.pickups.clear();
    night.bits.clear();
    night.marks.clear();
    night.tracers.clear();
    doll.mesh = Mesh("doll");
    ghost.mesh = Mesh("ghost");
    night.dollModel = &doll;
    night.ghostBody = &ghost;
    night.armory.wound_mesh = Mesh("wound");
    night.armory.droplet_mesh = Mesh("droplet");
    night.armory.tracer_mesh = Mesh("tracer");
    camera.position = glm::vec3(0.0f, 1.6f, 30.0f);
  }

  Enemy& Add(std::uint8_t kind, const glm::vec3& at, std::size_t bones = 3) {
    Enemy e;
    e.id = 21760u + static_cast<std::uint32_t>(night.enemies.size()) + 1u;
    e.kind = kind;
    e.state = 1;
    e.position = at;
    e.yaw = 0.5f;
    e.sink = 0.0f;
    e.hp = e.maxHp = 10.0f;
    e.poseSlot = night.enemies.size();
    night.poseSlots[e.poseSlot].clear();
    for (std::size_t b = 0; b < bones; ++b)
      night.poseSlots[e.poseSlot].push_back(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.1f * float(b), 0.0f)));
    night.enemies.push_back(e);
    return night.enemies.back();
  }

  // The list the night appends to a list that already holds one item.
  std::vector<DrawItem> Draws() {
    std::vector<DrawItem> out(1);
    night.AddNightDraws(out, camera);
    EXPECT_FALSE(out.empty());
    out.erase(out.begin());  // the caller's item stays first and untouched
    return out;
  }
  // The night's items of a group (the lower tag half from `base` up to base + 0x10000).
  static std::vector<DrawItem> Group(const std::vector<DrawItem>& all, std::uint32_t base) {
    std::vector<DrawItem> out;
    for (const DrawItem& d : all)
      if ((d.tag >> 32) == (kSurv >> 32) && (d.tag & 0xFFFFFFFFu) >= base && (d.tag & 0xFFFFFFFFu) < base + 0x10000u)
        out.push_back(d);
    return out;
  }
  // The items tagged exactly kSurv + lower.
  static std::vector<DrawItem> Tagged(const std::vector<DrawItem>& all, std::uint32_t lower) {
    std::vector<DrawItem> out;
    for (const DrawItem& d : all)
      if (d.tag == kSurv + lower) out.push_back(d);
    return out;
  }
  const DrawItem* ByMesh(const std::vector<DrawItem>& all, const GpuMesh* mesh) {
    for (const DrawItem& d : all)
      if (d.mesh == mesh) return &d;
    return nullptr;
  }

  test::NightStreet street;
  SurvivalNight& night = street.Night();
  ModelEntry doll, ghost;
  Camera camera;
};

TEST_F(NightDrawsTest, AnIdleNightAppendsNothingNotEvenTheStreet) {
  const std::uint32_t id = Add(0, {0.0f, 0.0f, 35.0f}).id;
  std::vector<DrawItem> running(1);
  night.AddNightDraws(running, camera);
  EXPECT_EQ(Tagged(running, id).size(), 1u) << "a running night draws its enemy";
  night.active = false;
  std::vector<DrawItem> idle(1);
  night.AddNightDraws(idle, camera);
  EXPECT_EQ(idle.size(), 1u);
}

TEST_F(NightDrawsTest, AnEnemyIsItsBodySkinnedUnderItsPlacementWithItsWoundsBeforeIt) {
  Enemy& e = Add(0, {1.0f, 0.0f, 36.0f});
  SurvivalNight::Wound fresh, grown, outside;
  fresh.bone = 1;
  fresh.offset = {0.0f, 0.0f, 0.1f};
  fresh.spread = {0.0f, 0.0f, 1.0f, 1.2f};
  fresh.age = 0.0f;
  grown = fresh;
  grown.age = 0.4f;
  outside = fresh;
  outside.bone = 3;  // past the three bones of the pose
  e.wounds = {fresh, outside, grown};
  const std::vector<DrawItem> all = Draws();
  const std::vector<DrawItem> bodies = Group(all, e.id);
  ASSERT_EQ(bodies.size(), 1u);
  const DrawItem& body = bodies[0];
  EXPECT_EQ(body.tag, kSurv | e.id);
  EXPECT_EQ(body.mesh, doll.mesh.get());
  const glm::mat4 world = night.EnemyMatrix(e, true);
  ExpectNear(body.world, world, "body");
  ASSERT_EQ(body.boneCount, 3u);
  for (std::uint32_t b = 0; b < 3; ++b)
    ExpectNear(body.bones[b], world * night.poseSlots[e.poseSlot][b], "bone " + std::to_string(b));

  const std::vector<DrawItem> wounds = Group(all, 0x50000u + (e.id * 16u & 0xFFFF0000u));
  ASSERT_EQ(wounds.size(), 2u) << "the wound past the pose is left out";
  EXPECT_EQ(wounds[0].tag, kSurv | static_cast<std::uint32_t>(0x50000u + e.id * 16u + 0u));
  EXPECT_EQ(wounds[1].tag, kSurv | static_cast<std::uint32_t>(0x50000u + e.id * 16u + 2u));
  // A new wound at 55 % of its size, full after 0.4 s; placed on its bone,
  // its z along the bone-turned normal.
  EXPECT_NEAR(glm::length(glm::vec3(wounds[0].world[2])), 0.55f * 1.2f, 1e-5f);
  EXPECT_NEAR(glm::length(glm::vec3(wounds[1].world[0])), 1.2f, 1e-5f);
  const glm::mat4 bone = world * night.poseSlots[e.poseSlot][1];
  ExpectNear(glm::vec3(wounds[1].world[3]), glm::vec3(bone * glm::vec4(fresh.offset, 1.0f)), "wound point");
  ExpectNear(glm::normalize(glm::vec3(wounds[1].world[2])), glm::normalize(glm::mat3(bone) * glm::vec3(0, 0, 1)),
             "wound normal");
  // Wounds come before their body.
  std::size_t woundAt = all.size(), bodyAt = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].tag == wounds[0].tag) woundAt = i;
    if (all[i].tag == body.tag) bodyAt = i;
  }
  EXPECT_LT(woundAt, bodyAt);
}

TEST_F(NightDrawsTest, AnEnemyWithoutAPoseOrWithoutAModelAddsNothing) {
  SurvivalNight::Wound w;
  w.bone = 0;
  Enemy& unposed = Add(0, {0.0f, 0.0f, 35.0f}, 0);
  unposed.wounds = {w};
  Enemy& ghostKind = Add(3, {1.0f, 0.0f, 35.0f});
  ghostKind.wounds = {w};
  night.ghostBody = nullptr;
  Enemy& posed = Add(2, {2.0f, 0.0f, 35.0f});
  const std::vector<DrawItem> all = Draws();
  EXPECT_TRUE(Tagged(all, unposed.id).empty());
  EXPECT_TRUE(Tagged(all, ghostKind.id).empty());
  EXPECT_TRUE(Group(all, 0x50000u + (unposed.id * 16u & 0xFFFF0000u)).empty()) << "no wounds of either";
  EXPECT_EQ(Tagged(all, posed.id).size(), 1u);
}

TEST_F(NightDrawsTest, ACorpseAroundTheCameraIsLeftOutOnlyInFirstPerson) {
  Enemy& e = Add(0, {0.0f, 0.6f, 30.0f});
  e.state = kDead;
  // The body point of an enemy without a ragdoll is her waist, 1 m up.
  ASSERT_LT(glm::distance(camera.position, night.EnemyBodyPoint(e)), 0.45f);
  EXPECT_TRUE(Group(Draws(), e.id).empty());
  street.game.freeCamera = true;
  EXPECT_EQ(Group(Draws(), e.id).size(), 1u);
  street.game.freeCamera = false;
  camera.position.z += 0.5f;
  EXPECT_EQ(Group(Draws(), e.id).size(), 1u);
}

TEST_F(NightDrawsTest, TheHoldersBodyIsLeftOutWhileTheCatchRuns) {
  Enemy& e = Add(4, {0.0f, 0.0f, 34.0f});
  night.caught = true;
  night.catcherId = static_cast<std::int32_t>(e.id);
  EXPECT_TRUE(Group(Draws(), e.id).empty());
  night.caught = false;
  EXPECT_EQ(Group(Draws(), e.id).front().mesh, ghost.mesh.get());
}

TEST(NightDrawColours, TheBodyColourFollowsTheFlashTheWoundsTheKindTheTraitsAndTheDying) {
  struct Case {
    const char* what;
    std::uint8_t kind;
    float hitFlash, hp;
    std::uint8_t traits, state;
    float stateTime;
    glm::vec3 want;
  };
  const float s = 0.9f + 0.07f * std::sin(1.91f * 21761.0f);
  const float u = 0.75f * (1.0f - 0.3f / 0.6f);  // health 3 of 10
  const glm::vec3 wounded(1.0f - u + 0.84f * u, 1.0f - u + 0.66f * u, 1.0f - u + 0.62f * u);
  const float fade = 1.0f - 0.45f * SurvivalNight::Smoothstep(0.75f / 1.5f);
  const Case cases[] = {
      {"doll", 0, 0.0f, 10.0f, 0, 1, 0.0f, {s, 0.97f * s, 0.94f * s}},
      {"crawler hit", 1, 1.0f, 10.0f, 0, 1, 0.0f, glm::vec3(1.336f, 0.784f, 0.7504f) * glm::vec3(0.68f, 0.57f, 0.55f)},
      {"stretched wounded", 2, 0.0f, 3.0f, 0, 1, 0.0f, wounded * glm::vec3(0.76f, 0.83f, 0.92f)},
      {"Nerith wounded keeps her colour", 4, 0.0f, 3.0f, 0, 1, 0.0f, glm::vec3(1.0f)},
      {"giant armoured", 5, 0.0f, 10.0f, 2, 1, 0.0f, glm::vec3(0.56f, 0.55f, 0.58f) * glm::vec3(0.42f, 0.45f, 0.5f)},
      {"mother shy screamer split", 3, 0.0f, 10.0f, 4 | 8 | 1, 1, 0.0f,
       glm::vec3(0.92f, 0.84f, 0.72f) * glm::vec3(1.35f, 1.35f, 1.4f) * glm::vec3(1.15f, 0.62f, 0.56f) *
           glm::vec3(0.98f, 0.9f, 0.55f)},
      {"mother dying", 3, 0.0f, 10.0f, 0, kDead, 0.75f, glm::vec3(0.92f, 0.84f, 0.72f) * fade},
  };
  for (const Case& c : cases) {
    Enemy e;
    e.id = 21761;
    e.kind = c.kind;
    e.hitFlash = c.hitFlash;
    e.hp = c.hp;
    e.maxHp = 10.0f;
    e.affix = c.traits;
    e.state = c.state;
    e.stateTime = c.stateTime;
    ExpectNear(SurvivalNight::EnemyBodyColour(e), c.want, c.what);
  }
}

TEST_F(NightDrawsTest, ATracerRunsThreeMetresFromOneAndAHalfAndAShortShotHasNone) {
  SurvivalNight* n = &night;
  n->tracers.push_back({{0.0f, 1.0f, 30.0f}, {0.0f, 1.0f, 60.0f}, 0.0f});
  for (const float age : {0.0f, 0.01f, 0.2f}) n->tracers.push_back({{0.0f, 1.0f, 30.0f}, {0.0f, 1.0f, 31.55f}, age});
  const std::vector<DrawItem> all = Draws();
  std::vector<DrawItem> drawn;
  for (const DrawItem& d : all)
    if (d.mesh == night.armory.tracer_mesh.get()) drawn.push_back(d);
  ASSERT_EQ(drawn.size(), 1u);
  ExpectNear(glm::vec3(drawn[0].world[3]), {0.0f, 1.0f, 31.5f}, "tail");
  ExpectNear(glm::vec3(drawn[0].world[2]), {0.0f, 0.0f, 3.0f}, "length along the shot");
  EXPECT_EQ(drawn[0].hideMask, 2);
  EXPECT_EQ(drawn[0].tag, 0u);
}

TEST_F(NightDrawsTest, ADropletAtRestIsUnturnedAndAFastOneStretchesAtMostFourTimes) {
  Bit rest;
  rest.kind = 3;
  rest.id = 7;
  rest.position = {1.0f, 0.2f, 33.0f};
  rest.size = 0.5f;
  rest.orientation = glm::angleAxis(1.0f, glm::vec3(0.0f, 1.0f, 0.0f));  // not read at rest
  Bit fast = rest;
  fast.id = 8;
  fast.velocity = {0.0f, 0.0f, -10.0f};
  night.bits = {rest, fast};
  const std::vector<DrawItem> debris = Group(Draws(), 0x30000u);
  ASSERT_EQ(debris.size(), 2u);
  EXPECT_EQ(debris[0].tag, kSurv | 0x30007u);
  ExpectNear(debris[0].world, glm::scale(glm::translate(glm::mat4(1.0f), rest.position), glm::vec3(0.5f)), "at rest");
  ExpectNear(glm::vec3(debris[1].world[2]), {0.0f, 0.0f, -4.0f * 0.5f}, "stretch capped at 4");
  EXPECT_NEAR(glm::length(glm::vec3(debris[1].world[0])), 0.5f, 1e-5f);
}

// Casings, shells, magazines and pipe halves lie as the debris simulation
// placed them; a spark runs along its velocity; kinds 5 and 8 (effect quads)
// and kinds whose model is missing add nothing.
TEST_F(NightDrawsTest, DebrisLiesAsPlacedWithItsKindsModel) {
  const auto casing = Mesh("casing"), shell = Mesh("shell"), magazine = Mesh("magazine"), pipeA = Mesh("pipe a"),
             pipeB = Mesh("pipe b");
  night.armory.casing = casing.get();
  night.armory.shell = shell.get();
  night.armory.guns[1].magazine = magazine.get();
  night.armory.pipe_a = pipeA.get();
  night.armory.pipe_b = pipeB.get();
  night.armory.spark_mesh = Mesh("spark");
  struct Case {
    std::uint8_t kind;
    const GpuMesh* mesh;
  };
  const Case cases[] = {{0, casing.get()}, {1, shell.get()},          {2, magazine.get()},
                        {6, pipeA.get()},  {7, pipeB.get()},          {5, nullptr},
                        {8, nullptr},      {4, night.armory.spark_mesh.get()}};
  night.bits.clear();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Bit b;
    b.kind = cases[i].kind;
    b.id = static_cast<std::int32_t>(40 + i);
    b.position = {0.5f * static_cast<float>(i), 0.1f, 32.0f};
    b.orientation = glm::angleAxis(0.3f * static_cast<float>(i + 1), glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f)));
    if (b.kind == 4) b.velocity = {0.0f, 0.0f, 3.0f};
    night.bits.push_back(b);
  }
  const std::vector<DrawItem> debris = Group(Draws(), 0x30000u);
  std::size_t next = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(static_cast<int>(cases[i].kind));
    if (cases[i].mesh == nullptr) continue;
    ASSERT_LT(next, debris.size());
    const DrawItem& d = debris[next++];
    const Bit& b = night.bits[i];
    EXPECT_EQ(d.mesh, cases[i].mesh);
    EXPECT_EQ(d.tag, kSurv | (0x30000u + static_cast<std::uint32_t>(b.id)));
    if (b.kind == 4) {
      ExpectNear(glm::vec3(d.world[2]), {0.0f, 0.0f, 1.0f}, "along the velocity");
      ExpectNear(glm::vec3(d.world[3]), b.position, "at the spark");
    } else {
      ExpectNear(d.world, glm::translate(glm::mat4(1.0f), b.position) * glm::mat4_cast(b.orientation), "placed");
    }
  }
  EXPECT_EQ(next, debris.size());
  // Without the casing's model the casing is left out, the rest stay.
  night.armory.casing = nullptr;
  EXPECT_EQ(Group(Draws(), 0x30000u).size(), debris.size() - 1);
}

TEST_F(NightDrawsTest, PropsAreTheirModelsAndAGunPickupAddsItsPartsWithTheNextTags) {
  auto can = Mesh("can");
  night.armory.ammo[2] = can.get();
  auto body = Mesh("gun"), slide = Mesh("slide"), magazine = Mesh("magazine");
  night.armory.guns[1].body = body.get();
  night.armory.guns[1].moving = slide.get();
  night.armory.guns[1].hammer = nullptr;  // no hammer: the magazine takes the next tag
  night.armory.guns[1].magazine = magazine.get();
  Pickup ammo;
  ammo.id = 3;
  ammo.kind = 0;
  ammo.weapon = 2;
  ammo.position = {1.0f, 0.0f, 34.0f};
  Pickup gun;
  gun.id = 4;
  gun.kind = 2;
  gun.weapon = 1;
  gun.position = {2.0f, 0.0f, 34.0f};
  Pickup medkit = ammo;  // no medkit model: left out
  medkit.id = 5;
  medkit.kind = 1;
  night.pickups = {ammo, gun, medkit};
  const std::vector<DrawItem> props = Group(Draws(), 0x10000u);
  ASSERT_EQ(props.size(), 4u);
  EXPECT_EQ(props[0].mesh, can.get());
  EXPECT_EQ(props[0].tag, kSurv | (0x10000u + 12u));
  const glm::mat4 m = glm::rotate(glm::translate(glm::mat4(1.0f), ammo.position), 3.0f * 2.39996f, glm::vec3(0, 1, 0));
  ExpectNear(props[0].world, glm::scale(m, glm::vec3(1.2f)), "ammunition can");
  EXPECT_EQ(props[1].mesh, body.get());
  EXPECT_EQ(props[2].mesh, slide.get());
  EXPECT_EQ(props[3].mesh, magazine.get());
  for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(props[1 + k].tag, kSurv | (0x10000u + 16u + k));
  ExpectNear(glm::vec3(props[1].world[3]), gun.position + glm::vec3(0.0f, 0.03f, 0.0f), "the gun lies 3 cm up");
}

TEST_F(NightDrawsTest, TheGunTheFallenPlayerDroppedIsDrawnPartByPart) {
  auto body = Mesh("gun"), pump = Mesh("pump");
  night.armory.guns[2].body = body.get();
  night.armory.guns[2].moving = pump.get();
  night.droppedGun.active = true;
  night.droppedGun.slot = 2;
  night.droppedGun.position = {0.5f, 0.05f, 31.0f};
  const std::vector<DrawItem> dropped = Group(Draws(), 0x59000u);
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].tag, kSurv | 0x59000u);
  EXPECT_EQ(dropped[1].tag, kSurv | 0x59001u);
  EXPECT_EQ(dropped[1].mesh, pump.get());
  night.droppedGun.slot = 0;  // the flashlight is never drawn as a dropped gun
  EXPECT_TRUE(Group(Draws(), 0x59000u).empty());
}

TEST_F(NightDrawsTest, DecalsGrowWithTheirAgeAndABulletHoleFacesOutOfItsWall) {
  auto pool = Mesh("pool"), hole = Mesh("hole");
  night.armory.blood_meshes[1] = std::move(pool);
  night.armory.bullet_hole_mesh = std::move(hole);
  Mark stain;
  stain.kind = 0;
  stain.id = 1;
  stain.variant = 1;
  stain.size = 2.0f;
  stain.age = 0.0f;
  stain.position = {0.0f, 0.01f, 33.0f};
  Mark bullet;
  bullet.kind = 1;
  bullet.id = 2;
  bullet.size = 0.1f;
  bullet.normal = {1.0f, 0.0f, 0.0f};
  bullet.position = {-3.0f, 1.2f, 33.0f};
  Mark missing = stain;  // variant 0 has no model here
  missing.id = 3;
  missing.variant = 0;
  night.marks = {stain, bullet, missing};
  const std::vector<DrawItem> decals = Group(Draws(), 0x40000u);
  ASSERT_EQ(decals.size(), 2u);
  EXPECT_NEAR(glm::length(glm::vec3(decals[0].world[0])), 0.35f * 2.0f, 1e-5f);
  EXPECT_NEAR(glm::length(glm::vec3(decals[0].world[1])), 1.0f, 1e-5f);
  ExpectNear(glm::vec3(decals[1].world[2]), {0.1f, 0.0f, 0.0f}, "the hole's z along the wall's normal");
  EXPECT_EQ(decals[1].tag, kSurv | 0x40002u);
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

TEST_F(NightDrawsTest, TheHeldGunIsAFirstPersonItemOrTheOutsideBodysAsTheViewHasIt) {
  GpuMesh gunBody;
  night.weapon = 1;
  night.armory.guns[1].body = &gunBody;
  const glm::mat4 grip = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 1.4f, 29.5f));
  night.poseArmsSeam = [&](const Camera&, glm::mat4& out) { out = grip; };
  const auto held = [&](const std::vector<DrawItem>& all) { return ByMesh(all, &gunBody); };

  const std::vector<DrawItem> eyes = Draws();
  const DrawItem* gun = held(eyes);
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->tag, kSurv + 0x20000u + 16u);
  EXPECT_EQ(gun->hideMask, 2) << "a first-person item";
  ExpectNear(gun->world, grip, "where the arms hold it");

  // Seen from outside the item keeps the view the body has (shown here).
  night.game.third.on = night.game.third.shown = night.game.third.drawPose = true;
  const std::vector<DrawItem> outside = Draws();
  gun = held(outside);
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->hideMask, 0);
  EXPECT_EQ(gun->handy, 0);

  // A player who has been down for a second carries nothing.
  night.game.third.on = night.game.third.shown = night.game.third.drawPose = false;
  night.dead = true;
  night.deadTime = 1.5f;
  EXPECT_EQ(held(Draws()), nullptr);
  night.armory.guns[1].body = nullptr;
}

}  // namespace
}  // namespace hv::game
