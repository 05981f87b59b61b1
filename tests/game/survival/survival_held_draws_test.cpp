// The held item's draws and the hands' items: each weapon's parts at their
// animated places and tags, the magazine's drop limit, the revolver's
// rounds, the muzzle flash's size, the animated skin, the reload item
// blended between two frames, and the pipe, reload item and flare with their
// view flags in both views. CPU only: meshes are bare records.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/session/game.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/skin_apply.h"
#include "game/survival/armory/skin_bake.h"
#include "game/survival/armory/skin_glow.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/gpu/fake_model_gpu.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// The low half is zero, so a group and a part number add up below the upper 32 bits without a
// carry into them. The revolver's rounds, for example, end in 0x20000000 + 3 * 16 + 3 =
// 0x20000033.
constexpr std::uint64_t kSurv = 0x5355525600000000ull;
// The lower halves' groups: the held item, the hands' items.
constexpr std::uint32_t kHeld = 0x20000000u, kHand = 0x80000000u;

// The tolerance is absolute and applies to each component by itself. A failure doesn't stop the
// test, so one run reports every component that is off.
void ExpectNear(const glm::vec3& got, const glm::vec3& want, const std::string& what, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// glm matrices are indexed by column first, so the failure text reads [column][row], and column 3
// is the translation.
void ExpectNear(const glm::mat4& got, const glm::mat4& want, const std::string& what, float tolerance = 1e-5f) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], tolerance) << what << " [" << c << "][" << r << "]";
}

glm::mat4 Rot(float angle, const glm::vec3& axis) { return glm::rotate(glm::mat4(1.0f), angle, axis); }
glm::mat4 At(const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), p); }

// `m` with its translation moved by a along each of its own axes.
glm::mat4 Along(glm::mat4 m, const glm::vec3& a) {
  // This gives the same result as m * translate(a), so a scaled or turned `m` moves by its own
  // axes and not by the world's. With a = (0, 0, -0.012) the part slides back along the matrix's
  // own z by 0.012 of that axis.
  m[3] += a.x * m[0] + a.y * m[1] + a.z * m[2];
  return m;
}

// A posed body with two hand bones of the test's choosing.
class TwoHands final : public SurvivalNight::PosedBody {
 public:
  // `out` is written only when the bone is found. The `right` and `left` switches let a test take
  // a hand away, which makes the lookup fail just as an unknown name does.
  bool BoneMatrix(std::string_view name, glm::mat4& out) const override {
    if (name == "SKL_023_RHAND" && right) {
      out = rightHand;
      return true;
    }
    if (name == "SKL_013_LHAND" && left) {
      out = leftHand;
      return true;
    }
    return false;
  }
  // The first-person arms answer with the same two bones as the body, so one pair of hand matrices
  // serves both lookups.
  bool ArmBoneMatrix(std::string_view name, glm::mat4& out) const override { return BoneMatrix(name, out); }
  // A zero vector means no push away from the body, so expected places need no correction for it.
  glm::vec3 Clearance(const glm::vec3& /*point*/, float /*margin*/) const override { return glm::vec3(0.0f); }

  bool right = true, left = true;
  glm::mat4 rightHand = At({-0.2f, 1.1f, 0.3f}) * Rot(0.8f, {0.3f, 1.0f, -0.2f});
  glm::mat4 leftHand = At({0.25f, 1.05f, 0.28f}) * Rot(-0.6f, {0.1f, 0.4f, 1.0f});
};

// Fixture with a full rig in weapon slots 1 to 5 and fixed poses in place of the animated body and
// arms. The meshes hold no geometry; tests compare their addresses. Slot 0 has no model, so a test
// that holds the flashlight must give it a body first.
class HeldDrawsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // All five slots share the same four meshes, so a mesh address tells which kind of part was
    // drawn and only the tag tells which weapon. The pivots and axes lie off the origin, so a
    // rotation that forgot to move there and back would put the part in the wrong place.
    for (std::size_t slot = 1; slot <= 5; ++slot) {
      GunRig& gun = night.armory.guns[slot];
      gun.body = &meshes[0];
      gun.moving = &meshes[1];
      gun.hammer = &meshes[2];
      gun.magazine = &meshes[3];
      gun.slide_travel = 0.03f;
      gun.pump_travel = 0.09f;
      gun.magazine_drop = glm::normalize(glm::vec3(0.1f, -1.0f, 0.2f));
      gun.hammer_pivot = {0.0f, 0.04f, -0.05f};
      gun.lever_pivot = {0.0f, -0.02f, 0.01f};
      gun.cylinder_axis = {0.0f, 0.03f, 0.02f};
      gun.cylinder_swing = {0.025f, -0.01f, 0.0f};
      gun.hinge = {0.0f, 0.01f, 0.05f};
      gun.muzzle = {0.0f, 0.045f, 0.17f};
    }
    night.armory.cylinder_rounds_mesh = std::make_unique<GpuMesh>();
    night.armory.muzzle_flash_mesh = std::make_unique<GpuMesh>();
    night.armory.flare_tip_mesh = std::make_unique<GpuMesh>();
    night.armory.pipe = &meshes[4];
    night.armory.flare = &meshes[5];
    night.posedBodySeam = &body;
    // The lambda reads weaponInWorld when it is called, so a test can compare a seated item with
    // that same member.
    night.poseArmsSeam = [this](const Camera&, glm::mat4& out) { out = weaponInWorld; };
    // The player and the camera share one spot and one yaw, with the camera 1.6 above the feet.
    // Body-space bones are turned by this yaw, so an expected place has to go through
    // BodyMatrix().
    owner.player->Warp(glm::vec3(1.0f, 0.0f, 3.0f), 0.4f);
    camera.position = glm::vec3(1.0f, 1.6f, 3.0f);
    camera.yaw = 0.4f;
  }
  // The rigs point into `meshes`, which is declared after `night` and so is destroyed before it.
  // Clearing the armory here keeps the night from holding pointers to dead meshes during its own
  // destruction.
  void TearDown() override { night.armory = ArmoryModels{}; }

  // The list starts empty on each call, so its size counts the items of that call alone. The
  // default view 2 is the first-person one.
  std::vector<DrawItem> Held(std::uint8_t view = 2) {
    std::vector<DrawItem> out;
    night.AddHeldItemDraws(out, grip, view);
    return out;
  }
  std::vector<DrawItem> Hands(bool firstPerson) {
    std::vector<DrawItem> out;
    night.AddHandDraws(out, camera, firstPerson);
    return out;
  }
  glm::mat4 BodyMatrix() const {
    glm::mat4 m(1.0f);
    PlayerBodyMatrix(*owner.player, m);
    return m;
  }
  // The revolver's reload with one key of the given seat and spent values.
  void RevolverReload(float progress, float seat, float spent) {
    night.weapon = 3;
    night.armory.guns[3].eject = 0.4f;
    ReloadKey key;
    key.seat = seat;
    key.spent = spent;
    night.armory.guns[3].reload_keys = {key};
    night.reloadTimer = 1.0f;
    night.reloadPoseWeight = 1.0f;
    night.reloadPoseTime = progress;
  }

  // The order of these members matters: the game is built on the vfs and the night on the game, so
  // each must be declared before the one that uses it.
  Vfs vfs;
  Game owner{vfs, nullptr};
  SurvivalNight night{owner};
  std::array<GpuMesh, 8> meshes;
  TwoHands body;
  Camera camera;
  glm::mat4 grip = At({0.4f, 1.3f, 2.2f}) * Rot(0.7f, {0.2f, 1.0f, 0.3f});
  glm::mat4 weaponInWorld = At({0.5f, 1.2f, 2.0f}) * Rot(-0.4f, {0.0f, 1.0f, 0.2f});
};

// ---- the weapon and its parts

TEST_F(HeldDrawsTest, EachWeaponsPartsSitWhereItsAnimationPutsThem) {
  // Every animation value is set at once and most differ from each other. A weapon that read
  // another weapon's value would then land in the wrong place instead of passing by chance.
  night.actionStroke = 0.4f;
  night.hammer = 0.6f;
  night.cylinder = 0.9f;
  night.cylinderOpen = 0.7f;
  night.magazineOut = 0.3f;
  night.leverStroke = 0.5f;
  night.leverCycle = 0.25f;
  night.breakOpen = 0.5f;
  const GunRig& g = night.armory.guns[1];
  const glm::vec3 x(1, 0, 0), z(0, 0, 1);
  // Moves the pivot to the origin, turns about x and moves back, so the point `p` itself stays
  // where it is whatever the angle.
  const auto pivot = [](const glm::vec3& p, float a) { return At(p) * Rot(a, {1, 0, 0}) * At(-p); };
  // The cylinder's centre is its axis plus 0.7 of the swing: (0, 0.03, 0.02) + 0.7 * (0.025,
  // -0.01, 0) = (0.0175, 0.023, 0.02). The spin of 0.9 is applied about z at that moved centre.
  const glm::mat4 cylinderFrame = grip * At(g.cylinder_axis + 0.7f * g.cylinder_swing) * Rot(0.9f, z);
  struct Part {
    std::uint32_t number;
    const GpuMesh* mesh;
    glm::mat4 world;
  };
  struct Case {
    const char* name;
    std::uint8_t weapon;
    std::vector<Part> parts;
  };
  // Expected numbers: the slide goes back 0.03 * 0.4 = 0.012 and the magazine has dropped 0.16 *
  // 0.3 = 0.048. The handgun's hammer turns by -0.25 * 0.4 = -0.1 radians from the action stroke,
  // not from `hammer`, while the revolver's uses `hammer` for -0.75 * 0.6 = -0.45. The double's
  // barrels open by 0.6 * 0.5 = 0.3.
  const Case cases[] = {
      {"the flashlight has only its body", 0, {{0, &meshes[0], grip}}},
      {"the handgun's slide, magazine and hammer",
       1,
       {{0, &meshes[0], grip},
        {1, &meshes[1], Along(grip, {0.0f, 0.0f, -0.03f * 0.4f})},
        {2, &meshes[3], Along(grip, 0.16f * 0.3f * g.magazine_drop)},
        {3, &meshes[2], grip * pivot(g.hammer_pivot, -0.25f * 0.4f)}}},
      {"the shotgun's fore-end", 2, {{0, &meshes[0], grip}, {1, &meshes[1], Along(grip, {0.0f, 0.0f, -0.09f * 0.4f})}}},
      {"the revolver's cylinder and hammer",
       3,
       {{0, &meshes[0], grip},
        {1, &meshes[1], cylinderFrame * At(-g.cylinder_axis)},
        {2, &meshes[2], grip * pivot(g.hammer_pivot, -0.75f * 0.6f)}}},
      {"the lever gun's lever and hammer",
       4,
       {{0, &meshes[0], grip},
        {1, &meshes[1], grip * pivot(g.lever_pivot, -0.9f * 0.5f)},
        {2, &meshes[2], grip * pivot(g.hammer_pivot, -0.5f * 0.75f)}}},
      {"the double's barrels broken open",
       5,
       {{0, &meshes[0], grip}, {1, &meshes[1], grip * At(g.hinge) * Rot(0.6f * 0.5f, x) * At(-g.hinge)}}},
  };
  // SetUp skips slot 0, so without this the flashlight case would have no body to draw.
  night.armory.guns[0].body = &meshes[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.weapon = c.weapon;
    const std::vector<DrawItem> out = Held();
    // Fatal on purpose: the loop below indexes c.parts by the position in `out`, so a longer list
    // would read past its end.
    ASSERT_EQ(out.size(), c.parts.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      SCOPED_TRACE(i);
      // Each weapon owns a block of 16 tags and the part number is the offset in it. The lever
      // gun's hammer gets 4 * 16 + 2 = 0x42.
      EXPECT_EQ(out[i].tag, kSurv + kHeld + c.weapon * 16u + c.parts[i].number);
      EXPECT_EQ(out[i].mesh, c.parts[i].mesh);
      ExpectNear(out[i].world, c.parts[i].world, "the part");
    }
  }
}

TEST_F(HeldDrawsTest, TheViewValueGivesTheHideMaskAndTheFirstPersonBytes) {
  // The shotgun yields two items, its body and its fore-end, so the view bytes are checked on a
  // moving part as well as on the body.
  night.weapon = 2;
  for (const int v : {0, 1, 2}) {
    SCOPED_TRACE(v);
    const auto view = static_cast<std::uint8_t>(v);
    const std::vector<DrawItem> out = Held(view);
    ASSERT_EQ(out.size(), 2u);
    const bool firstPerson = view == 2;
    for (const DrawItem& d : out) {
      EXPECT_EQ(d.flags, 63u);
      // The view value passes into the mask unchanged, while the three bytes below depend only on
      // whether it is 2. Views 0 and 1 therefore differ in the mask alone.
      EXPECT_EQ(d.hideMask, view);
      EXPECT_EQ(d.handy, firstPerson ? 1 : 0);
      EXPECT_EQ(d.unread, firstPerson ? 1 : 0);
      EXPECT_EQ(d.survival, firstPerson ? 0 : 1);
      EXPECT_EQ(d.tint, glm::vec4(1.0f));
      EXPECT_EQ(d.materialOverride, -1);
      EXPECT_EQ(d.bones, nullptr);
    }
  }
}

// Part numbers belong to the part and not to its position in the list. With the slide and the
// magazine gone the hammer is the second item and still has number 3.
TEST_F(HeldDrawsTest, MissingModelsLeaveTheirItemsOut) {
  night.weapon = 1;
  night.armory.guns[1].moving = nullptr;
  night.armory.guns[1].magazine = nullptr;
  std::vector<DrawItem> out = Held();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].tag, kSurv + kHeld + 0x10u);
  EXPECT_EQ(out[1].tag, kSurv + kHeld + 0x13u) << "the hammer keeps its own tag";
  // An empty rig with the flash timer running and no flash mesh must add nothing at all, so
  // neither the null body nor the null flash gets an item.
  night.armory.guns[1] = GunRig{};
  night.muzzleFlashTime = 0.05f;
  night.armory.muzzle_flash_mesh.reset();
  EXPECT_TRUE(Held().empty());
}

TEST_F(HeldDrawsTest, TheMagazineIsGoneOnceItHasAllButFallen) {
  night.weapon = 1;
  const glm::vec3 drop = night.armory.guns[1].magazine_drop;
  struct Case {
    float progress;
    bool drawn;
  };
  // The limit lies between 0.998 and 0.999. Just before it the magazine is still drawn, 0.16 *
  // 0.998, or about 0.16, along its drop direction.
  for (const Case& c : {Case{0.0f, true}, Case{0.5f, true}, Case{0.998f, true}, Case{0.999f, false}, Case{1.0f, false}}) {
    SCOPED_TRACE(c.progress);
    night.magazineOut = c.progress;
    const std::vector<DrawItem> out = Held();
    const DrawItem* magazine = nullptr;
    // Looked up by tag, because the hammer takes the magazine's position in the list when the
    // magazine is left out.
    for (const DrawItem& d : out)
      if (d.tag == kSurv + kHeld + 0x12u) magazine = &d;
    ASSERT_EQ(magazine != nullptr, c.drawn);
    if (magazine != nullptr) ExpectNear(magazine->world, Along(grip, 0.16f * c.progress * drop), "dropping");
  }
  night.magazineOut = 0.0f;
  const std::vector<DrawItem> seated = Held();
  ASSERT_EQ(seated.size(), 4u);
  // Compared exactly: with no drop the offset is zero and the grip matrix must come through
  // unchanged.
  EXPECT_EQ(seated[2].world, grip) << "a seated magazine sits at the grip";
}

TEST_F(HeldDrawsTest, TheRevolversRoundsShowBeforeTheEmptiesFallAndOnceTheNewAreIn) {
  struct Case {
    const char* name;
    bool reloading;
    float progress, seat, spent;
    bool shown;
  };
  // The cases pin three ways to show the rounds during a reload: progress below the eject time of
  // 0.4, a seat of at least 0.99, or a spent value above 0.5. The pairs 0.39/0.4, 0.98/0.99 and
  // 0.5/0.51 sit on either side of each limit. The first case would pass all three tests and is
  // hidden only because no reload runs.
  const Case cases[] = {
      {"no reload", false, 0.1f, 1.0f, 1.0f, false},
      {"early in the reload", true, 0.39f, 0.0f, 0.0f, true},
      {"the empties out", true, 0.4f, 0.0f, 0.0f, false},
      {"the loader all but seated", true, 0.7f, 0.98f, 0.0f, false},
      {"the loader seated", true, 0.7f, 0.99f, 0.0f, true},
      {"the loader half given", true, 0.8f, 0.0f, 0.5f, false},
      {"the loader given", true, 0.8f, 0.0f, 0.51f, true},
  };
  night.cylinder = 0.5f;
  night.cylinderOpen = 1.0f;
  const GunRig& g = night.armory.guns[3];
  // Fully open, the centre is (0.025, 0.02, 0.02). Unlike the cylinder's own matrix this one has
  // no At(-axis) at the end, so the rounds' mesh is placed with its origin on the cylinder's axis.
  const glm::mat4 rounds = grip * At(g.cylinder_axis + g.cylinder_swing) * Rot(0.5f, {0, 0, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RevolverReload(c.progress, c.seat, c.spent);
    // Must come after RevolverReload, which sets the timer to 1.
    if (!c.reloading) night.reloadTimer = 0.0f;
    const std::vector<DrawItem> out = Held();
    ASSERT_EQ(out.size(), c.shown ? 4u : 3u);
    if (!c.shown) continue;
    EXPECT_EQ(out[3].mesh, night.armory.cylinder_rounds_mesh.get());
    EXPECT_EQ(out[3].tag, kSurv + kHeld + 0x33u);
    ExpectNear(out[3].world, rounds, "in the swung-out cylinder");
  }
  // Without keys there is no reload state to show them by.
  RevolverReload(0.1f, 1.0f, 1.0f);
  // The key is removed after the helper has put it in. With it, progress 0.1 would lie before the
  // eject time and the rounds would be drawn.
  night.armory.guns[3].reload_keys.clear();
  EXPECT_EQ(Held().size(), 3u);
}

// ---- the muzzle flash

TEST_F(HeldDrawsTest, TheMuzzleFlashGrowsWithItsTimerAndSize) {
  struct Case {
    const char* name;
    std::uint8_t weapon;
    float timer, size, width, depth;
  };
  // From a timer of 0.05 down to almost 0 the flash shrinks to 0.6 of its fresh size: the pistol's
  // width goes from 0.8 to 0.48 and its depth from 0.96 to 0.576. Half way, at 0.025, the factor
  // is 0.8, as in the revolver's case.
  const Case cases[] = {
      {"the pistol's fresh flash", 1, 0.05f, 1.0f, 0.8f, 0.96f},
      {"the pistol's flash at its end", 1, 1e-6f, 1.0f, 0.48f, 0.576f},
      {"a large shotgun flash", 2, 0.05f, 1.2f, 1.5f, 1.92f},
      {"the revolver's half-way flash", 3, 0.025f, 1.0f, 1.0f, 1.2f},
  };
  night.muzzleTurn = 0.6f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.weapon = c.weapon;
    night.muzzleFlashTime = c.timer;
    night.muzzleScale = c.size;
    const std::vector<DrawItem> out = Held();
    ASSERT_FALSE(out.empty());
    // The flash comes after all the weapon's parts, so it is the last item whatever the part
    // count.
    const DrawItem& flash = out.back();
    EXPECT_EQ(flash.mesh, night.armory.muzzle_flash_mesh.get());
    EXPECT_EQ(flash.tag, kSurv + kHeld + c.weapon * 16u + 4u);
    ExpectNear(glm::vec3(flash.world[3]), glm::vec3(grip * glm::vec4(night.armory.guns[c.weapon].muzzle, 1.0f)),
               "at the muzzle");
    // The roll about the barrel's z turns the x and y axes but not the muzzle point. The columns
    // of this matrix have unit length, so width and depth can be checked as plain factors on them.
    const glm::mat4 turned = grip * Rot(0.6f, {0, 0, 1});
    ExpectNear(glm::vec3(flash.world[0]), c.width * glm::vec3(turned[0]), "x", 1e-4f);
    ExpectNear(glm::vec3(flash.world[1]), c.width * glm::vec3(turned[1]), "y", 1e-4f);
    ExpectNear(glm::vec3(flash.world[2]), c.depth * glm::vec3(turned[2]), "z", 1e-4f);
  }
  night.weapon = 1;
  night.muzzleFlashTime = 0.0f;
  EXPECT_EQ(Held().size(), 4u) << "no flash once its timer ran out";
  night.weapon = 0;
  night.muzzleFlashTime = 0.05f;
  // The body is given so that the one item counted is the flashlight itself; the running timer
  // must not add a second.
  night.armory.guns[0].body = &meshes[0];
  EXPECT_EQ(Held().size(), 1u) << "the flashlight has no flash";
}

// ---- the animated skin

TEST(HeldDrawsSkinTest, AnAnimatedSkinTakesTheNightsClockEachFrame) {
  test::FakeModelGpu gpu;
  ASSERT_TRUE(gpu.texturesStarted);
  TextureManager& textures = gpu.textures;
  SceneRenderer& scene = gpu.scene;
  Vfs vfs;
  ModelCache cache(vfs, scene, textures);
  // Done at both ends of the test, so no bake made with another test's textures is used here and
  // none made here stays behind.
  survival_armory::ResetBakeCacheForTesting();
  Game owner{vfs, nullptr};
  SurvivalNight night{owner};
  night.models = &cache;

  MaterialRecord plain;
  plain.color = glm::vec4(0.5f, 0.5f, 0.5f, 1.0f);
  // The slot ties a material in the texture manager to the record it starts from. The test watches
  // that one material to see whether drawing repaints it.
  SkinSlot slot;
  slot.material = textures.AddMaterial(plain);
  slot.base = plain;
  GpuMesh body;
  night.armory.guns[2].body = &body;
  night.armory.guns[2].skin_slots = {slot};
  night.weapon = 2;
  constexpr int kAnimated = 57;
  constexpr int kPlain = 12;
  // These two checks guard the chosen ids: if the catalogue changed their rarity, the test would
  // stop here and not fail later for an unclear reason.
  ASSERT_EQ(survival_armory::SkinById(kAnimated).rarity, survival_armory::SkinRarity::Mythic);
  ASSERT_NE(survival_armory::SkinById(kPlain).rarity, survival_armory::SkinRarity::Mythic);
  // One bit per skin id. The shift needs a 64-bit one, since id 57 is beyond a 32-bit value.
  night.game.survivalProfile.skins = 1 | (1ull << kAnimated) | (1ull << kPlain);
  // Indexed by weapon slot, so the third entry is the held shotgun's skin.
  night.game.survivalProfile.wskins = {0, 0, kAnimated, 0, 0, 0};
  const auto colour = [&] { return glm::vec3(textures.Materials()[slot.material].color); };
  std::vector<DrawItem> out;

  // Before the looks go on nothing is repainted.
  night.clock = 1.0f;
  night.AddHeldItemDraws(out, glm::mat4(1.0f), 2);
  // Compared exactly, as an untouched material still has the very grey it was added with.
  EXPECT_EQ(colour(), glm::vec3(0.5f));

  night.looksApplied = true;
  // Two clock values show that the colour follows the clock and isn't set just once. The check
  // after the loop makes sure the two glows differ, since otherwise a frozen colour would pass.
  for (float clock : {1.0f, 2.7f}) {
    SCOPED_TRACE(clock);
    night.clock = clock;
    night.AddHeldItemDraws(out, glm::mat4(1.0f), 2);
    ExpectNear(colour(), survival_armory::SkinGlowAt(kAnimated, clock), "the glow of the clock");
  }
  EXPECT_NE(survival_armory::SkinGlowAt(kAnimated, 1.0f), survival_armory::SkinGlowAt(kAnimated, 2.7f));

  // A skin that does not move is left as it was put on.
  textures.SetMaterial(slot.material, plain);
  night.game.survivalProfile.wskins = {0, 0, kPlain, 0, 0, 0};
  night.AddHeldItemDraws(out, glm::mat4(1.0f), 2);
  EXPECT_EQ(colour(), glm::vec3(0.5f));

  night.models = nullptr;  // the cache and its device go first
  // `body` is declared after `night` and dies before it, so the rig's pointer to it has to be
  // dropped here.
  night.armory = ArmoryModels{};
  survival_armory::ResetBakeCacheForTesting();
}

TEST(HeldDrawsSkinTest, AGunDrawnAsAnEarlierSlotsAnimatesThatSlotsSkin) {
  test::FakeModelGpu gpu;
  ASSERT_TRUE(gpu.texturesStarted);
  TextureManager& textures = gpu.textures;
  Vfs vfs;
  ModelCache cache(vfs, gpu.scene, textures);
  survival_armory::ResetBakeCacheForTesting();
  Game owner{vfs, nullptr};
  SurvivalNight night{owner};
  night.models = &cache;

  // The lever drawn as the shotgun: a copy of its rig, on the same material.
  MaterialRecord plain;
  plain.color = glm::vec4(0.5f, 0.5f, 0.5f, 1.0f);
  SkinSlot slot;
  slot.material = textures.AddMaterial(plain);
  slot.base = plain;
  GpuMesh body;
  night.armory.guns[2].body = &body;
  night.armory.guns[2].skin_slots = {slot};
  // The copy shares both the mesh and the material slot with the shotgun, which is what makes
  // SkinOwnerSlot name slot 2 as the owner of slot 4's look.
  night.armory.guns[4] = night.armory.guns[2];
  ASSERT_EQ(SkinOwnerSlot(night.armory, 4), 2);
  constexpr int kAnimated = 55;
  constexpr int kPlain = 3;
  ASSERT_EQ(survival_armory::SkinById(kAnimated).rarity, survival_armory::SkinRarity::Mythic);
  ASSERT_NE(survival_armory::SkinById(kPlain).rarity, survival_armory::SkinRarity::Mythic);
  night.game.survivalProfile.skins = 1 | (1ull << kAnimated) | (1ull << kPlain);
  night.looksApplied = true;
  night.clock = 1.3f;
  // Returns a copy of the record, so `worn` below is a snapshot that later draws can't change.
  const auto shown = [&] { return textures.Materials()[slot.material]; };
  std::vector<DrawItem> out;

  // The shotgun's plain skin is on, as the looks put it; the lever's own
  // choice of the animated skin does not show on the shared material.
  night.game.survivalProfile.wskins = {0, 0, kPlain, 0, kAnimated, 0};
  survival_armory::ApplySkin(textures, night.armory.guns[2], kPlain);
  const MaterialRecord worn = shown();
  // The lever goes first: if it painted its own animated skin on the shared material, the
  // comparison with `worn` would catch it at once.
  for (std::uint8_t weapon : {4, 2}) {
    SCOPED_TRACE(weapon);
    night.weapon = weapon;
    night.AddHeldItemDraws(out, glm::mat4(1.0f), 2);
    const MaterialRecord now = shown();
    EXPECT_EQ(now.flags & kMaterialIncidenceColor, 0u) << "no animated skin's flag";
    EXPECT_EQ(now.flags, worn.flags);
    EXPECT_EQ(now.baseTexture, worn.baseTexture);
    EXPECT_EQ(now.specularTexture, worn.specularTexture);
    EXPECT_EQ(now.color, worn.color);
    EXPECT_EQ(now.incidenceRoughness, worn.incidenceRoughness);
  }

  // The other way about: the lever held animates the shotgun's skin.
  night.game.survivalProfile.wskins = {0, 0, kAnimated, 0, kPlain, 0};
  night.weapon = 4;
  night.AddHeldItemDraws(out, glm::mat4(1.0f), 2);
  EXPECT_NE(shown().flags & kMaterialIncidenceColor, 0u);
  ExpectNear(glm::vec3(shown().color), survival_armory::SkinGlowAt(kAnimated, 1.3f), "the shotgun's skin's glow");

  night.models = nullptr;  // the cache and its device go first
  night.armory = ArmoryModels{};
  survival_armory::ResetBakeCacheForTesting();
}

// ---- the blended reload item

TEST(BlendedItemTest, TheItemTurnsTheShorterWayAndMovesStraightFromHandToSeat) {
  GpuMesh model;
  const glm::vec3 y(0.0f, 1.0f, 0.0f);
  const glm::mat4 hand = At({0.1f, 1.0f, 0.2f}) * Rot(glm::radians(170.0f), y);
  const glm::mat4 seat = At({0.3f, 1.2f, 0.6f}) * Rot(glm::radians(-170.0f), y);
  struct Case {
    const char* name;
    float weight;
    float degrees;  // about +y
  };
  // The frames stand at 170 and -170 degrees, and -170 is the same as 190. The shorter way is 20
  // degrees through 180, so a weight of 0.25 gives 170 + 5 = 175. The long way round would pass
  // through 0 at the half-way point.
  const Case cases[] = {
      {"in the hand", 0.0f, 170.0f},
      {"half way, through the half turn", 0.5f, 180.0f},
      {"a quarter of the way", 0.25f, 175.0f},
      {"on the seat", 1.0f, 190.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DrawItem> out;
    // The scale is applied on the item's own axes after the turn, so it lengthens the columns but
    // leaves the position alone. The final argument is the item's number, added to 0x20 in the
    // tag.
    AddBlendedItemDraw(c.weight, true, out, &model, hand, seat, {1.0f, 2.0f, 0.5f}, 1);
    ASSERT_EQ(out.size(), 1u);
    const glm::mat4 turn = Rot(glm::radians(c.degrees), y);
    ExpectNear(glm::vec3(out[0].world[0]), glm::vec3(turn[0]), "x", 1e-4f);
    ExpectNear(glm::vec3(out[0].world[1]), 2.0f * glm::vec3(turn[1]), "y scaled", 1e-4f);
    ExpectNear(glm::vec3(out[0].world[2]), 0.5f * glm::vec3(turn[2]), "z scaled", 1e-4f);
    ExpectNear(glm::vec3(out[0].world[3]), glm::mix(glm::vec3(hand[3]), glm::vec3(seat[3]), c.weight), "moved");
    EXPECT_EQ(out[0].mesh, &model);
    EXPECT_EQ(out[0].tag, kSurv + kHand + 0x21u);
  }
}

TEST(BlendedItemTest, RotationsReadFromOppositeHemispheresStillTurnTheShorterWay) {
  // Read back from their matrices these two come out with a negative dot
  // product; the turn between them is 2 acos(0.34), not the long way round.
  GpuMesh model;
  // glm takes w first here. The dot product of the two is 0.6 * -0.7 + 0.8 * 0.1 = -0.34, before
  // the small correction from normalizing.
  const glm::quat from = glm::normalize(glm::quat(0.6f, 0.8f, 0.0f, 0.0f));
  const glm::quat to = glm::normalize(glm::quat(-0.7f, 0.1f, 0.71f, 0.0f));
  const glm::mat4 hand = glm::mat4_cast(from), seat = glm::mat4_cast(to);
  // Makes sure the case is still the one meant: with a positive dot product the blend would need
  // no sign flip and the test would prove nothing.
  ASSERT_LT(glm::dot(glm::quat_cast(glm::mat3(hand)), glm::quat_cast(glm::mat3(seat))), 0.0f);
  for (float w : {0.3f, 0.5f}) {
    SCOPED_TRACE(w);
    std::vector<DrawItem> out;
    AddBlendedItemDraw(w, false, out, &model, hand, seat, glm::vec3(1.0f), 0);
    ASSERT_EQ(out.size(), 1u);
    // glm::slerp negates one end when the dot product is negative, so it serves as the reference
    // for the shorter turn.
    ExpectNear(out[0].world, glm::mat4_cast(glm::slerp(from, to, w)), "the shorter turn", 1e-4f);
  }
}

TEST(BlendedItemTest, FramesThatAgreeBlendWithoutNumericalTrouble) {
  GpuMesh model;
  const glm::mat4 frame = At({1.0f, 2.0f, 3.0f}) * Rot(0.3f, {1.0f, 0.0f, 0.0f});
  std::vector<DrawItem> out;
  // The frames differ by 1e-5 radians, so the sine of the angle between them is almost zero. A
  // blend that divided by it without a special case could lose all precision or give values that
  // aren't finite.
  AddBlendedItemDraw(0.4f, false, out, &model, frame, frame * Rot(1e-5f, {0, 1, 0}), glm::vec3(1.0f), 0);
  ASSERT_EQ(out.size(), 1u);
  ExpectNear(out[0].world, frame, "the frame", 1e-4f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(out[0].world[c][r]));
}

TEST(BlendedItemTest, TheFirstPersonFlagSetsItsViewBytes) {
  GpuMesh model;
  for (bool firstPerson : {false, true}) {
    SCOPED_TRACE(firstPerson);
    std::vector<DrawItem> out;
    AddBlendedItemDraw(0.5f, firstPerson, out, &model, glm::mat4(1.0f), glm::mat4(1.0f), glm::vec3(1.0f), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, 63u);
    // Outside first person the mask is 0, so the item is hidden in neither view; in first person
    // it is 2, as for the held weapon.
    EXPECT_EQ(out[0].hideMask, firstPerson ? 2 : 0);
    EXPECT_EQ(out[0].handy, firstPerson ? 1 : 0);
    EXPECT_EQ(out[0].unread, firstPerson ? 1 : 0);
    EXPECT_EQ(out[0].survival, firstPerson ? 0 : 1);
    EXPECT_EQ(out[0].tag, kSurv + kHand + 0x20u);
  }
  std::vector<DrawItem> out;
  AddBlendedItemDraw(0.5f, true, out, nullptr, glm::mat4(1.0f), glm::mat4(1.0f), glm::vec3(1.0f), 0);
  EXPECT_TRUE(out.empty()) << "no model, no item";
}

// ---- the hands' items

TEST_F(HeldDrawsTest, InFirstPersonOnlyTheSwungPipeIsDrawnAndTheFlareTipStaysUnset) {
  night.meleeTime = 0.25f;
  night.meleePipe = true;
  // The pipe is drawn only above a weight of one half, so this confirms that the chosen melee time
  // is inside that range before the draw is checked.
  ASSERT_GT(night.PipeHoldWeight(), 0.5f);
  night.flareTimer = 0.2f;  // a flare throw runs as well
  // A stale tip is planted, so the check at the end shows that the draw call cleared it and that
  // it wasn't merely never set.
  night.flareTipValid = true;
  night.flareTipPoint = glm::vec3(9.0f);
  const std::vector<DrawItem> out = Hands(true);
  ASSERT_EQ(out.size(), 1u);
  glm::mat4 swing;
  // The swing is computed from the arms' camera and not from the main one, and the pipe's place in
  // the hand is applied inside it.
  ASSERT_TRUE(night.PipeSwingMatrix(night.ArmsCamera(camera), swing));
  EXPECT_EQ(out[0].mesh, &meshes[4]);
  EXPECT_EQ(out[0].tag, kSurv + kHand + 0x10u);
  ExpectNear(out[0].world, swing * night.PipeInHandMatrix(), "in the swinging hand");
  EXPECT_EQ(out[0].flags, 63u);
  EXPECT_EQ(out[0].hideMask, 2);
  EXPECT_EQ(out[0].handy, 1);
  EXPECT_EQ(out[0].unread, 1);
  EXPECT_EQ(out[0].survival, 0);
  EXPECT_FALSE(night.flareTipValid);

  // The pipe shows only while it is mostly in hand.
  night.meleeTime = 0.025f;
  ASSERT_LE(night.PipeHoldWeight(), 0.5f);
  EXPECT_TRUE(Hands(true).empty());
}

TEST_F(HeldDrawsTest, SeenFromOutsideThePipeReloadItemAndFlareAreOnTheBodysHands) {
  owner.third.shown = true;  // the third-person view: shown in the main view
  night.weapon = 1;
  night.meleeTime = 0.25f;
  night.meleePipe = true;
  ReloadKey key;
  // Item 1 puts the magazine in play and seat 0 keeps it at the hand. Raising the seat to 1
  // further down moves it to the gun.
  key.item = 1.0f;
  key.seat = 0.0f;
  night.armory.guns[1].reload_keys = {key};
  night.reloadTimer = 0.5f;
  night.reloadPoseWeight = 1.0f;
  night.flareTimer = 0.2f;
  ASSERT_GT(night.FlareThrowWeight(), 0.0f);
  const std::vector<DrawItem> out = Hands(false);
  ASSERT_EQ(out.size(), 4u);

  const glm::mat4 bodyMatrix = BodyMatrix();
  // This local hides the fixture's `grip`: it is the gun model's own place in the hand, which the
  // expected pipe matrix undoes.
  glm::mat4 grip;
  night.GunModelMatrix(grip);
  // The bone matrices are relative to the body, so the body's matrix comes first to bring the hand
  // into the world.
  const glm::mat4 left = bodyMatrix * body.leftHand;
  const glm::mat4 flare = left * SurvivalNight::FlareInHandMatrix();
  struct Want {
    std::uint32_t tag;
    const GpuMesh* mesh;
    glm::mat4 world;
  };
  // The order is part of the check: pipe, reload item, flare, tip. The flare and its tip share one
  // matrix and are told apart by mesh and tag.
  const Want want[] = {
      {0x10, &meshes[4], bodyMatrix * body.rightHand * glm::inverse(grip) * night.PipeInHandMatrix()},
      {0x20, &meshes[3], left},  // seat 0: the magazine still in the hand
      {0x11, &meshes[5], flare},
      {0x12, night.armory.flare_tip_mesh.get(), flare},
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].tag, kSurv + kHand + want[i].tag);
    EXPECT_EQ(out[i].mesh, want[i].mesh);
    ExpectNear(out[i].world, want[i].world, "on the body's hand", 1e-4f);
    EXPECT_EQ(out[i].flags, 63u);
    EXPECT_EQ(out[i].hideMask, 0);
    EXPECT_EQ(out[i].handy, 0);
    EXPECT_EQ(out[i].unread, 0);
    EXPECT_EQ(out[i].survival, 1);
  }
  EXPECT_TRUE(night.flareTipValid);
  // The tip point lies 0.1 along the flare's z axis from its origin, in world space.
  ExpectNear(night.flareTipPoint, glm::vec3(flare[3]) + 0.1f * glm::vec3(flare[2]), "the tip", 1e-4f);

  // The reload item reaches the gun's frame as its seat value rises.
  night.armory.guns[1].reload_keys[0].seat = 1.0f;
  const std::vector<DrawItem> seated = Hands(false);
  ASSERT_EQ(seated.size(), 4u);
  // At seat 1 the left hand no longer matters: the item has exactly the gun's world matrix, as the
  // arms' seam supplies it.
  ExpectNear(seated[1].world, weaponInWorld, "on the gun", 1e-4f);
}

TEST_F(HeldDrawsTest, TheFlareInTheLeftHandFollowsTheThrow) {
  struct Case {
    const char* name;
    float timer;
    bool released, leftHand, flareModel;
    std::vector<std::uint32_t> tags;
    bool tipValid;
  };
  // The glowing tip is drawn at 0.1 but not yet at 0.05, while the tip point is already valid at
  // 0.05. A released flare leaves both out even though the timer still runs, and a missing flare
  // model removes only its own item.
  const Case cases[] = {
      {"just drawn: no tip yet", 0.05f, false, true, true, {0x11}, true},
      {"lit", 0.1f, false, true, true, {0x11, 0x12}, true},
      {"no flare model: the tip alone", 0.2f, false, true, false, {0x12}, true},
      {"thrown", 0.3f, true, true, true, {}, false},
      {"no throw", -1.0f, false, true, true, {}, false},
      {"no left hand", 0.2f, false, false, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.flareTimer = c.timer;
    night.flareReleased = c.released;
    body.left = c.leftHand;
    night.armory.flare = c.flareModel ? &meshes[5] : nullptr;
    // Set before each call, so a false result afterwards shows that the call itself cleared it.
    night.flareTipValid = true;
    const std::vector<DrawItem> out = Hands(false);
    ASSERT_EQ(out.size(), c.tags.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].tag, kSurv + kHand + c.tags[i]) << i;
    EXPECT_EQ(night.flareTipValid, c.tipValid) << "cleared each frame, set while the flare is in the hand";
  }
}

TEST_F(HeldDrawsTest, ThePipeSeenFromOutsideNeedsTheRightHand) {
  night.meleeTime = 0.25f;
  night.meleePipe = true;
  // Without the bone there is no place to put the pipe, so it is left out and not drawn at the
  // origin or at the last known place.
  body.right = false;
  EXPECT_TRUE(Hands(false).empty());
  body.right = true;
  EXPECT_EQ(Hands(false).size(), 1u);
  night.armory.pipe = nullptr;
  EXPECT_TRUE(Hands(false).empty());
  EXPECT_TRUE(Hands(true).empty());
}

TEST_F(HeldDrawsTest, HandItemsSeenFromOutsideHideAsThePlayersBodyDoes) {
  struct Case {
    const char* name;
    bool showBody, thirdShown, fixedCamera;
    std::uint8_t mask;
  };
  // The body switch wins over everything and gives 0. Without it the mask is 0 only when the
  // third-person view is shown and no fixed camera has taken over; otherwise it is 1.
  const Case cases[] = {
      {"the body switch on", true, false, false, 0},
      {"the body switch on under a fixed camera", true, true, true, 0},
      {"the third-person view", false, true, false, 0},
      {"the third-person view under a fixed camera", false, true, true, 1},
      {"neither", false, false, false, 1},
  };
  night.meleeTime = 0.25f;
  night.meleePipe = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner.showBody = c.showBody;
    owner.third.shown = c.thirdShown;
    owner.overrideCameraOn = c.fixedCamera;
    // The mask is checked at its source and again on the drawn item, so a failure tells whether
    // the rule or its use in the draw is wrong.
    EXPECT_EQ(night.FirstPersonHideMask(), c.mask);
    const std::vector<DrawItem> out = Hands(false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].hideMask, c.mask);
    const std::vector<DrawItem> eyes = Hands(true);
    ASSERT_EQ(eyes.size(), 1u);
    EXPECT_EQ(eyes[0].hideMask, 2) << "from the eyes always the first-person mask";
  }
}

}  // namespace
}  // namespace hv::game
