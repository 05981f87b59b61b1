// The night's draw list: what a running night appends for the frame, its
// order and tags, the enemies' bodies under their placement with their
// wounds, the corpse around the camera, the body colours, props, debris,
// decals, tracers, the chest flashlight and the dropped gun.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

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
// The groups in the top four bits of a tag's lower half, written out here
// rather than taken from the draw code's table.
constexpr std::uint32_t kEnemies = 0, kProps = 1, kHeld = 2, kDebris = 3, kDecals = 4, kWounds = 5, kFlares = 6,
                        kPhantoms = 7, kHands = 8, kDroppedGun = 9, kTask = 10, kArms = 11;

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
  // The night's items of a group (the top four bits of the tag's lower half).
  static std::vector<DrawItem> Group(const std::vector<DrawItem>& all, std::uint32_t group) {
    std::vector<DrawItem> out;
    for (const DrawItem& d : all)
      if ((d.tag >> 32) == (kSurv >> 32) && ((d.tag >> 28) & 0xFu) == group) out.push_back(d);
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
  outside.serial = 1;
  grown.serial = 2;
  e.wounds = {fresh, outside, grown};
  const std::vector<DrawItem> all = Draws();
  const std::vector<DrawItem> bodies = Tagged(all, e.id);
  ASSERT_EQ(bodies.size(), 1u);
  const DrawItem& body = bodies[0];
  EXPECT_EQ(body.tag, kSurv | e.id);
  EXPECT_EQ(body.mesh, doll.mesh.get());
  const glm::mat4 world = night.EnemyMatrix(e, true);
  ExpectNear(body.world, world, "body");
  ASSERT_EQ(body.boneCount, 3u);
  for (std::uint32_t b = 0; b < 3; ++b)
    ExpectNear(body.bones[b], world * night.poseSlots[e.poseSlot][b], "bone " + std::to_string(b));

  const std::vector<DrawItem> wounds = Group(all, kWounds);
  ASSERT_EQ(wounds.size(), 2u) << "the wound past the pose is left out";
  EXPECT_EQ(wounds[0].tag, kSurv | (0x50000000u + e.id * 16u + 0u));
  EXPECT_EQ(wounds[1].tag, kSurv | (0x50000000u + e.id * 16u + 2u));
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

// An enemy keeps its ten newest wounds: once it has ten each hit drops the
// oldest. Hit after hit, past the eleventh and past the sixteenth (where the
// wounds' numbers wrap), every wound that stays keeps its tag and where it
// lies, and no two wounds of a frame share a tag.
TEST_F(NightDrawsTest, AWoundKeepsItsTagWhileOlderWoundsGo) {
  doll.skeleton.names = {"SKL_000_WAIST", "SKL_010_HEAD", "SKL_020_L_THIGH"};
  doll.skeleton.parents = {-1, 0, 0};
  doll.skeleton.bindPositions = {{0.0f, 1.0f, 0.0f}, {0.0f, 1.6f, 0.0f}, {0.1f, 0.6f, 0.0f}};
  doll.skeleton.bindOffsets = doll.skeleton.bindPositions;
  Add(0, {1.0f, 0.0f, 36.0f});
  Enemy& e = night.enemies.back();
  // A shot along -z through a bone's posed joint, the bones in turn.
  const auto hit = [&](std::size_t n) {
    const std::size_t b = n % 3;
    const glm::vec3 joint(night.EnemyMatrix(e, true) * night.poseSlots[e.poseSlot][b] *
                          glm::vec4(doll.skeleton.bindPositions[b], 1.0f));
    night.AddWound(e, joint, {0.0f, 0.0f, -1.0f}, false);
  };
  const auto distinct = [](const std::vector<DrawItem>& wounds) {
    std::set<std::uint64_t> tags;
    for (const DrawItem& d : wounds)
      if (!tags.insert(d.tag).second) return false;
    return true;
  };
  hit(0);
  std::vector<DrawItem> before = Group(Draws(), kWounds);
  ASSERT_EQ(before.size(), 1u);
  for (std::size_t n = 1; n < 24; ++n) {
    SCOPED_TRACE(testing::Message() << "hit " << n + 1);
    hit(n);
    ASSERT_EQ(e.wounds.size(), std::min<std::size_t>(n + 1, 10));
    const std::vector<DrawItem> after = Group(Draws(), kWounds);
    ASSERT_EQ(after.size(), e.wounds.size());
    EXPECT_TRUE(distinct(after)) << "two wounds of a frame share a tag";
    // With ten wounds before the hit the oldest went; the rest moved down one.
    const std::size_t gone = before.size() == 10 ? 1 : 0;
    for (std::size_t k = gone; k < before.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(after[k - gone].tag, before[k].tag);
      ExpectNear(after[k - gone].world, before[k].world, "the same wound");
    }
    for (std::size_t k = 0; k < before.size(); ++k)
      EXPECT_NE(after.back().tag, before[k].tag) << "the new wound takes a tag of its own";
    before = after;
  }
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
  EXPECT_TRUE(Group(all, kWounds).empty()) << "no wounds of either";
  EXPECT_EQ(Tagged(all, posed.id).size(), 1u);
}

TEST_F(NightDrawsTest, ACorpseAroundTheCameraIsLeftOutOnlyInFirstPerson) {
  Enemy& e = Add(0, {0.0f, 0.6f, 30.0f});
  e.state = kDead;
  // The body point of an enemy without a ragdoll is her waist, 1 m up.
  ASSERT_LT(glm::distance(camera.position, night.EnemyBodyPoint(e)), 0.45f);
  EXPECT_TRUE(Tagged(Draws(), e.id).empty());
  street.game.freeCamera = true;
  EXPECT_EQ(Tagged(Draws(), e.id).size(), 1u);
  street.game.freeCamera = false;
  camera.position.z += 0.5f;
  EXPECT_EQ(Tagged(Draws(), e.id).size(), 1u);
}

TEST_F(NightDrawsTest, TheHoldersBodyIsLeftOutWhileTheCatchRuns) {
  Enemy& e = Add(4, {0.0f, 0.0f, 34.0f});
  night.caught = true;
  night.catcherId = static_cast<std::int32_t>(e.id);
  EXPECT_TRUE(Tagged(Draws(), e.id).empty());
  night.caught = false;
  const std::vector<DrawItem> body = Tagged(Draws(), e.id);
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body.front().mesh, ghost.mesh.get());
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
  const std::vector<DrawItem> debris = Group(Draws(), kDebris);
  ASSERT_EQ(debris.size(), 2u);
  EXPECT_EQ(debris[0].tag, kSurv | 0x30000007u);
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
  const std::vector<DrawItem> debris = Group(Draws(), kDebris);
  std::size_t next = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(static_cast<int>(cases[i].kind));
    if (cases[i].mesh == nullptr) continue;
    ASSERT_LT(next, debris.size());
    const DrawItem& d = debris[next++];
    const Bit& b = night.bits[i];
    EXPECT_EQ(d.mesh, cases[i].mesh);
    EXPECT_EQ(d.tag, kSurv | (0x30000000u + static_cast<std::uint32_t>(b.id)));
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
  EXPECT_EQ(Group(Draws(), kDebris).size(), debris.size() - 1);
}

// The debris' matrices are made several bits at a time: each must be the
// plain translation-and-quaternion form bit for bit, for any number of bits
// (the last group short of a full one), with droplets and sparks between,
// and every other field of the item as a cleared item has it.
TEST_F(NightDrawsTest, DebrisMatricesAreThePlainQuaternionFormBitForBit) {
  const auto casing = Mesh("casing"), shell = Mesh("shell");
  night.armory.casing = casing.get();
  night.armory.shell = shell.get();
  night.armory.spark_mesh = Mesh("spark");
  const glm::quat turns[] = {
      glm::quat(1.0f, 0.0f, 0.0f, 0.0f),
      glm::angleAxis(2.9f, glm::normalize(glm::vec3(-0.3f, 1.0f, 0.2f))),
      glm::quat(-0.5f, 0.5f, -0.5f, 0.5f),
      glm::quat(0.3f, -1.7f, 0.02f, 2.5f),  // not unit: the plain form does not normalise either
      glm::quat(1e-20f, 3e-19f, -2e-38f, 1.0f),
      glm::quat(-0.0f, 0.0f, -0.0f, -1.0f),
      glm::angleAxis(0.001f, glm::vec3(0.0f, 0.0f, 1.0f)),
      glm::quat(0.7f, 0.1f, -0.7f, 0.1f),
      glm::angleAxis(-1.3f, glm::normalize(glm::vec3(4.0f, -1.0f, 9.0f))),
  };
  // 3 a droplet at rest, 4 a spark at rest (lies as placed), 5 no item.
  const std::uint8_t kinds[] = {0, 1, 3, 0, 4, 1, 5, 0, 4};
  const DrawItem cleared{};
  for (std::size_t count = 1; count <= std::size(turns); ++count) {
    SCOPED_TRACE(count);
    night.bits.clear();
    for (std::size_t i = 0; i < count; ++i) {
      Bit b;
      b.kind = kinds[i];
      b.id = static_cast<std::int32_t>(70 + i);
      b.position = {-3.25f + 1.5f * static_cast<float>(i), 0.013f * static_cast<float>(i), -0.0f};
      b.orientation = turns[i];
      night.bits.push_back(b);
    }
    const std::vector<DrawItem> debris = Group(Draws(), kDebris);
    std::size_t next = 0;
    for (const Bit& b : night.bits) {
      SCOPED_TRACE(b.id);
      if (b.kind == 5) continue;
      ASSERT_LT(next, debris.size());
      const DrawItem& d = debris[next++];
      EXPECT_EQ(d.tag, kSurv | (0x30000000u + static_cast<std::uint32_t>(b.id)));
      if (b.kind == 3) continue;  // the droplet's own form (tested above)
      glm::mat4 plain = glm::mat4_cast(b.orientation);
      plain[3] = glm::vec4(b.position, 1.0f);
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
          EXPECT_EQ(std::bit_cast<std::uint32_t>(d.world[c][r]), std::bit_cast<std::uint32_t>(plain[c][r]))
              << "column " << c << " row " << r;
      EXPECT_EQ(d.mesh, b.kind == 0 ? casing.get() : b.kind == 1 ? shell.get() : night.armory.spark_mesh.get());
    }
    EXPECT_EQ(next, debris.size());
    for (const DrawItem& d : debris) {
      EXPECT_EQ(d.flags, cleared.flags);
      EXPECT_EQ(d.tint, cleared.tint);
      EXPECT_EQ(d.materialOverride, cleared.materialOverride);
      EXPECT_EQ(d.bones, cleared.bones);
      EXPECT_EQ(d.boneCount, cleared.boneCount);
      EXPECT_EQ(d.boneStamp, cleared.boneStamp);
      EXPECT_EQ(d.hiddenSubmeshes, cleared.hiddenSubmeshes);
      EXPECT_EQ(d.visibleGroups, cleared.visibleGroups);
      EXPECT_EQ(d.emissive, cleared.emissive);
      EXPECT_EQ(d.hideMask, cleared.hideMask);
      EXPECT_EQ(d.chase, cleared.chase);
      EXPECT_EQ(d.unread, cleared.unread);
      EXPECT_EQ(d.handy, cleared.handy);
      EXPECT_EQ(d.survival, cleared.survival);
      EXPECT_EQ(d.armExclusion, cleared.armExclusion);
      EXPECT_EQ(d.modelKey, cleared.modelKey);
      EXPECT_EQ(d.secondKey, cleared.secondKey);
      EXPECT_EQ(d.viewAttached, cleared.viewAttached);
      EXPECT_EQ(d.bodyAttached, cleared.bodyAttached);
    }
  }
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
  const std::vector<DrawItem> props = Group(Draws(), kProps);
  ASSERT_EQ(props.size(), 4u);
  EXPECT_EQ(props[0].mesh, can.get());
  EXPECT_EQ(props[0].tag, kSurv | (0x10000000u + 12u));
  const glm::mat4 m = glm::rotate(glm::translate(glm::mat4(1.0f), ammo.position), 3.0f * 2.39996f, glm::vec3(0, 1, 0));
  ExpectNear(props[0].world, glm::scale(m, glm::vec3(1.2f)), "ammunition can");
  EXPECT_EQ(props[1].mesh, body.get());
  EXPECT_EQ(props[2].mesh, slide.get());
  EXPECT_EQ(props[3].mesh, magazine.get());
  for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(props[1 + k].tag, kSurv | (0x10000000u + 16u + k));
  ExpectNear(glm::vec3(props[1].world[3]), gun.position + glm::vec3(0.0f, 0.03f, 0.0f), "the gun lies 3 cm up");
}

TEST_F(NightDrawsTest, TheGunTheFallenPlayerDroppedIsDrawnPartByPart) {
  auto body = Mesh("gun"), pump = Mesh("pump");
  night.armory.guns[2].body = body.get();
  night.armory.guns[2].moving = pump.get();
  night.droppedGun.active = true;
  night.droppedGun.slot = 2;
  night.droppedGun.position = {0.5f, 0.05f, 31.0f};
  const std::vector<DrawItem> dropped = Group(Draws(), kDroppedGun);
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].tag, kSurv | 0x90000000u);
  EXPECT_EQ(dropped[1].tag, kSurv | 0x90000001u);
  EXPECT_EQ(dropped[1].mesh, pump.get());
  night.droppedGun.slot = 0;  // the flashlight is never drawn as a dropped gun
  EXPECT_TRUE(Group(Draws(), kDroppedGun).empty());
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
  const std::vector<DrawItem> decals = Group(Draws(), kDecals);
  ASSERT_EQ(decals.size(), 2u);
  EXPECT_NEAR(glm::length(glm::vec3(decals[0].world[0])), 0.35f * 2.0f, 1e-5f);
  EXPECT_NEAR(glm::length(glm::vec3(decals[0].world[1])), 1.0f, 1e-5f);
  ExpectNear(glm::vec3(decals[1].world[2]), {0.1f, 0.0f, 0.0f}, "the hole's z along the wall's normal");
  EXPECT_EQ(decals[1].tag, kSurv | 0x40000002u);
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
  EXPECT_EQ(gun->tag, kSurv + 0x20000000u + 16u);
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

namespace hv::game {
namespace {

constexpr std::uint32_t kCity = 0x43495459u;  // the street shell's tags' upper half

// The step of the draw list an item belongs to, read from its tag and mesh.
enum Step : int {
  kStreetStep,
  kEnemyStep,
  kPhantomStep,
  kTaskStep,
  kPropStep,
  kDebrisStep,
  kDecalStep,
  kTracerStep,
  kChestStep,
  kPlayerStep,
  kDroppedGunStep,
  kFlareStep,
  kStepCount,
  kUnknownStep = kStepCount,
};

// A night that holds a thing of every group the draw list draws, its ids
// taken from the night's one counter in the order a night makes them.
class FullNightDrawsTest : public NightDrawsTest {
 protected:
  FullNightDrawsTest() {
    night.armory.flare = flare.get();
    night.armory.flare_tip_mesh = Mesh("flare tip");
    night.armory.medkit = medkit.get();
    night.armory.guns[1].body = gunBody.get();
    night.armory.guns[1].moving = gunSlide.get();
    night.armory.guns[1].magazine = gunMagazine.get();
    night.armory.casing = casing.get();
    night.armory.blood_meshes[0] = Mesh("blood");
    night.armory.bullet_hole_mesh = Mesh("hole");
    for (std::unique_ptr<GpuMesh>* mesh : {&night.armory.lantern_mesh[0], &night.armory.lantern_mesh[1]})
      *mesh = Mesh("lantern");
    night.armory.props_built = 1;
    // The first-person arms, posed by a stand-in for the animator.
    night.armsMade = true;
    night.rightArmModel = rightArm.get();
    night.leftArmModel = leftArm.get();
    night.armPoser = [](anim::PlayerAnimator&, const SurvivalNight::ArmPoseCall&, std::vector<glm::mat4>& out) {
      out.assign(3, glm::mat4(1.0f));
      return true;
    };
    night.weapon = 1;
    night.poseArmsSeam = [](const Camera&, glm::mat4& out) {
      out = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 1.4f, 29.5f));
    };
  }

  std::uint32_t NextId() { return static_cast<std::uint32_t>(night.nextId++); }

  // `enemies` enemies of every kind with three wounds each, a phantom of the
  // first two, a lantern task, `pieces` casings, `decals` blood pools and
  // bullet holes, a medkit and a gun lying about, `flares` thrown flares, a
  // tracer and the gun a fallen player dropped.
  void Fill(std::int32_t firstId, std::size_t enemies, std::size_t pieces, std::size_t decals, std::size_t flares) {
    night.nextId = firstId;
    night.enemies.clear();
    night.enemies.reserve(enemies);
    for (std::size_t i = 0; i < enemies; ++i) {
      Enemy& e = Add(static_cast<std::uint8_t>(i % 6), {-6.0f + 0.4f * static_cast<float>(i), 0.0f, 40.0f});
      e.id = NextId() + 21760u;
      for (int w = 0; w < 3; ++w) {
        SurvivalNight::Wound wound;
        wound.bone = w;
        wound.spread = {0.0f, 0.0f, 1.0f, 0.1f};
        wound.serial = static_cast<std::uint8_t>(w);
        e.wounds.push_back(wound);
      }
    }
    for (std::size_t i = 0; i < 2 && i < night.enemies.size(); ++i) {
      SurvivalPhantom p;
      p.id = NextId();
      p.enemyId = static_cast<std::int32_t>(night.enemies[i].id);
      p.position = {-4.0f + 2.0f * static_cast<float>(i), 0.0f, 70.0f};
      p.lifetime = 5.0f;
      night.fearState.Phantoms().push_back(p);
    }
    SurvivalTask& task = night.tasks.task;
    task = SurvivalTask{};
    task.kind = TaskKind::Lamps;
    task.things = {{1.0f, 0.0f, 50.0f}, {2.0f, 0.0f, 52.0f}};
    task.taken.assign(task.things.size(), false);
    task.facing = {0.0f, 0.0f, 1.0f};
    night.pickups.clear();
    for (std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{2}}) {
      Pickup p;
      p.id = NextId();
      p.kind = kind;
      p.weapon = 1;
      p.position = {static_cast<float>(kind), 0.0f, 34.0f};
      night.pickups.push_back(p);
    }
    // Debris and decals come mixed, as shots and blows make them.
    night.bits.clear();
    night.marks.clear();
    for (std::size_t i = 0; i < std::max(pieces, decals); ++i) {
      if (i < decals) {
        Mark m;
        m.kind = i % 2 == 0 ? 0 : 1;
        m.id = static_cast<std::int32_t>(NextId());
        m.size = 0.2f;
        m.normal = {0.0f, 1.0f, 0.0f};
        m.position = {0.02f * static_cast<float>(i), 0.01f, 32.0f};
        night.marks.push_back(m);
      }
      if (i < pieces) {
        Bit b;
        b.kind = 0;
        b.id = static_cast<std::int32_t>(NextId());
        b.position = {0.01f * static_cast<float>(i), 0.02f, 33.0f};
        night.bits.push_back(b);
      }
    }
    night.tracers = {{{0.0f, 1.0f, 30.0f}, {0.0f, 1.0f, 60.0f}, 0.0f}};
    night.droppedGun.active = true;
    night.droppedGun.slot = 1;
    night.droppedGun.position = {0.5f, 0.05f, 31.0f};
    night.litFlares.Clear();
    for (std::size_t i = 0; i < flares; ++i) {
      Flare f;
      f.id = static_cast<std::int32_t>(NextId());
      f.position = {-1.0f + 0.3f * static_cast<float>(i), 0.015f, 36.0f};
      f.age = static_cast<float>(i);
      night.litFlares.Place(f);
    }
  }

  Step StepOf(const DrawItem& d) const {
    if ((d.tag >> 32) == kCity) return kStreetStep;
    if (d.tag == 0) {
      if (d.mesh == night.armory.tracer_mesh.get()) return kTracerStep;
      if (d.mesh == night.armory.flashlight.mesh || d.mesh == night.armory.lens_glow_mesh.get()) return kChestStep;
      return kUnknownStep;
    }
    if ((d.tag >> 32) != (kSurv >> 32)) return kUnknownStep;
    switch ((d.tag >> 28) & 0xFu) {
      case kEnemies:
      case kWounds: return kEnemyStep;
      case kPhantoms: return kPhantomStep;
      case kTask: return kTaskStep;
      case kProps: return kPropStep;
      case kDebris: return kDebrisStep;
      case kDecals: return kDecalStep;
      case kHeld:
      case kHands:
      case kArms: return kPlayerStep;
      case kDroppedGun: return kDroppedGunStep;
      case kFlares: return kFlareStep;
      default: return kUnknownStep;
    }
  }

  std::unique_ptr<GpuMesh> flare = Mesh("flare"), medkit = Mesh("medkit"), gunBody = Mesh("gun"),
                           gunSlide = Mesh("slide"), gunMagazine = Mesh("magazine"), casing = Mesh("casing"),
                           rightArm = Mesh("right arm"), leftArm = Mesh("left arm"), chest = Mesh("chest light");
};

// Street, enemies, phantoms, task things, props, debris, decals, tracers,
// chest flashlight, arms and held item, the dropped gun, thrown flares: each
// step's items together, the steps in that order.
TEST_F(FullNightDrawsTest, EveryGroupComesInTheDrawListsOrder) {
  night.armory.flashlight.mesh = chest.get();
  Fill(100, 6, 4, 4, 3);
  std::vector<DrawItem> all(1);
  night.AddNightDraws(all, camera);
  all.erase(all.begin());
  std::vector<int> seen(kStepCount + 1, 0);
  int last = -1;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const int step = StepOf(all[i]);
    ASSERT_NE(step, kUnknownStep) << "item " << i << " tag " << std::hex << all[i].tag;
    EXPECT_GE(step, last) << "item " << i << " tag " << std::hex << all[i].tag;
    last = std::max(last, step);
    ++seen[static_cast<std::size_t>(step)];
  }
  for (int step = kStreetStep; step < kStepCount; ++step) {
    // The street shell and the chest flashlight need the built street and
    // the posed player body, which this night does not have.
    if (step == kStreetStep || step == kChestStep) continue;
    EXPECT_GT(seen[static_cast<std::size_t>(step)], 0) << "step " << step;
  }
  EXPECT_EQ(seen[kEnemyStep], 6 * 4);
  EXPECT_EQ(seen[kPhantomStep], 2);
  EXPECT_EQ(seen[kFlareStep], 3 * 2);
}

// Right after the enemies come the phantoms, then the task things; a phantom
// whose enemy has no model adds nothing, and nothing comes without a task.
TEST_F(FullNightDrawsTest, PhantomsThenTaskThingsFollowTheEnemies) {
  Fill(100, 2, 1, 1, 0);
  struct Case {
    const char* what;
    bool dollModel, task;
    std::vector<int> wanted;  // the steps after the enemies' items, up to the props
  };
  const Case cases[] = {
      {"both", true, true, {kPhantomStep, kPhantomStep, kTaskStep, kTaskStep}},
      {"no doll model: no phantom of a doll", false, true, {kTaskStep, kTaskStep}},
      {"no task", true, false, {kPhantomStep, kPhantomStep}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.dollModel = c.dollModel ? &doll : nullptr;
    night.tasks.task.kind = c.task ? TaskKind::Lamps : TaskKind::None;
    const std::vector<DrawItem> all = Draws();
    std::vector<int> after;
    std::size_t i = 0;
    while (i < all.size() && StepOf(all[i]) <= kEnemyStep) ++i;
    for (; i < all.size() && StepOf(all[i]) < kPropStep; ++i) after.push_back(StepOf(all[i]));
    EXPECT_EQ(after, c.wanted);
    ASSERT_LT(i, all.size());
    EXPECT_EQ(StepOf(all[i]), kPropStep);
  }
  // The phantoms copy the first two enemies' kinds (a doll and a crawler).
  ASSERT_EQ(night.enemies[0].kind, 0);
  ASSERT_EQ(night.enemies[1].kind, 1);
}

// Thrown flares: one item per flare in throw order at translation(position)
// times rotation(orientation), its tip with it while it burns (age below its
// life less a second); a missing flare model ends the step, a missing tip
// model drops the tips alone.
TEST_F(NightDrawsTest, ThrownFlaresLieWhereTheyAreWithTheirTipsWhileTheyBurn) {
  const auto flareMesh = Mesh("flare");
  night.armory.flare = flareMesh.get();
  night.armory.flare_tip_mesh = Mesh("flare tip");
  const GpuMesh* tip = night.armory.flare_tip_mesh.get();
  struct Thrown {
    std::int32_t id;
    float age, life;
  };
  struct Want {
    std::uint32_t lower;  // the tag's lower half; odd for a tip
    std::size_t flare;    // the flare of the list it draws
  };
  struct Case {
    const char* what;
    std::vector<Thrown> flares;
    bool model, tipModel;
    std::vector<Want> want;
  };
  const Case cases[] = {
      {"just thrown", {{40, 0.0f, 24.0f}}, true, true, {{0x60000050u, 0}, {0x60000051u, 0}}},
      {"burning a moment before its last second", {{40, 22.99f, 24.0f}}, true, true,
       {{0x60000050u, 0}, {0x60000051u, 0}}},
      {"in its last second", {{40, 23.0f, 24.0f}}, true, true, {{0x60000050u, 0}}},
      {"a short life", {{40, 1.5f, 2.0f}}, true, true, {{0x60000050u, 0}}},
      {"in throw order", {{9, 3.0f, 24.0f}, {7, 23.5f, 24.0f}, {8, 0.5f, 24.0f}}, true, true,
       {{0x60000012u, 0}, {0x60000013u, 0}, {0x6000000Eu, 1}, {0x60000010u, 2},
        {0x60000011u, 2}}},
      {"no tip model: the flares alone", {{9, 3.0f, 24.0f}, {8, 0.5f, 24.0f}}, true, false,
       {{0x60000012u, 0}, {0x60000010u, 1}}},
      {"no flare model: nothing", {{9, 3.0f, 24.0f}}, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.armory.flare = c.model ? flareMesh.get() : nullptr;
    if (!c.tipModel) night.armory.flare_tip_mesh.reset();
    else if (night.armory.flare_tip_mesh == nullptr) night.armory.flare_tip_mesh = Mesh("flare tip");
    tip = night.armory.flare_tip_mesh.get();
    night.litFlares.Clear();
    for (std::size_t i = 0; i < c.flares.size(); ++i) {
      Flare f;
      f.id = c.flares[i].id;
      f.age = c.flares[i].age;
      f.life = c.flares[i].life;
      f.position = {0.5f * static_cast<float>(i), 0.015f, 35.0f};
      f.orientation = glm::angleAxis(0.4f + static_cast<float>(i), glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
      night.litFlares.Place(f);
    }
    const std::vector<DrawItem> got = Group(Draws(), kFlares);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      const Want& w = c.want[i];
      const Flare& f = night.litFlares[w.flare];
      EXPECT_EQ(got[i].tag, kSurv | w.lower);
      EXPECT_EQ(got[i].mesh, (w.lower & 1u) != 0 ? tip : flareMesh.get());
      ExpectNear(got[i].world, glm::translate(glm::mat4(1.0f), f.position) * glm::mat4_cast(f.orientation), "placed");
      EXPECT_EQ(got[i].tint, glm::vec4(1.0f));
      EXPECT_EQ(got[i].materialOverride, -1);
      EXPECT_EQ(got[i].hideMask, 0);
      EXPECT_EQ(got[i].flags, 0u);
    }
  }
}

// The mothers' and Nerith's bodies take the night's material for them; the
// other kinds, and every wound, keep the mesh's own (-1).
TEST_F(NightDrawsTest, KindsThreeAndFourTakeTheGhostBodysMaterialAndTheirWoundsDoNot) {
  SurvivalNight::Wound w;
  w.bone = 1;
  w.spread = {0.0f, 0.0f, 1.0f, 0.2f};
  for (std::uint8_t kind = 0; kind < 6; ++kind) Add(kind, {static_cast<float>(kind), 0.0f, 36.0f}).wounds = {w};
  for (const std::int32_t material : {23, -1}) {
    SCOPED_TRACE(material);
    night.ghostBodyMaterial = material;
    const std::vector<DrawItem> all = Draws();
    for (const Enemy& e : night.enemies) {
      SCOPED_TRACE(static_cast<int>(e.kind));
      const std::vector<DrawItem> body = Tagged(all, e.id);
      ASSERT_EQ(body.size(), 1u);
      EXPECT_EQ(body[0].mesh, e.kind == 3 || e.kind == 4 ? ghost.mesh.get() : doll.mesh.get());
      EXPECT_EQ(body[0].materialOverride, e.kind == 3 || e.kind == 4 ? material : -1);
    }
    const std::vector<DrawItem> wounds = Group(all, kWounds);
    EXPECT_EQ(wounds.size(), 6u);
    for (const DrawItem& d : wounds) EXPECT_EQ(d.materialOverride, -1);
  }
}

// Over a night whose id counter starts just below 0x10000, and one where
// the enemies' ids are past 0x10000 + 21760: every item but the street's and
// the untagged carries "SURV" in its upper half, no two items of a frame
// share a tag, and a thing that stays keeps its tag in the next frame while
// others come and go.
TEST_F(FullNightDrawsTest, TagsNeverCollideAndStayWithTheirThings) {
  for (const std::int32_t first : {0xFFF0, 21760 + 0x10000}) {
    SCOPED_TRACE(first);
    Fill(first, 12, 40, 48, 6);
    const std::vector<DrawItem> before = Draws();
    std::map<std::uint64_t, const DrawItem*> tags;
    for (const DrawItem& d : before) {
      if (d.tag == 0 || (d.tag >> 32) == kCity) continue;
      EXPECT_EQ(d.tag >> 32, 0x53555256u) << std::hex << d.tag;
      EXPECT_TRUE(tags.emplace(d.tag, &d).second) << "two items with the tag " << std::hex << d.tag;
    }
    EXPECT_GT(Group(before, kArms).size(), 0u) << "the arms are drawn";
    EXPECT_GT(Group(before, kHeld).size(), 0u) << "the held gun is drawn";

    // The next frame: the first piece, decal and flare are gone, new ones
    // came, the rest stayed where they were.
    night.bits.erase(night.bits.begin());
    night.marks.erase(night.marks.begin());
    night.litFlares.Clear();
    Bit b = night.bits.back();
    b.id = static_cast<std::int32_t>(NextId());
    b.position.y += 0.5f;
    night.bits.push_back(b);
    Mark m = night.marks.back();
    m.id = static_cast<std::int32_t>(NextId());
    m.position.y += 0.5f;
    night.marks.push_back(m);
    const std::vector<DrawItem> after = Draws();
    std::set<std::uint64_t> afterTags;
    std::size_t kept = 0;
    for (const DrawItem& d : after) {
      if (d.tag == 0 || (d.tag >> 32) == kCity) continue;
      EXPECT_TRUE(afterTags.insert(d.tag).second) << "two items with the tag " << std::hex << d.tag;
      const auto was = tags.find(d.tag);
      if (was == tags.end()) continue;
      ++kept;
      // The same tag is the same thing: its mesh, and where it lies (the
      // arms and the held item are posed anew each frame).
      EXPECT_EQ(was->second->mesh, d.mesh) << std::hex << d.tag;
      if (((d.tag >> 28) & 0xFu) != kArms) ExpectNear(was->second->world, d.world, "where it lies");
    }
    // Everything but the gone piece, decal and the flares is still there.
    EXPECT_EQ(kept, tags.size() - 2 - Group(before, kFlares).size());
  }
}

}  // namespace
}  // namespace hv::game
