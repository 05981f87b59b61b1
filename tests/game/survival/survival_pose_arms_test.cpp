// The held item's frame: the eyes' view handing over to the first-person
// pose, the aim ray and its cache on the test street, the outside view's
// placements on a body whose bones the test places (the rest skeleton of the
// synthetic player body), the finishing of a given placement, and the
// shot and the dropped gun reading the frame. Expected points are built
// here from the body frame and the rigs' own points.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include <glm/gtc/matrix_transform.hpp>

#include "game/session/game.h"
#include "game/survival/survival_night.h"
#include "render/scene/gpu_mesh.h"
#include "support/anim/player_body.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

const glm::vec3 kX(1.0f, 0.0f, 0.0f), kY(0.0f, 1.0f, 0.0f), kZ(0.0f, 0.0f, 1.0f);
const glm::vec3 kFeet(0.0f, 0.0f, 60.0f);
// The body is turned 0.6 rad while SetUp keeps the view yaw at 0, so the body's forward, the world
// axes and the view direction differ. An expected point built in the wrong one of these misses its
// tolerance.
constexpr float kHeading = 0.6f;

// Products of T and R act right to left: T(p) * R(a, axis) turns a point and then moves it, and
// T(p) * R(a, axis) * T(-p) turns about p, leaving p where it was.
glm::mat4 T(const glm::vec3& t) { return glm::translate(glm::mat4(1.0f), t); }
glm::mat4 R(float angle, const glm::vec3& axis) { return glm::rotate(glm::mat4(1.0f), angle, axis); }
// Takes points (w = 1), so the translation counts. Directions go through glm::mat3 of the same
// matrix instead.
glm::vec3 At(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }
// Uses the class's own LookBasis, so the tests compare placements within that basis and do not
// check the basis itself. Column 3 is the origin and column 2 runs along f, which is why placed[2]
// is read as the barrel's direction below.
glm::mat4 Look(const glm::vec3& o, const glm::vec3& f) {
  glm::mat4 m;
  SurvivalNight::LookBasis(m, o, f, kY);
  return m;
}
glm::vec3 Unit(const glm::vec3& v) { return glm::normalize(v); }

::testing::AssertionResult Near(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-4f) {
  // A NaN distance compares false here and so ends as a failure.
  if (glm::distance(got, want) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x << " " << got.y << " " << got.z << ") against (" << want.x
                                       << " " << want.y << " " << want.z << ")";
}
::testing::AssertionResult Near(const glm::mat4& got, const glm::mat4& want, float tolerance = 1e-4f) {
  // Compares entry by entry. The negated <= makes a NaN entry fail as well, and a tolerance of 0
  // asks for equal values.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!(std::fabs(got[c][r] - want[c][r]) <= tolerance))
        return ::testing::AssertionFailure() << "column " << c << " row " << r << ": " << got[c][r] << " against "
                                             << want[c][r];
  return ::testing::AssertionSuccess();
}
::testing::AssertionResult Rigid(const glm::mat4& m) {
  const glm::mat3 r(m);
  // The transpose times the matrix gives the identity when the columns are unit length and
  // perpendicular. A mirrored frame passes this too, hence the determinant check that follows.
  if (!Near(glm::mat4(glm::transpose(r) * r), glm::mat4(1.0f), 2e-5f))
    return ::testing::AssertionFailure() << "not orthonormal";
  if (glm::determinant(r) < 0.0f) return ::testing::AssertionFailure() << "a reflection";
  // glm stores columns, so m[c][3] walks the last row. It is compared exactly: products of turns
  // and moves keep it at 0 0 0 1 without rounding.
  if (glm::vec4(m[0][3], m[1][3], m[2][3], m[3][3]) != glm::vec4(0.0f, 0.0f, 0.0f, 1.0f))
    return ::testing::AssertionFailure() << "last row";
  return ::testing::AssertionSuccess();
}

// A posed body whose bones the test places; its torso pushes by a fixed
// vector when given one.
class FakeBody final : public SurvivalNight::PosedBody {
 public:
  // Two separate sets, because the class asks for them through separate calls: a test can remove a
  // bone from one and leave it in the other. The transparent std::less<> lets find take a
  // string_view without building a string.
  std::map<std::string, glm::mat4, std::less<>> bones, armBones;
  // Returned for whatever point and size are asked about, in the body's model space. Zero means
  // the torso does not push.
  glm::vec3 push{0.0f};
  bool BoneMatrix(std::string_view name, glm::mat4& out) const override { return Find(bones, name, out); }
  bool ArmBoneMatrix(std::string_view name, glm::mat4& out) const override { return Find(armBones, name, out); }
  glm::vec3 Clearance(const glm::vec3&, float) const override { return push; }

  // The synthetic body's bind pose: every bone at its rest point, unturned;
  // the arm set with the chest and the right arm when asked.
  void Rest(bool arm) {
    // Both sets are emptied first, since tests call Rest again in loops to undo erased or moved
    // bones. Rest(false) therefore also takes the arm bones away.
    bones.clear();
    armBones.clear();
    for (const test::player::BoneDef& bone : test::player::HumanoidBones()) bones[bone.name] = T(bone.position);
    if (!arm) return;
    for (const char* name : {"SKL_002_CHEST", "SKL_021_RUARM", "SKL_022_RFARM", "SKL_023_RHAND"})
      armBones[name] = bones[name];
  }

 private:
  // A missing name returns false and leaves out untouched, which is how a test makes the caller
  // take its fallback.
  static bool Find(const std::map<std::string, glm::mat4, std::less<>>& map, std::string_view name, glm::mat4& out) {
    const auto it = map.find(name);
    if (it == map.end()) return false;
    out = it->second;
    return true;
  }
};

// The gun matrices are relative to the chest bone: the blending test expects the world frame
// Body() * chest * ready.gun. The two poses turn opposite ways about Y, 1.5 and -1.9 rad, so they
// cannot be mistaken for each other.
CarryPoses Carried() {
  CarryPoses poses;
  poses.present = true;
  poses.ready.gun = T({-0.12f, 0.05f, 0.3f}) * R(1.5f, kY) * R(0.2f, kX);
  poses.run.gun = T({-0.2f, -0.1f, 0.25f}) * R(-1.9f, kY) * R(0.2f, kX);
  return poses;
}

// Sets up a night with a body seen from outside and five made-up rigs. Tests write the night's
// state directly, then read the frame at one of two stages: Placed() before the finishing, Posed()
// after it.
class PoseArmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    night.active = true;
    game.freeCamera = true;  // the body is seen from outside
    game.player->Warp(kFeet, kHeading);
    game.player->eye = kFeet + glm::vec3(0.0f, 1.6f, 0.0f);
    game.player->viewYaw = 0.0f;  // looking along -z, level
    game.player->viewPitch = 0.0f;
    // The night keeps a pointer to the fake, so bones and push changed later in a test take effect
    // at the next call.
    night.posedBodySeam = &body;
    body.Rest(false);
    gunBody.boundsMin = {-0.03f, -0.1f, -0.45f};
    // Slots 2, 4 and 5 are long guns, 1 and 3 hand guns. The shift s gives each slot its own
    // points, so reading the wrong rig shows: slot 2 has its wrist at z = -0.21, slot 4 at -0.22.
    // Slot 0, the flashlight, is left alone.
    for (int slot = 1; slot < 6; ++slot) {
      GunRig& rig = night.armory.guns[static_cast<std::size_t>(slot)];
      const bool longGun = slot == 2 || slot == 4 || slot == 5;
      const float s = 0.005f * static_cast<float>(slot);
      // Starts from a default rig, so carried poses and reload keys are there just for the tests
      // that set them.
      rig = GunRig{};
      rig.body = longGun ? &gunBody : nullptr;
      rig.wrist = longGun ? glm::vec3(0.0f, -0.05f, -0.2f - s) : glm::vec3(0.0f, -0.07f, -0.03f - s);
      rig.sight_rear = longGun ? glm::vec3(0.0f, 0.05f + s, 0.1f) : glm::vec3(0.002f, 0.03f, -0.05f + s);
      rig.sight_front = rig.sight_rear + glm::vec3(0.0f, 0.0f, 0.2f);
      rig.muzzle = {0.0f, 0.02f, longGun ? 0.6f : 0.15f};
      rig.pump_grip = {0.0f, -0.03f, 0.3f + s};
      rig.rake = 0.2f + s;
      rig.grip_turn = {0.1f, -0.15f, 0.25f + s};
    }
  }
  // Writes the slot directly and does not go through SetWeapon, so the swap timer keeps whatever
  // the test gave it.
  void Hold(std::uint8_t slot) { night.weapon = slot; }
  glm::mat4 Body() const {
    glm::mat4 b;
    PlayerBodyMatrix(*game.player, b);
    return b;
  }
  // The placement before the finishing, as a level frame along the barrel. It holds no cant, kick,
  // reload turn or reach limit, and carriedRoll is not applied.
  glm::mat4 Placed() const {
    const SurvivalNight::HeldGunPlacement placed = night.PlaceHeldGun();
    return Look(placed.position, placed.direction);
  }
  // The full path, placement and finishing together. The fixture's freeCamera selects the outside
  // view, so a default camera will do.
  glm::mat4 Posed() const {
    glm::mat4 out;
    night.PoseArms(out, Camera{});
    return out;
  }
  // The body frame's directions and the right shoulder point.
  struct Frame {
    // lf, up and fw (left, up, forward) keep the length the body matrix gives them, so offsets
    // along them scale with the body. fn and ln are the unit versions for offsets in metres, h is
    // the forward direction made level, p the origin and s the right shoulder.
    glm::vec3 lf, up, fw, p, fn, ln, h, s;
  };
  Frame Axes() const {
    const glm::mat4 b = Body();
    Frame f{glm::vec3(b[0]), glm::vec3(b[1]), glm::vec3(b[2]), glm::vec3(b[3]), {}, {}, {}, {}};
    f.fn = Unit(f.fw);
    f.ln = Unit(f.lf);
    f.h = Unit(glm::vec3(f.fn.x, 0.0f, f.fn.z));
    // 2 cm forward, 1.42 up and 0.19 against the left axis, which puts it on the right side.
    f.s = f.p + 0.02f * f.fw + 1.42f * f.up - 0.19f * f.lf;
    return f;
  }
  // The butt of a long gun in the gun's own space: 8 cm below the rear sight and 1.5 cm inside the
  // model's rear end. For slot 2 that is y = 0.06 - 0.08 = -0.02 and z = -0.45 + 0.015 = -0.435.
  glm::vec3 Stock(std::uint8_t slot) const {
    return {0.0f, night.armory.guns[slot].sight_rear.y - 0.08f, gunBody.boundsMin.z + 0.015f};
  }

  // The declaration order matters: game and night are references into street, so street has to be
  // constructed before them.
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  FakeBody body;
  GpuMesh gunBody;
};

// ---- the eyes' view

TEST_F(PoseArmsTest, FromTheEyesTheFrameIsTheFirstPersonPoseAndNoRayIsCast) {
  game.freeCamera = false;
  game.third.on = game.third.shown = true;
  game.third.drawPose = false;  // third person without the draw pose is still the eyes' view
  Camera camera;
  camera.position = {1.0f, 1.7f, 40.0f};
  camera.yaw = 0.4f;
  camera.pitch = -0.2f;
  glm::mat4 want, got;
  night.PoseHeldItem(want, camera);
  // Tolerance 0: the frame has to be the first-person pose itself, not something close to it. Both
  // overloads of PoseArms are checked.
  EXPECT_TRUE(Near(night.PoseArms(got, camera), want, 0.0f));
  EXPECT_TRUE(Near(night.PoseArms(camera), want, 0.0f));
  // A cast writes the clock into aimRayStamp, as the next test shows, so the untouched -1 and the
  // zero point prove that this path did not ask for the aim point.
  EXPECT_EQ(night.aimRayStamp, -1.0f);
  EXPECT_EQ(night.aimPoint, glm::vec3(0.0f));
}

// ---- the aim ray

TEST_F(PoseArmsTest, TheAimPointIsTheEyesRayHeldAtTwoToSixtyMetres) {
  const glm::vec3 eye = game.player->eye;
  struct Case {
    const char* what;
    float pitch, wallAt;  // wallAt 0: no wall
    float want;
  };
  // The hit distance is held between 2 and 60. The wall at 1 m is nearer than the lower hold, so
  // the point lies 2 m out, behind the wall's face. The upward ray hits nothing and takes the
  // upper hold.
  const Case cases[] = {
      {"a wall 5 m ahead", 0.0f, 5.0f, 5.0f},
      {"a wall 1 m ahead", 0.0f, 1.0f, 2.0f},
      {"the open sky", 1.2f, 0.0f, 60.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new street for each case, so neither the last case's wall nor its cached ray carries over.
    test::NightStreet open;
    open.game.player->eye = eye;
    open.game.player->viewYaw = 0.0f;
    open.game.player->viewPitch = c.pitch;
    open.game.player->cameraOffset = {0.3f, 0.0f, 0.0f};  // the eye camera carries the game's offset
    // The view runs along -z, so the wall's near face lies at eye.z - wallAt and its 0.2 m of
    // thickness behind that. Its width covers the ray's start, 0.3 m aside of the eye.
    if (c.wallAt > 0.0f)
      open.AddToCollision({{{-1.0f, 0.0f, eye.z - c.wallAt - 0.2f}, {1.5f, 3.0f, eye.z - c.wallAt}}});
    SurvivalNight& n = open.Night();
    // A clock of 3 lets the stamp be told apart from both its starting -1 and a zero.
    n.clock = 3.0f;
    const Camera view = open.game.player->MakeCamera();
    EXPECT_TRUE(Near(n.AimPoint(), eye + glm::vec3(0.3f, 0.0f, 0.0f) + c.want * view.Forward(), 1e-3f));
    EXPECT_EQ(n.aimRayStamp, 3.0f);
  }
}

TEST_F(PoseArmsTest, TheAimRayIsCastOncePerClockUnlessTheEyeMoves) {
  const glm::vec3 eye = game.player->eye;
  street.AddToCollision({{{-1.0f, 0.0f, eye.z - 5.2f}, {1.0f, 3.0f, eye.z - 5.0f}}});
  night.clock = 7.0f;
  Hold(1);
  const glm::mat4 first = Posed();  // the pose asks for the aim point
  const glm::vec3 far = eye + glm::vec3(0.0f, 0.0f, -5.0f);
  // Checked with ASSERT because the rest of the test needs this first cast: the wall 5 m ahead of
  // the eye at z = 60 gives a point at z = 55.
  ASSERT_TRUE(Near(night.aimPoint, far, 1e-3f));
  // A nearer wall: the same clock and eye keep the cached point.
  street.AddToCollision({{{-1.0f, 0.0f, eye.z - 3.2f}, {1.0f, 3.0f, eye.z - 3.0f}}}, {}, "nearer");
  EXPECT_TRUE(Near(Posed(), first, 0.0f));
  game.player->eye.x += 0.00005f;  // 0.05 mm
  // Both small changes stay inside the cache's tolerance together: the cosine of 0.002 rad is
  // about 0.999998.
  game.player->viewYaw = 0.002f;   // a cosine above 0.99999
  EXPECT_TRUE(Near(night.AimPoint(), far, 1e-3f));
  // The moves add up, 0.05 + 0.15 = 0.2 mm, because the eye is compared with the one of the last
  // cast and not with the last call. The new cast then finds the wall at 3 m.
  game.player->eye.x += 0.00015f;  // 0.2 mm from the cast
  EXPECT_NEAR(night.AimPoint().z, eye.z - 3.0f, 1e-2f);
  // A new clock casts again, a turned view too.
  street.AddToCollision({{{-1.0f, 0.0f, eye.z - 2.6f}, {1.0f, 3.0f, eye.z - 2.5f}}}, {}, "nearest");
  night.clock = 7.01f;
  EXPECT_NEAR(night.AimPoint().z, eye.z - 2.5f, 1e-2f);
  // The clock is unchanged, so the turn alone forces this cast. At 1.2 rad the ray is about 6.4 m
  // above the eye when it reaches the wall 2.5 m away, clears it, and ends 60 m out, roughly 56 m
  // up.
  game.player->viewPitch = 1.2f;
  EXPECT_GT(night.AimPoint().y, eye.y + 10.0f);
}

// ---- placements before the finishing

TEST_F(PoseArmsTest, AHandGunAtRestHangsFromTheHandPoint) {
  night.clock = 1.3f;
  night.walkLevel = 0.7f;
  night.bobPhase = 2.1f;
  struct Case {
    std::uint8_t slot;
    float k1, k2, k3, d1, d2;
  };
  // k1, k2 and k3 place the hand from the shoulder along the level heading, world up and left. d1
  // and d2 are the barrel's forward and left parts, with a fixed 0.56 downward, before
  // normalising.
  for (const Case& c : {Case{1, 0.305f, -0.275f, 0.09f, 0.81f, 0.17f}, Case{3, 0.315f, -0.27f, 0.095f, 0.79f, 0.24f}}) {
    SCOPED_TRACE(int(c.slot));
    Hold(c.slot);
    const Frame f = Axes();
    // Breathing lifts the hand by 0.0035 * sin(2.275), about 2.7 mm. The step sway is scaled by
    // walkLevel 0.7: about 9.7 mm forward at phase 2.1 and 4.3 mm down at twice that phase, so the
    // hand bobs twice for each swing forward and back.
    const glm::vec3 hand = f.s + c.k1 * f.h + c.k3 * f.ln +
                           glm::vec3(0.0f, c.k2 + 0.0035f * std::sin(1.75f * 1.3f), 0.0f) +
                           0.7f * (0.016f * std::sin(2.1f) * f.h + glm::vec3(0.0f, 0.007f * std::sin(4.2f), 0.0f));
    const glm::mat4 placed = Placed();
    EXPECT_TRUE(Near(At(placed, night.armory.guns[c.slot].wrist), hand));
    EXPECT_TRUE(Near(glm::vec3(placed[2]), Unit(c.d1 * f.h + c.d2 * f.ln - 0.56f * kY)));
    // The torso's push, given in the body's model space, moves it once.
    body.push = {0.02f, -0.01f, 0.03f};
    // The push is a vector, so it goes to the world through the body's 3x3 part, without the
    // body's position.
    EXPECT_TRUE(Near(At(Placed(), night.armory.guns[c.slot].wrist), hand + glm::mat3(Body()) * body.push));
    body.push = glm::vec3(0.0f);
  }
}

TEST_F(PoseArmsTest, TheRestFollowsTheChestsPositionAndHeading) {
  Hold(1);
  // Taken while the arm set is empty, so this is the rest without any chest bone to follow.
  const glm::mat4 still = Placed();
  // The chest bone at the rest point of the upper body changes nothing.
  body.armBones["SKL_002_CHEST"] = T({0.002f, 1.207f, 0.002f});
  EXPECT_TRUE(Near(Placed(), still));
  // Moved and turned: the gun moves and turns with it.
  const glm::vec3 chest(0.05f, 1.25f, 0.03f);
  body.armBones["SKL_002_CHEST"] = T(chest) * R(0.3f, kY) * R(0.2f, kX);  // the tilt does not count
  const glm::mat4 b = Body();
  // Read from the right: world to body space, the chest's rest point to the origin, the 0.3 rad
  // heading, out to the moved chest, and back to the world. The 0.2 rad tilt is left out on
  // purpose, so a gun that followed it would miss.
  const glm::mat4 follow = b * T(chest) * R(0.3f, kY) * T({-0.002f, -1.207f, -0.002f}) * glm::inverse(b);
  const glm::mat4 moved = Placed();
  const glm::vec3 wrist = night.armory.guns[1].wrist;
  EXPECT_TRUE(Near(At(moved, wrist), At(follow, At(still, wrist))));
  EXPECT_TRUE(Near(glm::vec3(moved[2]), Unit(glm::mat3(follow) * glm::vec3(still[2]))));
}

TEST_F(PoseArmsTest, ALongGunFullyRaisedSitsAtTheShoulderAndPointsAtTheAimPoint) {
  const glm::mat4 chest = T({0.0f, 1.3f, 0.0f}) * R(0.2f, kY);
  body.bones["SKL_002_CHEST"] = chest;
  night.shoulder = 1.0f;
  for (std::uint8_t slot : {2, 4, 5}) {
    SCOPED_TRACE(int(slot));
    Hold(slot);
    // Has to run before night.aimPoint is read below, because the placement is what casts the aim
    // ray.
    const glm::mat4 placed = Placed();
    // A point fixed in the chest bone's frame, so it moves and turns with the chest. The stock
    // lands on it, and the barrel points from it, not from the eye, to the aim point.
    const glm::vec3 anchor = At(Body() * chest, {-0.105f, 0.18f, 0.205f});
    EXPECT_TRUE(Near(At(placed, Stock(slot)), anchor));
    EXPECT_TRUE(Near(glm::vec3(placed[2]), Unit(night.aimPoint - anchor)));
  }
}

TEST_F(PoseArmsTest, AHandGunFullyRaisedReachesAlongTheEyeLine) {
  Hold(1);
  night.shoulder = 1.0f;
  const GunRig& rig = night.armory.guns[1];
  const glm::mat4 b = Body();
  // How far along the aim the rear sight sits from the reach's eye point.
  const auto reachOf = [&](const glm::mat4& placed, const glm::vec3& eyeLine) {
    // placed[2] has unit length, so the dot product is a distance in metres. The few centimetres
    // across the barrel drop out of it.
    return glm::dot(At(placed, rig.sight_rear) - eyeLine, glm::vec3(placed[2]));
  };
  struct Case {
    const char* what;
    bool head, arm;
  };
  const Case cases[] = {{"rest skeleton", true, false}, {"no head", false, false}, {"arm bones", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Also puts back the head that the case before may have erased.
    body.Rest(c.arm);
    if (!c.head) body.bones.erase("SKL_004_HEAD");
    const Frame f = Axes();
    const glm::mat4 head = T({0.0f, 1.6f, 0.0f});
    // Two points 3.2 cm apart are in play: the aim direction starts at the right eye, while the
    // gun is set out along the line through the middle of the head.
    const glm::vec3 eye =
        c.head ? At(b * head, {-0.032f, 0.06f, 0.06f}) : f.p + 0.07f * f.fw + 1.66f * f.up - 0.032f * f.lf;
    const glm::vec3 eyeLine = c.head ? At(b * head, {0.0f, 0.06f, 0.06f}) : eye + 0.032f * f.ln;
    const glm::mat4 placed = Placed();
    const glm::vec3 aimed = Unit(night.aimPoint - eye);
    EXPECT_TRUE(Near(glm::vec3(placed[2]), aimed));
    // The reach is measured from the result, because with arm bones it is solved for and has no
    // fixed value. The next check then pins the sight's position at that reach.
    const float reach = reachOf(placed, eyeLine);
    // The rear sight 3 cm under the eye line.
    EXPECT_TRUE(Near(At(placed, rig.sight_rear), At(Look(eyeLine + reach * aimed, aimed), {0.0f, -0.03f, 0.0f})));
    if (!c.arm) {
      EXPECT_NEAR(reach, 0.4f, 1e-5f);
      continue;
    }
    // With arm bones the reach varies within 0.25 to 0.44, so that the wrist ends at 91.5% of the
    // arm's 0.52 m: 0.4758 m from the shoulder.
    EXPECT_GE(reach, 0.25f);
    EXPECT_LE(reach, 0.44f);
    const glm::vec3 shoulder = At(b, {-0.18f, 1.45f, 0.0f});
    EXPECT_NEAR(glm::distance(At(placed, rig.wrist), shoulder), 0.915f * 0.52f, 2e-3f);
  }
}

TEST_F(PoseArmsTest, MidRaiseTheHandGunTurnsAlongTheForearm) {
  Hold(1);
  night.shoulder = 0.5f;
  const GunRig& rig = night.armory.guns[1];
  const glm::vec3 shoulder = At(Body(), {-0.18f, 1.45f, 0.0f});
  // The angle between the barrel and the forearm that reaches the wrist
  // from the shoulder with its elbow bent downward.
  const auto offForearm = [&](const glm::mat4& placed) {
    const glm::vec3 w = At(placed, rig.wrist);
    const glm::vec3 v = w - shoulder;
    // The clamp keeps the distance strictly between the difference (0.02) and the sum (0.52) of
    // the two arm lengths. Outside that no triangle exists and the square root below would take a
    // negative number.
    const float l1 = 0.27f, l2 = 0.25f, dc = std::clamp(glm::length(v), 0.0201f, 0.5199f);
    const float cosA = (l1 * l1 + dc * dc - l2 * l2) / (2.0f * l1 * dc);
    // side is straight down with its part along u removed, so it is perpendicular to the
    // shoulder-to-wrist line and the elbow drops below it.
    const glm::vec3 u = Unit(v), side = Unit(-kY + u.y * u);
    const glm::vec3 elbow = shoulder + u * (l1 * cosA) + side * (l1 * std::sqrt(1.0f - cosA * cosA));
    return std::acos(std::clamp(glm::dot(Unit(w - elbow), glm::vec3(placed[2])), -1.0f, 1.0f));
  };
  // Without arm bones the gun is not turned along the forearm. The angle above 0.3 rad shows that
  // the small angle afterwards comes from the bend and not from the pose.
  const float unbent = offForearm(Placed());
  body.Rest(true);
  const float bent = offForearm(Placed());
  EXPECT_GT(unbent, 0.3f);
  EXPECT_LT(bent, 0.05f);
  // Nearly up, the bend is off.
  night.shoulder = 0.995f;
  const glm::mat4 raised = Placed();
  body.Rest(false);
  body.bones.erase("SKL_021_RUARM");
  EXPECT_GT(offForearm(raised), 0.2f);
}

TEST_F(PoseArmsTest, AfterAFallEveryGunIsEightyPercentLowered) {
  body.Rest(true);
  night.shoulder = 0.6f;
  night.reloadLevel = 0.3f;
  const Frame f = Axes();
  // Half forward and three quarters down, normalised: about 0.55 forward and 0.83 down.
  const glm::vec3 low = Unit(0.5f * f.fn - 0.75f * kY);
  const glm::vec3 lowAt = f.s + 0.3f * low + 0.12f * f.fn + 0.16f * f.ln - 0.12f * kY;
  for (std::uint8_t slot = 1; slot < 6; ++slot) {
    SCOPED_TRACE(int(slot));
    Hold(slot);
    // The pass before left dead set, so it has to be cleared to get the living placement that the
    // mix starts from.
    night.dead = false;
    const SurvivalNight::HeldGunPlacement up = night.PlaceHeldGun();
    night.dead = true;
    const SurvivalNight::HeldGunPlacement down = night.PlaceHeldGun();
    EXPECT_TRUE(Near(down.position, 0.2f * up.position + 0.8f * lowAt));
    // The mixed direction is normalised again, since a blend of two unit vectors is shorter than
    // one.
    EXPECT_TRUE(Near(down.direction, Unit(0.2f * up.direction + 0.8f * low)));
  }
}

TEST_F(PoseArmsTest, AtTheEndOfASwapTheRightHandSitsInTheSwapHandFrame) {
  body.Rest(true);
  night.shoulder = 0.4f;
  // At 1 the swap target carries full weight, so the raise of 0.4 must not show in the position.
  night.swapTimer = 1.0f;
  const Frame f = Axes();
  glm::mat4 shotgunHand;
  SurvivalNight::GunHandFrame(shotgunHand, night.armory.guns[2]);
  // The hand takes the turn of the shotgun's hand frame in both cases, although the guns held are
  // slots 1 and 4.
  const glm::mat3 turn = glm::mat3(Look(glm::vec3(0.0f), Unit(0.78f * f.fn - 0.32f * f.ln - 0.3f * kY))) *
                         glm::mat3(shotgunHand);
  struct Case {
    std::uint8_t slot, slow;
    glm::vec3 hand;
  };
  const Case cases[] = {{1, 0, f.p + 0.18f * f.fw + 1.07f * f.up - 0.3f * f.lf},
                        {4, 1, f.p + 0.22f * f.fw + 0.84f * f.up - 0.3f * f.lf}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.slot));
    Hold(c.slot);
    night.swapSlow = c.slow;
    // The hand's frame in the gun's space. The gun's frame times this is the hand in the world,
    // which is why the checks multiply by it on the right.
    glm::mat4 onGun;
    night.HandOnGunFrame(onGun);
    glm::mat4 want(turn);
    want[3] = glm::vec4(c.hand, 1.0f);
    const SurvivalNight::HeldGunPlacement placed = night.PlaceHeldGun();
    EXPECT_TRUE(Near(placed.position, glm::vec3(placed.swapTarget[3])));
    EXPECT_TRUE(Near(placed.swapTarget * onGun, want));
    // Repeats the check after the finishing, with a wider tolerance: the hand must still be in the
    // same place.
    const glm::mat4 posed = Posed();
    EXPECT_TRUE(Near(posed * onGun, want, 2e-4f));
    EXPECT_TRUE(Rigid(posed));
  }
}

TEST_F(PoseArmsTest, MissingBonesAndBodyModelTakeTheirFallbacks) {
  const Frame f = Axes();
  body.bones.erase("SKL_002_CHEST");
  // A long gun without a body model rests on its fixed stock point.
  Hold(2);
  night.armory.guns[2].body = nullptr;
  EXPECT_TRUE(Near(At(Placed(), {0.0f, 0.0f, -0.35f}), f.s + 0.165f * f.h + 0.035f * f.ln - 0.1f * kY));
  // ... and is raised one-handed: the rear sight on the eye line, 0.4 out.
  night.shoulder = 1.0f;
  const glm::mat4 head = T({0.0f, 1.6f, 0.0f});
  const glm::vec3 eyeLine = At(Body() * head, {0.0f, 0.06f, 0.06f});
  const glm::mat4 raised = Placed();
  const glm::vec3 aimed(raised[2]);
  EXPECT_TRUE(Near(At(raised, night.armory.guns[2].sight_rear),
                   At(Look(eyeLine + 0.4f * aimed, aimed), {0.0f, -0.03f, 0.0f})));
  // Carried poses without the chest bone: not carried.
  night.shoulder = 0.0f;
  Hold(4);
  night.armory.guns[4].carried = Carried();
  EXPECT_FALSE(night.PlaceHeldGun().carried);
  // Brings the chest back into both sets, and the same resting gun now counts as carried.
  body.Rest(true);
  EXPECT_TRUE(night.PlaceHeldGun().carried);
}

// ---- the finishing of a given placement

TEST_F(PoseArmsTest, TheFinishingCantsKicksAndTurnsByTheReloadKeys) {
  // The left and right shoulders are looked up by bone name, so with empty sets the frame is
  // nothing but the given placement and the turns under test.
  body.bones.clear();  // no shoulders: no reach limits
  SurvivalNight::HeldGunPlacement placed;
  placed.position = {0.4f, 1.3f, 59.5f};
  placed.direction = Unit({0.3f, -0.1f, -0.9f});
  const glm::mat4 look = Look(placed.position, placed.direction);
  ReloadKey key;
  key.turn = {0.2f, -0.3f, 0.5f};
  const glm::vec3 t = key.turn;
  struct Case {
    const char* what;
    std::uint8_t slot;
    float raised;  // shoulder and aim
    bool carried = false, keyed = false;
    glm::vec2 kick{0.0f};
    std::function<glm::mat4()> want;
  };
  // A resting gun cants by -0.31 (long) or -0.2 (hand gun), a carried one by -0.06 plus its own
  // roll: 0.34 rad here. Slots 2 and 4 use just the key's z turn, 0.32 * 0.5 = 0.16 rad, while a
  // hand gun takes all three angles in full.
  const Case cases[] = {
      {"a long gun aimed: no cant", 2, 1.0f, false, false, {}, [&] { return look; }},
      {"a long gun at rest", 4, 0.0f, false, false, {}, [&] { return look * R(-0.31f, kZ); }},
      {"a hand gun at rest", 1, 0.0f, false, false, {}, [&] { return look * R(-0.2f, kZ); }},
      {"a carried gun at rest", 5, 0.0f, true, false, {}, [&] { return look * R(-0.06f + 0.4f, kZ); }},
      {"a kick", 1, 1.0f, false, false, {0.05f, 0.1f}, [&] { return look * T({0.0f, 0.0f, -0.05f}) * R(-0.1f, kX); }},
      {"the shotgun's keys roll it about the stock", 2, 1.0f, false, true, {},
       [&] { return look * T(Stock(2)) * R(0.32f * t.z, kZ) * T(-Stock(2)); }},
      {"the lever gun's too", 4, 1.0f, false, true, {},
       [&] { return look * T(Stock(4)) * R(0.32f * t.z, kZ) * T(-Stock(4)); }},
      {"the double's keys turn it about the stock", 5, 1.0f, false, true, {},
       [&] {
         // Scaled turns of 0.024, -0.042 and 0.14 rad in the order x, y, z. The move to the stock
         // and back keeps the stock point still against the shoulder.
         return look * T(Stock(5)) * R(0.12f * t.x, kX) * R(0.14f * t.y, kY) * R(0.28f * t.z, kZ) * T(-Stock(5));
       }},
      {"a hand gun's keys turn it by their angles", 3, 1.0f, false, true, {},
       [&] { return look * R(t.x, kX) * R(t.y, kY) * R(t.z, kZ); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hold(c.slot);
    night.shoulder = night.aim = c.raised;
    night.gunKick = c.kick;
    night.armory.guns[c.slot].reload_keys = c.keyed ? std::vector<ReloadKey>{key} : std::vector<ReloadKey>{};
    night.reloadPoseWeight = c.keyed ? 1.0f : 0.0f;
    // placed is shared by the cases, so the flag is written each time and cannot linger from an
    // earlier one.
    placed.carried = c.carried;
    placed.carriedRoll = 0.4f;
    glm::mat4 out;
    EXPECT_TRUE(Near(night.FinishHeldGun(placed, out), c.want(), 2e-5f));
    EXPECT_TRUE(Rigid(out));
  }
  // The kick in plain words: 5 cm back along the barrel, the muzzle 0.1 rad up.
  Hold(1);
  night.shoulder = night.aim = 1.0f;
  night.gunKick = {0.05f, 0.1f};
  night.reloadPoseWeight = 0.0f;
  placed.carried = false;
  glm::mat4 kicked;
  night.FinishHeldGun(placed, kicked);
  EXPECT_TRUE(Near(glm::vec3(kicked[3]), placed.position - 0.05f * placed.direction, 1e-5f));
  EXPECT_NEAR(std::acos(glm::dot(glm::vec3(kicked[2]), placed.direction)), 0.1f, 1e-4f);
  EXPECT_GT(kicked[2].y, placed.direction.y);
}

TEST_F(PoseArmsTest, LongGunsStayWithinReachOfBothShoulders) {
  Hold(2);
  night.shoulder = night.aim = 1.0f;  // no cant
  const Frame f = Axes();
  const GunRig& rig = night.armory.guns[2];
  const glm::vec3 rightShoulder = f.p + glm::vec3(-0.2f, 1.45f, 0.0f);
  body.bones.clear();  // the left shoulder comes below
  // Bone matrices are in the body's model space, so the shoulder chosen in the world goes through
  // the inverse of the body matrix first.
  body.armBones["SKL_021_RUARM"] = T(glm::inverse(Body()) * glm::vec4(rightShoulder, 1.0f));
  const glm::vec3 direction = Unit(f.fn + 0.1f * kY);
  const glm::mat3 turn(Look(glm::vec3(0.0f), direction));
  // A placement whose wrist point lies at `wrist`.
  const auto withWrist = [&](const glm::vec3& wrist) {
    SurvivalNight::HeldGunPlacement placed;
    placed.direction = direction;
    // Solves position + turn * wrist = wanted point for the position.
    placed.position = wrist - turn * rig.wrist;
    return placed;
  };
  // Ahead, to the left and to the right, each with the wrist 0.6 m out. The gun must come back
  // until the wrist is exactly 0.485 m from the shoulder.
  for (const glm::vec3& out : {f.fn, Unit(f.fn + 0.8f * f.ln - 0.3f * kY), Unit(f.fn - 0.5f * f.ln)}) {
    glm::mat4 got;
    night.FinishHeldGun(withWrist(rightShoulder + 0.6f * out), got);
    EXPECT_NEAR(glm::distance(At(got, rig.wrist), rightShoulder), 0.485f, 1e-4f);
  }
  // The left hand's grip: the gun pulled back by what is beyond 0.485 m, at
  // most 9.5 cm.
  const SurvivalNight::HeldGunPlacement near = withWrist(rightShoulder + 0.3f * f.fn);
  // The wrist of this placement is 0.3 m from the right shoulder, inside its limit, so what moves
  // the gun below is the left hand's reach.
  const glm::vec3 grip = At(Look(near.position, near.direction), rig.pump_grip);
  for (const float apart : {0.7f, 0.55f, 0.4f}) {
    SCOPED_TRACE(apart);
    const glm::vec3 leftShoulder = grip - apart * Unit(f.fn + 0.2f * f.ln);
    body.bones["SKL_011_LUARM"] = T(glm::inverse(Body()) * glm::vec4(leftShoulder, 1.0f));
    glm::mat4 got;
    night.FinishHeldGun(near, got);
    // The pull runs along the body's forward, not towards the shoulder. 0.7 m apart is 0.215 too
    // far and is capped at 0.095, 0.55 gives 0.065, and 0.4 is within reach and gives 0.
    EXPECT_TRUE(Near(glm::vec3(got[3]), near.position - std::clamp(apart - 0.485f, 0.0f, 0.095f) * f.fn, 1e-5f));
  }
}

TEST_F(PoseArmsTest, TheLimitsAndClearanceSpareTheFlashlightAndTheCarriedGunAtRest) {
  const Frame f = Axes();
  // Two metres behind the body, so a reach limit that did apply would visibly drag the gun.
  body.armBones["SKL_021_RUARM"] = T({-0.2f, 1.45f, -2.0f});  // far behind
  body.bones["SKL_011_LUARM"] = T({0.2f, 1.45f, -2.0f});
  SurvivalNight::HeldGunPlacement placed;
  placed.position = f.p + glm::vec3(0.0f, 1.3f, 0.0f) + 0.4f * f.fn;
  placed.direction = f.fn;
  struct Case {
    const char* what;
    std::uint8_t slot;
    bool carried;
    float reach;  // seconds into the chest-light reach, -1 none
  };
  const Case cases[] = {{"the flashlight", 0, false, -1.0f},
                        {"the flashlight while reaching", 0, false, 0.2f},
                        {"a carried long gun at rest", 2, true, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hold(c.slot);
    placed.carried = c.carried;
    night.flashlightReachTime = c.reach;
    glm::mat4 free, limited;
    body.push = glm::vec3(0.0f);
    night.FinishHeldGun(placed, free);
    body.push = {0.1f, 0.05f, -0.2f};
    night.FinishHeldGun(placed, limited);
    // Equal with and without a push, and the position is still the given one, so neither the
    // clearance nor the reach limits acted.
    EXPECT_TRUE(Near(limited, free, 0.0f));
    EXPECT_TRUE(Near(glm::vec3(limited[3]), placed.position, 1e-6f));
  }
  // The same long gun raised feels them.
  night.shoulder = 1.0f;
  // The last case leaves slot 2, the carried flag and the push in place, so being raised is what
  // now moves the gun by more than 5 cm.
  night.flashlightReachTime = -1.0f;
  glm::mat4 raised;
  night.FinishHeldGun(placed, raised);
  EXPECT_FALSE(Near(glm::vec3(raised[3]), placed.position, 0.05f));
}

TEST_F(PoseArmsTest, ARestingGunWithCarriedPosesBlendsIntoTheCarriedFrame) {
  Hold(4);
  night.armory.guns[4].carried = Carried();
  const glm::mat4 chest = T({0.01f, 1.3f, 0.02f}) * R(0.25f, kY);
  body.armBones["SKL_002_CHEST"] = chest;
  // The exact comparisons below hold at full weight, so a partial one stops the test here.
  ASSERT_EQ(night.CarryIdleWeight(), 1.0f);
  // At rest the placement is the carried frame itself.
  const glm::mat4 carried = Body() * chest * Carried().ready.gun;
  const SurvivalNight::HeldGunPlacement rest = night.PlaceHeldGun();
  EXPECT_TRUE(rest.carried);
  EXPECT_TRUE(Near(rest.position, glm::vec3(carried[3])));
  EXPECT_TRUE(Near(rest.direction, glm::vec3(carried[2])));
  // Its roll turns the level frame along the barrel into the carried one.
  EXPECT_TRUE(Near(Look(rest.position, rest.direction) * R(rest.carriedRoll, kZ), carried));
  // A placement far from the carried frame. At full weight the finishing has to replace it
  // completely, so nothing of it may remain in out.
  SurvivalNight::HeldGunPlacement placed;
  placed.position = {0.3f, 1.0f, 60.2f};
  placed.direction = Unit({0.5f, -0.2f, 0.7f});
  glm::mat4 out;
  night.FinishHeldGun(placed, out);
  EXPECT_TRUE(Near(out, Body() * chest * Carried().ready.gun, 2e-5f));
  EXPECT_TRUE(Rigid(out));
  // Half raised, half way.
  night.shoulder = 0.5f;
  const float w = night.CarryIdleWeight();
  ASSERT_GT(w, 0.0f);
  ASSERT_LT(w, 1.0f);
  // Mixing two turned matrices entry by entry would shorten and skew the axes, so the blend is
  // checked for being rigid.
  night.FinishHeldGun(placed, out);
  EXPECT_TRUE(Rigid(out));
}

TEST_F(PoseArmsTest, TheFrameIsRigidThroughEveryActionMix) {
  body.Rest(true);
  night.armory.guns[4].carried = Carried();
  // The fixed seed repeats the same mixes on each run, so the mix number printed by a failure can
  // be found again.
  std::mt19937 random(281);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 300; ++i) {
    // 300 rounds over six slots: 50 mixes for each, the flashlight in slot 0 included.
    Hold(static_cast<std::uint8_t>(i % 6));
    // About three in ten are rounded to exactly 0 or 1, ends that a plain random draw would hardly
    // ever hit. The other values get their idle state by the same kind of draw.
    night.shoulder = unit(random) < 0.3f ? std::round(unit(random)) : unit(random);
    night.aim = unit(random);
    night.reloadLevel = unit(random) < 0.5f ? 0.0f : unit(random);
    night.swapTimer = unit(random) < 0.6f ? 0.0f : unit(random);
    night.swapSlow = unit(random) < 0.5f ? 1 : 0;
    night.moveSpeed = 1.0f + 2.0f * unit(random);
    night.dead = unit(random) < 0.1f;
    night.flashlightReachTime = unit(random) < 0.7f ? -1.0f : 0.5f * unit(random);
    night.gunKick = {0.05f * unit(random), 0.2f * unit(random)};
    body.push = unit(random) < 0.5f ? glm::vec3(0.0f) : glm::vec3(0.05f, 0.0f, 0.08f) * unit(random);
    const glm::mat4 out = Posed();
    ASSERT_TRUE(Rigid(out)) << "mix " << i;
  }
}

// ---- the frame's readers

TEST_F(PoseArmsTest, TheShotLeavesFromTheMuzzleAndTheFallDropsTheGunFromTheFrame) {
  night.Start(0, 1, NightStart::FirstWave);
  // With no enemies left, the shot has none to hit.
  night.enemies.clear();
  night.posedBodySeam = &body;
  body.Rest(true);
  night.weapons[1] = {true, 6, 0};
  night.SetWeapon(1);
  // SetWeapon comes first and the timers are cleared after it, so neither a swap nor a wait
  // between shots is pending when Fire is called.
  night.swapTimer = night.shotTimer = 0.0f;
  game.freeCamera = true;
  const Camera camera = game.player->MakeCamera();
  // Taken before Fire, so the expected point is the muzzle of the frame that the shot is fired
  // from.
  const glm::vec3 muzzle = At(Posed(), night.armory.guns[1].muzzle);
  night.Fire(camera);
  EXPECT_TRUE(Near(night.muzzlePoint, muzzle, 1e-5f));

  // dead is set just long enough to read the lowered frame of a fallen player, then cleared, so
  // that PlayerFell starts from a living one. The dropped gun must begin at that lowered position.
  night.dead = true;
  const glm::vec3 held(Posed()[3]);
  night.dead = false;
  night.PlayerFell(4, false);
  ASSERT_TRUE(night.droppedGun.active);
  EXPECT_TRUE(Near(night.droppedGun.position, held, 1e-5f));
}

}  // namespace
}  // namespace hv::game
