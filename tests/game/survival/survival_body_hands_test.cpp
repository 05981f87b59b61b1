// The player's body and hands each frame: the chest flashlight on a posed
// chest, the hold parameters, the hands' directions, the finger poses, the
// right hand's place, the held item seen from outside, the left hand's
// target, the long gun's outline and the game's hand-over to its animators.
// The body is a fake whose bones the test places; the rigs are hand-written.
// Expected values are composed here from the formulas and glm's own turns.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "game/session/game.h"
#include "game/survival/survival_night.h"
#include "render/scene/gpu_mesh.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265358979f;
const glm::vec3 kX(1.0f, 0.0f, 0.0f), kY(0.0f, 1.0f, 0.0f), kZ(0.0f, 0.0f, 1.0f);

glm::mat4 T(const glm::vec3& t) { return glm::translate(glm::mat4(1.0f), t); }
glm::mat4 R(float angle, const glm::vec3& axis) { return glm::rotate(glm::mat4(1.0f), angle, axis); }
// Matrices act from right to left, so a point is turned about z first, then y, then x. Changing
// the order of the product changes the expected chest mount.
glm::mat4 Euler(const glm::vec3& a) { return R(a.x, kX) * R(a.y, kY) * R(a.z, kZ); }
glm::vec3 At(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }
// The smooth step used by nearly all blends below: the input is clamped to 0..1 and eased at both
// ends. S(0.5) is 0.5, S(0.6) is 0.36 * 1.8 = 0.648, and anything at or above 1 gives exactly 1.
float S(float x) {
  x = std::fmin(std::fmax(x, 0.0f), 1.0f);
  return x * x * (3.0f - 2.0f * x);
}
// glm stores columns, so the three axes come first and the origin is the fourth column with w = 1;
// the zeros keep the axes free of translation.
glm::mat4 Cols(const glm::vec3& x, const glm::vec3& y, const glm::vec3& z, const glm::vec3& o) {
  return glm::mat4(glm::vec4(x, 0.0f), glm::vec4(y, 0.0f), glm::vec4(z, 0.0f), glm::vec4(o, 1.0f));
}

::testing::AssertionResult Near(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-4f) {
  // The check is written as "close enough succeeds", so a NaN in either vector makes the
  // comparison false and falls through to the failure.
  if (glm::distance(got, want) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x << " " << got.y << " " << got.z << ") against (" << want.x
                                       << " " << want.y << " " << want.z << ")";
}
::testing::AssertionResult Near(const glm::vec4& got, const glm::vec4& want, float tolerance = 1e-5f) {
  if (glm::distance(got, want) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x << " " << got.y << " " << got.z << " " << got.w
                                       << ") against (" << want.x << " " << want.y << " " << want.z << " " << want.w
                                       << ")";
}
::testing::AssertionResult Near(const glm::mat4& got, const glm::mat4& want, float tolerance = 1e-4f) {
  // Compares element by element, so one wrong entry is named by its column and row. The negated
  // test makes a NaN count as a mismatch, which a plain "greater than" would let pass.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!(std::fabs(got[c][r] - want[c][r]) <= tolerance))
        return ::testing::AssertionFailure() << "column " << c << " row " << r << ": " << got[c][r] << " against "
                                             << want[c][r];
  return ::testing::AssertionSuccess();
}

// A posed body whose bones the test places; its torso pushes every point by
// a fixed vector.
class FakeBody final : public SurvivalNight::PosedBody {
 public:
  // The transparent comparator lets find() take a string_view without building a std::string.
  // Matrices are in body space: the tests put Body() in front to reach the world.
  std::map<std::string, glm::mat4, std::less<>> bones;
  // Given back by Clearance for any point and margin, in body space. While it stays zero a test
  // can count the calls without moving the hand.
  glm::vec3 push{0.0f};
  // Collects the margin of each Clearance call, so a test can tell both that the torso was asked
  // and with how much room. It is mutable because Clearance is const; tests clear it just before
  // the call they mean to measure.
  mutable std::vector<float> margins;
  bool BoneMatrix(std::string_view name, glm::mat4& out) const override {
    const auto it = bones.find(name);
    // A missing bone returns false and leaves out as it was, so erasing an entry from the map is
    // how a test takes a bone away.
    if (it == bones.end()) return false;
    out = it->second;
    return true;
  }
  bool ArmBoneMatrix(std::string_view, glm::mat4&) const override { return false; }
  glm::vec3 Clearance(const glm::vec3&, float margin) const override {
    margins.push_back(margin);
    return push;
  }
};

// Gives the fingers different first and last values while the two middle ones are shared.
// Pose(1.2) has finger 1 at (1.21, 1.3, 1.0, 1.25) and finger 2 at (1.22, 1.3, 1.0, 1.3), so
// swapped fingers show up in x and w.
FingerPose Pose(float base) {
  FingerPose p;
  for (int f = 0; f < 5; ++f)
    p.fingers[static_cast<std::size_t>(f)] =
        glm::vec4(base + 0.01f * static_cast<float>(f), base + 0.1f, base - 0.2f, base + 0.05f * static_cast<float>(f));
  return p;
}

// Two equal reload keys: the sampled pose is the key itself at full weight.
std::vector<ReloadKey> Keys(float hand, float thumb) {
  ReloadKey k;
  k.hand = hand;
  k.thumb = thumb;
  // The right thumb has its own target, apart from fingers[0], so a test can see which of the two
  // a blend went to.
  k.right_thumb = {0.9f, -0.4f, 0.7f, 0.2f};
  k.fingers = Pose(1.2f);
  ReloadKey second = k;
  second.t = 1.0f;
  return {k, second};
}

const glm::vec3 kFeet(0.0f, 0.0f, 60.0f);
// A heading other than zero, together with feet away from the origin, keeps body space and world
// space apart: a matrix left in the wrong space then fails its comparison.
constexpr float kHeading = 0.6f;

class BodyHandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The night is switched on by its flag alone, without Start, so the tests control each value
    // themselves; the last test is the one that runs a real Start.
    night.active = true;
    game.freeCamera = true;  // the body is seen from outside
    game.player->Warp(kFeet, kHeading);
    // The night is given plain pointers to body, light and gunBody. They are members of the
    // fixture, so they outlast each test's statements.
    night.posedBodySeam = &body;
    body.bones["SKL_002_CHEST"] = T({0.0f, 1.3f, 0.02f}) * R(0.3f, kY) * R(-0.1f, kX);
    body.bones["SKL_023_RHAND"] = T({-0.3f, 1.1f, 0.3f}) * R(-1.2f, kY) * R(0.4f, kZ);
    // The lambda reads item when it is called, not when it is installed, and ignores the camera.
    // Wherever the night falls back to its own arm pose, the answer is therefore exactly item.
    night.poseArmsSeam = [this](const Camera&, glm::mat4& out) { out = item; };
    light.boundsMin = {-0.02f, -0.03f, -0.05f};
    night.armory.flashlight.mesh = &light;
    night.armory.flashlight.clip = {0.01f, 0.04f, -0.02f};
    night.armory.flashlight.mount = {0.05f, 0.08f, 0.12f};
    night.armory.flashlight.mount_turn = {0.2f, -0.5f, 0.1f};
    // The outline test reads the lower y (-0.12) and both z ends (-0.45 and 0.55) of this box.
    gunBody.boundsMin = {-0.03f, -0.12f, -0.45f};
    gunBody.boundsMax = {0.03f, 0.06f, 0.55f};
    // Slot 0 means no gun and is left alone. The term s differs per slot, for example 0.02 for
    // slot 2, so using another gun's rig gives visibly different numbers.
    for (int slot = 1; slot < 6; ++slot) {
      GunRig& rig = night.armory.guns[static_cast<std::size_t>(slot)];
      const float s = 0.01f * static_cast<float>(slot);
      // Slots 2, 4 and 5 are the long guns, 1 and 3 the hand guns. The same split is repeated in
      // the expected values of the tests, so a new slot has to be added there too.
      const bool longGun = slot == 2 || slot == 4 || slot == 5;
      rig.body = longGun ? &gunBody : nullptr;
      rig.wrist = {0.01f + s, -0.06f, -0.02f - s};
      rig.rake = 0.2f + s;
      rig.grip_turn = {0.1f, -0.15f + s, 0.25f};
      rig.support = {-0.01f, -0.03f - s, 0.05f};
      rig.support_turn = {0.05f, 0.3f, -0.2f + s};
      rig.sight_rear = {0.0f, 0.04f + s, 0.1f};
      rig.pump_grip = {0.0f, -0.02f, 0.32f + s};
      rig.lever_pivot = {0.0f, -0.04f, -0.03f};
      rig.fingers = Pose(0.3f + s);
      rig.support_fingers = Pose(0.6f + s);
    }
    // The item is placed in world space near the player's feet at z = 60, with turns about two
    // axes, so that a lost or swapped rotation cannot go unnoticed.
    item = T({0.4f, 1.2f, 59.6f}) * R(0.7f, kY) * R(0.1f, kX);
  }
  glm::mat4 Body() const {
    glm::mat4 b;
    PlayerBodyMatrix(*game.player, b);
    return b;
  }
  // The frame comes from the night's present state and no gun is passed, so night.weapon must be
  // set before calling this.
  glm::mat4 OnGun() const {
    glm::mat4 m;
    night.HandOnGunFrame(m);
    return m;
  }
  glm::mat4 Chest() const {
    glm::mat4 m(1.0f);
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns void.
    // If the night refuses, the test is marked failed and goes on with whatever m holds.
    EXPECT_TRUE(night.DemoChestMatrix(m));
    return m;
  }
  // Puts reload style 0, 2 or 3 on the held slot through the player's profile.
  void Style(int style) {
    ProgressRecord& record = game.survivalProfile;
    // The choice is written to the slot of the gun now held, so set night.weapon first and call
    // this again after changing it.
    const std::uint8_t slot = night.weapon;
    record.wskins = {0, 0, 0, 0, 0, 0};
    record.skins = 1;
    // The bits are 1 << style for styles 0, 2 and 3, that is 1, 4 and 8. The table below stores
    // style + 1, so style 3 is written as 4; its entry for style 1 is a filler that no test picks.
    record.reloads = 1 | 4 | 8;
    const std::uint8_t choice[4] = {1, 0, 3, 4};
    record.wreloads[slot] = choice[style];
    // Confirms that the profile really leads to the wanted style. Being fatal in a helper, it
    // leaves Style but not the calling test.
    ASSERT_EQ(night.HeldReloadStyle(), style);
  }

  // Members are built in the order they are declared: street has to come before game and night,
  // which are references into it.
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  FakeBody body;
  GpuMesh light, gunBody;
  glm::mat4 item{1.0f};
  Camera camera;
};

// ---- the chest flashlight

TEST_F(BodyHandsTest, TheChestFlashlightsClipSitsOnTheMountOfThePosedChest) {
  const ChestFlashlight& f = night.armory.flashlight;
  // The bone is in body space, so the player's body matrix goes in front to give the chest in the
  // world.
  const glm::mat4 chest = Body() * body.bones["SKL_002_CHEST"];
  const glm::mat4 got = Chest();
  // Read from the right: the clip point is moved to the origin, the model is turned about it, and
  // the result is carried to the mount. The clip therefore lands on the mount whatever the turn
  // is, which the next check tests on its own.
  EXPECT_TRUE(Near(got, chest * T(f.mount) * Euler(f.mount_turn) * T(-f.clip)));
  EXPECT_TRUE(Near(At(got, f.clip), At(chest, f.mount)));
  // The draw-pose view's body is read the same way (through the same body).
  game.third.drawPose = true;
  EXPECT_TRUE(Near(Chest(), got));
}

// Takes away one requirement per case and asks each function that depends on the hanging
// flashlight; all have to refuse, and the hand-over must drop the left hand's pose.
TEST_F(BodyHandsTest, WithoutTheChestFlashlightNoLeftHandIsAskedFor) {
  night.weapon = 1;
  night.flashlightReachTime = 0.1f;  // a reach runs: the left hand would be asked
  struct Case {
    const char* what;
    bool model, active, chestBone, wakeThirdPerson;
  };
  const Case cases[] = {
      {"no flashlight model", false, true, true, false},
      {"no night", true, false, true, false},
      {"no chest bone", true, true, false, false},
      {"the wake-up in third person without its demo", true, true, true, true},
  };
  // Each round writes the model, the night flag and the wake flags anew, and the chest bone is put
  // back at the end, so no case inherits the lack of the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.armory.flashlight.mesh = c.model ? &light : nullptr;
    night.active = c.active;
    if (!c.chestBone) body.bones.erase("SKL_002_CHEST");
    night.waking = night.wakeThirdPerson = c.wakeThirdPerson;
    glm::mat4 out(2.0f);
    EXPECT_FALSE(night.DemoChestMatrix(out));
    EXPECT_FALSE(night.LeftHandTarget(camera, out));
    glm::mat4 onChest(1.0f);
    EXPECT_EQ(night.FlashlightHandOnChest(onChest), 0.0f);
    anim::PlayerAnimator animator;
    // Set beforehand so that the hand-over has to clear it; a fresh animator could pass without
    // anything being done. Index 0 is the left hand, index 1 the right.
    animator.handPoses[0].set = true;
    night.HandOverBody(animator, true, Body(), camera);
    EXPECT_FALSE(animator.handPoses[0].set);
    body.bones["SKL_002_CHEST"] = T({0.0f, 1.3f, 0.0f});
  }
  // With all of it the left hand takes the switch press.
  night.armory.flashlight.mesh = &light;
  night.active = true;
  night.waking = night.wakeThirdPerson = false;
  anim::PlayerAnimator animator;
  night.HandOverBody(animator, true, Body(), camera);
  EXPECT_TRUE(animator.handPoses[0].set);
  EXPECT_FLOAT_EQ(animator.handPoses[0].pose[13], 0.66f);  // the ring finger's curl of the press
}

TEST_F(BodyHandsTest, TheHandOnTheChestSwitchIsFixedOnTheFlashlightAndPressesIn) {
  glm::mat4 out(1.0f);
  EXPECT_EQ(night.FlashlightHandOnChest(out), 0.0f);  // no reach
  night.flashlightReachTime = 0.2f;                    // full reach, pressing
  // The press depth is asked from the night and fed into the expected offsets, so the test fixes
  // how the hand moves with the press without repeating its timing curve.
  const float press = night.FlashlightPress();
  ASSERT_GT(press, 0.0f);
  EXPECT_EQ(night.FlashlightHandOnChest(out), 1.0f);
  // The hand's frame in the flashlight's own space. The press changes z alone, by up to 0.012, so
  // the hand sinks in a straight line without turning.
  const glm::mat4 l = Cols({-0.5609826f, 0.771351f, -0.3005264f}, {0.1804695f, 0.4682515f, 0.864969f},
                           {0.8079166f, 0.4309967f, -0.4018862f}, {0.0471127f, -0.0647504f, 0.0685665f - 0.012f * press});
  EXPECT_TRUE(Near(out, Chest() * l));

  camera.position = {1.0f, 1.6f, 3.0f};
  camera.yaw = 0.5f;
  camera.pitch = -0.2f;
  glm::mat4 view(1.0f);
  EXPECT_EQ(night.FlashlightHandInView(camera, view), 1.0f);
  const glm::vec3 f = camera.Forward(), u = camera.Up();
  // A right-handed frame with z along the view. With up = (0, 1, 0) and forward = (0, 0, 1) the
  // first axis is (1, 0, 0), the viewer's left, which is why the left hand below has a positive x
  // of 0.195.
  const glm::mat4 frame = Cols(glm::normalize(glm::cross(u, f)), u, f, camera.position);
  const glm::mat4 lv = Cols({-0.3005264f, 0.5609826f, -0.771351f}, {0.380585f, 0.8120935f, 0.4423336f},
                            {0.8745506f, -0.1606317f, -0.4575571f},
                            {0.195f - 0.018f * press, -0.135f - 0.016f * press, 0.345f - 0.052f * press});
  EXPECT_TRUE(Near(view, frame * lv));
  // A negative time means that no reach runs, and the weight has to drop back to exactly 0.
  night.flashlightReachTime = -1.0f;
  EXPECT_EQ(night.FlashlightHandInView(camera, view), 0.0f);
}

// ---- the hold parameters

TEST_F(BodyHandsTest, HoldParametersFollowTheGunItsRaiseTheRunAndTheReload) {
  struct Case {
    const char* what;
    std::uint8_t weapon;
    bool dead;
    float shoulder, moveSpeed, reloadLevel, swapTimer;
  };
  // The first two rows carry a raised shoulder, a run and a reload on purpose: their zeros must
  // come from having no usable gun, not from inputs that are zero anyway.
  const Case cases[] = {
      {"no gun", 0, false, 0.8f, 2.4f, 0.5f, 0.0f},
      {"fallen", 1, true, 0.8f, 2.4f, 0.5f, 0.0f},
      {"hand gun at rest", 1, false, 0.0f, 1.0f, 0.0f, 0.0f},
      {"hand gun raised", 1, false, 0.9f, 1.0f, 0.0f, 0.0f},
      {"hand gun running", 1, false, 0.3f, 2.4f, 0.0f, 0.0f},
      {"hand gun reloading", 1, false, 0.0f, 1.0f, 0.8f, 0.0f},
      {"revolver mid-swap", 3, false, 0.2f, 1.8f, 0.0f, 0.4f},
      {"long gun at rest", 4, false, 0.0f, 1.0f, 0.0f, 0.0f},
      {"long gun raised", 2, false, 1.0f, 1.0f, 0.0f, 0.0f},
      {"long gun running", 5, false, 0.2f, 2.6f, 0.0f, 0.0f},
      {"long gun reloading", 2, false, 0.0f, 1.0f, 0.6f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.weapon = c.weapon;
    night.dead = c.dead;
    night.shoulder = c.shoulder;
    night.moveSpeed = c.moveSpeed;
    night.reloadLevel = c.reloadLevel;
    night.swapTimer = c.swapTimer;
    const bool gun = c.weapon != 0 && !c.dead;
    const bool longGun = c.weapon == 2 || c.weapon == 4 || c.weapon == 5;
    // The run's share goes from 0 at speed 1.5 to 1 at 2.65, and k eases it in between 0.1 and
    // 0.55 of that. At 2.4 the share is 0.78, past 0.55, so k is already 1; at 1.8 it is 0.26 and
    // k about 0.29.
    const float run = std::fmin(std::fmax((c.moveSpeed - 1.5f) / 1.15f, 0.0f), 1.0f);
    const float k = S((run - 0.1f) / 0.45f);
    const float d = c.shoulder;
    // The lift of the low hold. For a hand gun the reload counts once it exceeds the floor: level
    // 0.8 gives 0.48, while a level of 0.5 would give 0.3 and stays at 0.38.
    const float b = longGun ? 0.48f : std::fmax(0.6f * c.reloadLevel, 0.38f);
    const float raise = gun ? d * (1.0f - k) : 0.0f;
    // The lift blends the low hold toward 0.9 with the raise, and the run draws the whole toward
    // 0.34. The raised hand gun, d = 0.9 and k = 0, has 0.81 + 0.1 * 0.38 = 0.848; the running
    // one, k = 1, has 0.34 and no raise at all.
    const float lift = gun ? (0.9f * d + (1.0f - d) * b) * (1.0f - k) + 0.34f * k : 0.0f;
    // The offset fades with the reload, the raise and the swap, and a run keeps 0.65 of it for a
    // long gun and 0.25 for a hand gun. For the running hand gun, d = 0.3 and k = 1, x is 0.16 *
    // 0.7 * 0.25 = 0.028.
    const glm::vec2 carry = gun ? (longGun ? glm::vec2(0.3f, 0.05f) : glm::vec2(0.16f, 0.04f)) * (1.0f - c.reloadLevel) *
                                      (1.0f - d) * ((longGun ? 0.65f : 0.25f) * k + 1.0f - k) * (1.0f - S(c.swapTimer))
                                : glm::vec2(0.0f);
    EXPECT_NEAR(night.GunHoldRaise(), raise, 1e-6f);
    EXPECT_NEAR(night.GunHoldLift(), lift, 1e-6f);
    EXPECT_NEAR(glm::distance(night.GunCarryOffset(), carry), 0.0f, 1e-6f);

    // What the animator is handed from outside, and nothing from the eyes.
    anim::PlayerAnimator animator;
    night.HandOverBody(animator, true, Body(), camera);
    EXPECT_NEAR(animator.survivalHold.raise, raise, 1e-6f);
    EXPECT_NEAR(animator.survivalHold.lift, lift, 1e-6f);
    EXPECT_EQ(animator.survivalHold.twoHanded, longGun);
    // The grip pose depends on the weapon alone and is still set for the fallen player, while the
    // override of the right hand's place needs a gun in living hands.
    EXPECT_EQ(animator.handPoses[1].set, c.weapon != 0) << "the right hand's grip";
    EXPECT_EQ(animator.survivalHold.rightOverrideOn, gun);
    if (!gun) {
      EXPECT_FALSE(animator.survivalHold.handDirectionsSet[0] || animator.survivalHold.handDirectionsSet[1]);
    }
    // The same animator is handed over again, now as seen from the eyes, so the values of the call
    // above must be reset and not merely left unwritten.
    night.HandOverBody(animator, false, Body(), camera);
    EXPECT_EQ(animator.survivalHold.raise, 0.0f);
    EXPECT_EQ(animator.survivalHold.lift, 0.0f);
    EXPECT_EQ(animator.survivalHold.carry, glm::vec2(0.0f));
    EXPECT_FALSE(animator.survivalHold.rightOverrideOn);
    EXPECT_EQ(animator.bodyParameters[1], 0.0f);
  }
  // A running action lowers the carry offset away.
  night.weapon = 1;
  night.dead = false;
  night.shoulder = night.reloadLevel = night.swapTimer = 0.0f;
  night.moveSpeed = 1.0f;
  // Taken before the shove starts. The last check shows it was above zero, without which the zero
  // during the shove would prove nothing.
  const glm::vec2 resting = night.GunCarryOffset();
  night.meleeTime = 0.12f;  // the shove's thrust at its height
  EXPECT_EQ(night.GunCarryOffset(), glm::vec2(0.0f));
  EXPECT_GT(resting.x, 0.0f);
}

// ---- the hands' directions

TEST_F(BodyHandsTest, HandDirectionsTakeTheFirstCaseThatApplies) {
  // Stored in x of an expected direction. No real direction here comes near 99, so the exact
  // comparison in the loop is a sound marker.
  constexpr float kNone = 99.0f;  // the hand is not set
  struct Case {
    const char* what;
    std::uint8_t weapon;
    bool pipe, dead;
    float melee, reloadTimer, reloadLevel, shoulder, moveSpeed, reach;
    glm::vec3 right, left;
  };
  const float reachHalf = 0.5f;  // S(0.085 / 0.17)
  // The long gun's right hand moves between two directions by the smoothed reload level. At 0.6
  // the weights are 0.648 and 0.352, so x is -0.64 * 0.352 - 0.36 * 0.648, about -0.459.
  const float l6 = S(0.6f), u6 = 1.0f - l6;
  // Long gun low and running: f = 0.1 (1 - k), k the run's carry.
  const float k = S(((2.0f - 1.5f) / 1.15f - 0.1f) / 0.45f);
  // At speed 2.0 k is about 0.84, which leaves 0.016 of the 0.1 raise. S of that is nearly 0, so
  // the blend toward the running direction, gLow, is about 0.84 as well.
  const float fLow = 0.1f * (1.0f - k), gLow = k * (1.0f - S(fLow));
  // Revolver raised while running.
  const float kr = S(((2.2f - 1.5f) / 1.15f - 0.1f) / 0.45f);
  // At speed 2.2 the run's share is 0.61 and kr reaches 1. That removes the whole raise: fr and ur
  // are 0, Br and Cr are 1, Dr is 0, and the expected right hand is just the running direction
  // (-0.3, -0.94, -0.18) in spite of the shoulder at 0.8.
  const float fr = 0.8f * (1.0f - kr), ur = S(fr), Br = 1.0f - ur, Cr = kr * Br, Dr = 1.0f - Cr;
  const glm::vec3 revolverRight(Dr * (-0.12f * ur - 0.28f * Br) - 0.3f * Cr, Dr * (-0.95f * Br - 0.98f * ur) - 0.94f * Cr,
                                (-0.08f * ur - 0.18f * Br) * Dr - 0.18f * Cr);
  // A hand gun at rest with the reach half way.
  const glm::vec3 restLeft(0.28f, -0.95f, -0.18f);
  // The direction of a full reach. The half-way reach mixes it evenly with the resting left hand,
  // so x is 0.14 + 0.375 = 0.515; with no gun it is taken whole, since there is nothing to mix it
  // with.
  const glm::vec3 reachTo(0.75f, -0.78f, 0.12f);
  // Rows go from the strongest claim to the weakest: strike, shove, reload, then the hold by raise
  // and run. In the pipe row S(1/3) is about 0.259, so the right hand's y has come down from 0.25
  // to about -0.05.
  const Case cases[] = {
      {"pipe strike", 1, true, false, 0.2f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
       {-0.85f, 0.25f - 1.15f * S((0.2f - 0.15f) / 0.15f), -0.15f}, {kNone, 0, 0}},
      {"long gun shove above its threshold", 4, false, false, 0.12f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
       {-0.85f, -0.35f, -0.1f}, {0.85f, -0.35f, -0.1f}},
      {"hand gun shove", 1, false, false, 0.12f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, {-0.5f, -0.4f, -0.8f}, {kNone, 0, 0}},
      {"long gun reloading", 2, false, false, -1.0f, 0.5f, 0.6f, 0.0f, 1.0f, 0.0f,
       {-0.64f * u6 - 0.36f * l6, -0.82f * u6 - 0.95f * l6, -0.22f * u6 - 0.16f * l6}, {0.65f, -0.8f, -0.18f}},
      {"long gun low and running", 5, false, false, -1.0f, 0.0f, 0.0f, 0.1f, 2.0f, 0.0f,
       {-0.42f * (1.0f - gLow) - 0.48f * gLow, -0.92f * (1.0f - gLow) - 0.9f * gLow, -0.18f * (1.0f - gLow) - 0.18f * gLow},
       {0.4f * (1.0f - gLow) + 0.44f * gLow, -0.94f * (1.0f - gLow) - 0.92f * gLow, -0.18f * (1.0f - gLow) - 0.16f * gLow}},
      {"long gun raised", 4, false, false, -1.0f, 0.0f, 0.0f, 0.9f, 1.0f, 0.0f, {-0.45f, -0.92f, -0.18f},
       {0.36f, -0.98f, 0.02f}},
      {"hand gun low with a reload", 1, false, false, -1.0f, 0.4f, 0.5f, 0.0f, 1.0f, 0.0f,
       {-0.63f, -0.75f, -0.15f}, {0.65f, -0.75f, -0.15f}},
      {"revolver raised and running", 3, false, false, -1.0f, 0.0f, 0.0f, 0.8f, 2.2f, 0.0f, revolverRight,
       {(0.28f * Br + 0.55f * ur) * Dr + 0.32f * Cr, (-0.95f * Br - 0.95f * ur) * Dr - 0.94f * Cr, revolverRight.z}},
      {"hand gun at rest with the reach", 1, false, false, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.085f,
       {-0.28f, -0.95f, -0.18f}, restLeft * (1.0f - reachHalf) + reachHalf * reachTo},
      {"only the reach", 0, false, false, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.085f, {kNone, 0, 0}, reachTo},
      {"fallen", 4, false, true, -1.0f, 0.0f, 0.0f, 0.9f, 1.0f, 0.0f, {kNone, 0, 0}, {kNone, 0, 0}},
  };
  // An odd value that none of the cases touches, so the kick that comes out can only be this one
  // passed through, whatever else the hands do.
  night.recoilLift = 0.37f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.weapon = c.weapon;
    night.meleePipe = c.pipe;
    night.meleeWindup = 0.0f;
    night.meleeTime = c.melee;
    night.dead = c.dead;
    night.reloadTimer = c.reloadTimer;
    night.reloadLevel = c.reloadLevel;
    night.shoulder = c.shoulder;
    night.moveSpeed = c.moveSpeed;
    // The table writes 0 for "no reach", but a time of 0 is not negative, so it is turned into the
    // -1 that stands for none.
    night.flashlightReachTime = c.reach > 0.0f ? c.reach : -1.0f;
    bool twoHanded = false;
    float kick = 0.0f, weight = 0.0f;
    SurvivalNight::HandDirection left, right;
    night.HandDirections(twoHanded, kick, left, right, weight);
    EXPECT_EQ(twoHanded, c.weapon == 2 || c.weapon == 4 || c.weapon == 5);
    EXPECT_EQ(kick, 0.37f);
    EXPECT_EQ(weight, 1.0f);
    EXPECT_EQ(right.set, c.right.x != kNone);
    if (right.set) {
      EXPECT_TRUE(Near(right.direction, c.right, 1e-5f)) << "right";
    }
    EXPECT_EQ(left.set, c.left.x != kNone);
    if (left.set) {
      EXPECT_TRUE(Near(left.direction, c.left, 1e-5f)) << "left";
    }
  }
  // A long gun's shove under its threshold is the long gun's hold.
  night.weapon = 2;
  night.dead = false;
  night.meleePipe = false;
  night.meleeTime = 0.02f;
  night.shoulder = night.reloadTimer = night.reloadLevel = 0.0f;
  night.moveSpeed = 1.0f;
  night.flashlightReachTime = -1.0f;
  // The shove has to be under way but weak for this check to mean anything. A weight of 0 would be
  // no shove, and one above the threshold would give the shove's direction from the table instead
  // of the low hold's.
  ASSERT_GT(night.ShoveThrustWeight(), 0.0f);
  ASSERT_LT(night.ShoveThrustWeight(), 0.3f);
  bool twoHanded = false;
  float kick = 0.0f, weight = 0.0f;
  SurvivalNight::HandDirection left, right;
  night.HandDirections(twoHanded, kick, left, right, weight);
  EXPECT_TRUE(Near(right.direction, {-0.42f, -0.92f, -0.18f}, 1e-5f));
}

// ---- finger poses

TEST_F(BodyHandsTest, GripFingersFollowTheTriggerTheKeyedThumbAndTheSights) {
  GunRig& rig = night.armory.guns[1];
  rig.trigger_index = {0.9f, 0.1f, 0.2f, 0.3f};
  rig.trigger_index_present = true;
  game.freeCamera = false;  // from the eyes: no clamps
  night.weapon = 1;
  // Half raised, S gives 0.5, so the index finger is midway between the rig's curl and the trigger
  // curl: its first value is (0.32 + 0.9) / 2 = 0.61. The thumb is not part of this blend.
  night.gunRaised = 0.5f;
  FingerPose out;
  night.GunGripFingers(out, rig);
  EXPECT_TRUE(out.set);
  EXPECT_TRUE(Near(out.fingers[1], glm::mix(rig.fingers.fingers[1], rig.trigger_index, S(0.5f))));
  EXPECT_TRUE(Near(out.fingers[0], rig.fingers.fingers[0]));
  // A keyed pose blends the thumb by its thumb weight.
  rig.reload_keys = Keys(0.4f, 0.7f);
  night.reloadPoseWeight = 1.0f;
  night.GunGripFingers(out, rig);
  EXPECT_TRUE(Near(out.fingers[0], glm::mix(rig.fingers.fingers[0], glm::vec4(0.9f, -0.4f, 0.7f, 0.2f), 0.7f)));
  // A long gun opens the thumb with the sights.
  night.reloadPoseWeight = 0.0f;
  night.weapon = 4;
  // The thumb's curls shrink toward zero as the sights come up: S(0.3) is 0.216, which leaves
  // 0.784 of each value.
  night.sightsBlend = 0.3f;
  GunRig& lever = night.armory.guns[4];
  night.GunGripFingers(out, lever);
  EXPECT_TRUE(Near(out.fingers[0], lever.fingers.fingers[0] * (1.0f - S(0.3f))));
  // The right hand's pose is the held gun's grip; none without a gun.
  night.RightHandFingers(out);
  EXPECT_TRUE(out.set);
  night.weapon = 0;
  night.RightHandFingers(out);
  EXPECT_FALSE(out.set);
}

TEST_F(BodyHandsTest, SeenFromOutsideTheGripIsClampedAndCurled) {
  struct Case {
    std::uint8_t weapon;
    glm::vec4 thumb;
    glm::vec4 indexAdd;
    glm::vec3 least;
  };
  // S(0.4) is 0.352, so the lever gun's index finger gets the factor 0.5 * 0.352 + 0.5 = 0.676,
  // and its second value grows by 0.338. Half of the addition is thus there even before the gun is
  // raised.
  const float raised = S(0.4f);
  const Case cases[] = {
      {1, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.52f, 0.36f, 0.24f}},
      {3, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.52f, 0.36f, 0.24f}},
      {2, {0.22f, 1.93f, 1.62f, 1.4f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.32f, 0.2f}},
      {4, {0.22f, 1.93f, 1.62f, 1.4f}, (0.5f * raised + 0.5f) * glm::vec4(0.0f, 0.5f, 0.7f, 0.5f), {0.5f, 0.32f, 0.2f}},
  };
  night.gunRaised = 0.4f;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.weapon));
    night.weapon = c.weapon;
    GunRig& rig = night.armory.guns[c.weapon];
    // A thumb far out of the clamps and low curls.
    rig.fingers.fingers[0] = {0.1f, 0.2f, -0.9f, 0.8f};
    for (std::size_t f = 1; f < 5; ++f) rig.fingers.fingers[f] = {0.05f, 0.1f, 0.1f, 0.1f};
    rig.fingers.fingers[4].y = 0.9f;  // a curl above the floor stays
    FingerPose out;
    night.GunGripFingers(out, rig);
    const bool hand = c.weapon == 1 || c.weapon == 3;
    EXPECT_TRUE(Near(out.fingers[0], hand ? glm::vec4(0.1f, 0.58f, -0.35f, 0.25f) : c.thumb));
    EXPECT_TRUE(Near(out.fingers[1], rig.fingers.fingers[1] + c.indexAdd));
    // The floors hold from the middle finger on and spare the first value. The index finger is
    // checked apart above, because it keeps its low curls.
    for (std::size_t f = 2; f < 5; ++f) {
      EXPECT_NEAR(out.fingers[f].x, 0.05f, 1e-6f);
      EXPECT_NEAR(out.fingers[f].y, f == 4 ? 0.9f : c.least.x, 1e-6f);
      EXPECT_NEAR(out.fingers[f].z, c.least.y, 1e-6f);
      EXPECT_NEAR(out.fingers[f].w, c.least.z, 1e-6f);
    }
  }
}

TEST_F(BodyHandsTest, SupportFingersAreTheRigsOrFixedCurlsBlendedToTheKeyedPose) {
  night.weapon = 2;
  const GunRig& rig = night.armory.guns[2];
  FingerPose out;
  game.freeCamera = false;
  night.SupportFingers(out, rig);
  EXPECT_TRUE(out.set);
  // From the eyes the support hand uses the rig's own fingers; the outside view that follows puts
  // fixed curls in their place, one set for long guns and another for hand guns.
  for (std::size_t f = 0; f < 5; ++f) EXPECT_TRUE(Near(out.fingers[f], rig.support_fingers.fingers[f]));
  game.freeCamera = true;
  night.SupportFingers(out, rig);
  EXPECT_TRUE(Near(out.fingers[1], {-0.06f, 0.735f, 0.63f, 0.445f}));
  night.weapon = 1;
  night.SupportFingers(out, night.armory.guns[1]);
  EXPECT_TRUE(Near(out.fingers[2], {0.02f, 0.66f, 0.86f, 0.52f}));
  // A keyed pose: every finger toward its curls by the hand value, and seen
  // from outside the index finger closes on the middle one.
  night.armory.guns[1].reload_keys = Keys(0.5f, 0.0f);
  night.reloadPoseWeight = 1.0f;
  night.SupportFingers(out, night.armory.guns[1]);
  const FingerPose key = Pose(1.2f);
  // The middle finger is blended first because the index finger then closes 0.425 of the way
  // toward it. Second values: middle (0.66 + 1.3) / 2 = 0.98, index 0.93, which ends at about
  // 0.951. The index keeps its own first value.
  const glm::vec4 middle = glm::mix(glm::vec4(0.02f, 0.66f, 0.86f, 0.52f), key.fingers[2], 0.5f);
  const glm::vec4 index = glm::mix(glm::vec4(-0.05f, 0.56f, 0.78f, 0.44f), key.fingers[1], 0.5f);
  EXPECT_TRUE(Near(out.fingers[2], middle));
  EXPECT_TRUE(Near(out.fingers[1], glm::vec4(index.x, glm::mix(glm::vec3(index.y, index.z, index.w),
                                                               glm::vec3(middle.y, middle.z, middle.w), 0.425f))));
  game.freeCamera = false;
  night.SupportFingers(out, night.armory.guns[1]);
  // From the eyes the blend starts at the rig's fingers again, and the index finger is not drawn
  // to the middle one.
  EXPECT_TRUE(Near(out.fingers[1], glm::mix(night.armory.guns[1].support_fingers.fingers[1], key.fingers[1], 0.5f)));
}

TEST_F(BodyHandsTest, TheLeftHandsFingersTakeTheFirstActionThatRuns) {
  FingerPose press, support, flare;
  night.SwitchPressFingers(press);
  night.FlareThrowFingers(flare);
  night.weapon = 1;
  night.SupportFingers(support, night.armory.guns[1]);
  const FingerPose shove = [] {
    FingerPose p;
    p.fingers = {glm::vec4(0.3f, 0.1f, 0.1f, 0.0f), glm::vec4(-0.05f, 0.12f, 0.12f, 0.06f),
                 glm::vec4(0.0f, 0.12f, 0.12f, 0.06f), glm::vec4(0.03f, 0.14f, 0.14f, 0.08f),
                 glm::vec4(0.08f, 0.18f, 0.16f, 0.1f)};
    return p;
  }();
  struct Case {
    const char* what;
    std::uint8_t weapon;
    bool outside;
    float reach, melee, flare;
    const FingerPose* want;  // null: not set
  };
  // Several actions run at once in the upper rows, so each row shows which one wins. The shove
  // pose needs both a hand gun and the outside view; with a long gun the flare shows through.
  const Case cases[] = {
      {"the reach over all", 1, true, 0.1f, 0.12f, 0.2f, &press},
      {"a hand gun's shove from outside", 1, true, -1.0f, 0.12f, 0.2f, &shove},
      {"a long gun's shove keeps the flare", 2, true, -1.0f, 0.12f, 0.2f, &flare},
      {"from the eyes no shove pose", 1, false, -1.0f, 0.12f, -1.0f, &support},
      {"the flare", 1, true, -1.0f, -1.0f, 0.2f, &flare},
      {"the support grip", 1, true, -1.0f, -1.0f, -1.0f, &support},
      {"nothing without a gun", 0, true, -1.0f, -1.0f, -1.0f, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.weapon = c.weapon;
    game.freeCamera = c.outside;
    night.flashlightReachTime = c.reach;
    night.meleeTime = c.melee;
    night.flareTimer = c.flare;
    FingerPose out;
    night.LeftHandFingers(out);
    EXPECT_EQ(out.set, c.want != nullptr);
    if (c.want == nullptr) continue;
    const FingerPose* want = c.want;
    FingerPose fresh;
    // The support grip changes with the weapon and the view, so it is worked out again for the row
    // at hand; the copy made at the top serves as a marker to compare against.
    if (want == &support) {
      night.SupportFingers(fresh, night.armory.guns[c.weapon]);
      want = &fresh;
    }
    for (std::size_t f = 0; f < 5; ++f) EXPECT_TRUE(Near(out.fingers[f], want->fingers[f])) << "finger " << f;
  }
  EXPECT_TRUE(Near(press.fingers[4], {0.1f, 0.74f, 0.8f, 0.52f}));
}

// ---- the right hand and the gun in it

TEST_F(BodyHandsTest, TheRightHandSitsOnTheGunInBodySpace) {
  night.weapon = 1;
  glm::mat4 out(1.0f);
  ASSERT_TRUE(night.RightHandMatrix(Body(), camera, out));
  // The item is in the world, OnGun places the hand on it, and the inverse takes the result into
  // body space, where the bones live.
  EXPECT_TRUE(Near(out, glm::inverse(Body()) * item * OnGun()));
  // A given body matrix is the one undone.
  const glm::mat4 other = T({1.0f, 0.0f, 2.0f}) * R(0.4f, kY);
  // The result is relative to the matrix that was passed, not to the player's own, so a caller has
  // to draw the body with the same matrix or the hand leaves the gun.
  ASSERT_TRUE(night.RightHandMatrix(other, camera, out));
  EXPECT_TRUE(Near(other * out, item * OnGun()));
  night.weapon = 0;
  EXPECT_FALSE(night.RightHandMatrix(Body(), camera, out));
  night.weapon = 3;
  night.dead = true;
  EXPECT_FALSE(night.RightHandMatrix(Body(), camera, out));
  night.dead = false;
  night.active = false;
  EXPECT_FALSE(night.RightHandMatrix(Body(), camera, out));
}

TEST_F(BodyHandsTest, WithoutAGunTheRightHandIsTheNightsOnlyDuringAPipeStrike) {
  night.weapon = 0;
  glm::mat4 out(1.0f);
  EXPECT_FALSE(night.RightHandMatrix(Body(), camera, out)) << "idle";
  night.meleeTime = 0.2f;
  EXPECT_FALSE(night.RightHandMatrix(Body(), camera, out)) << "a shove";
  night.meleePipe = true;
  glm::mat4 swing, handFrame;
  // The swing is placed by the night's arms camera, not by the view camera itself. With empty
  // hands the hand frame still comes from the rig of slot 1.
  ASSERT_TRUE(night.PipeSwingMatrix(night.ArmsCamera(camera), swing));
  SurvivalNight::GunHandFrame(handFrame, night.armory.guns[1]);
  ASSERT_TRUE(night.RightHandMatrix(Body(), camera, out));
  EXPECT_TRUE(Near(Body() * out, swing * handFrame));
  night.meleeTime = 0.6f;  // the strike has let go
  ASSERT_EQ(night.PipeHoldWeight(), 0.0f);
  EXPECT_FALSE(night.RightHandMatrix(Body(), camera, out));
}

TEST_F(BodyHandsTest, WithAGunTheRightHandGoesToTheStrikeByItsSmoothedWeight) {
  night.weapon = 1;
  night.meleePipe = true;
  glm::mat4 onGun, handFrame, swing, out;
  night.GunModelMatrix(onGun);
  SurvivalNight::GunHandFrame(handFrame, night.armory.guns[1]);
  const glm::vec3 grip(item * onGun[3]);
  for (const float t : {0.02f, 0.035f, 0.2f}) {
    SCOPED_TRACE(t);
    night.meleeTime = t;
    // The hold weight is smoothed once more before it blends the two places, so a linear blend
    // would miss at the early times.
    const float k = S(night.PipeHoldWeight());
    ASSERT_TRUE(night.PipeSwingMatrix(night.ArmsCamera(camera), swing));
    const glm::mat4 strike = swing * handFrame;
    ASSERT_TRUE(night.RightHandMatrix(Body(), camera, out));
    const glm::mat4 world = Body() * out;
    EXPECT_TRUE(Near(glm::vec3(world[3]), glm::mix(grip, glm::vec3(strike[3]), k)));
    // While the hand is on its way just its position is compared. The full matrix is compared when
    // S returns exactly 1, which it does for a weight of 1, so the exact float comparison is
    // sound.
    if (k == 1.0f) {
      EXPECT_TRUE(Near(world, strike));
    }
  }
}

TEST_F(BodyHandsTest, OnlyTheLeverGunTipsAboutItsLeverWhileItIsWorked) {
  struct Case {
    std::uint8_t weapon;
    float stroke;
    bool tipped;
  };
  const Case cases[] = {{4, 0.6f, true}, {4, 0.0f, false}, {2, 0.6f, false}, {1, 0.6f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.weapon));
    night.weapon = c.weapon;
    night.leverStroke = c.stroke;
    const GunRig& rig = night.armory.guns[c.weapon];
    glm::mat4 hand;
    SurvivalNight::GunHandFrame(hand, rig);
    glm::mat4 out;
    night.GunModelMatrix(out);
    const glm::mat4 want =
        c.tipped ? T(rig.lever_pivot) * R(-0.9f * c.stroke, kX) * T(-rig.lever_pivot) * hand : hand;
    EXPECT_TRUE(Near(out, want));
  }
}

TEST_F(BodyHandsTest, SeenFromOutsideTheHeldItemFollowsThePosedHandWithTheReloadFlourish) {
  night.weapon = 1;
  // The reverse of the right hand's case: there the hand is put on the gun, here the gun is put in
  // the posed hand. Multiplying base by OnGun() gives the hand bone back in the world.
  const glm::mat4 base = Body() * body.bones["SKL_023_RHAND"] * glm::inverse(OnGun());
  glm::mat4 out;
  EXPECT_TRUE(Near(night.HeldItemMatrix(out, camera), base));
  night.reloadTotal = 1.0f;
  night.reloadTimer = 0.3f;  // P = 0.7
  // The progress is 1 - 0.3 / 1.0, since the timer counts down from the total.
  const float p = 0.7f;
  struct Case {
    int style;
    glm::mat4 flourish;
  };
  // An envelope that is 0 up to 0.05 and from 0.95 on, so style 3 starts and ends in the plain
  // hold without a jump. At 0.7 both factors are clamped and e is 1.
  const float e = S((p - 0.05f) / 0.14f) * S((0.95f - p) / 0.14f);
  // Style 2 turns between progress 0.64 and 0.96. At 0.7 u is about 0.092, a turn of some 0.58
  // radians; at u = 1 the turn is a full circle and the sines are zero, so the gun is back where
  // it began.
  const float u = S((p - 0.64f) / 0.32f);
  const Case cases[] = {
      {0, glm::mat4(1.0f)},
      {2, T({0.0f, 0.055f * std::sin(kPi * u), 0.04f * std::sin(kPi * u)}) * R(2.0f * kPi * u, kX)},
      {3, T({0.0f, (0.11f + 0.02f * std::sin(4.0f * kPi * p)) * e, 0.22f * e}) * R(0.72f * e * std::sin(kPi * p), kY) *
              R(-0.25f * e * std::cos(2.0f * kPi * p), kX) * R(0.48f * e * std::sin(2.0f * kPi * p), kZ)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Style(c.style);
    EXPECT_TRUE(Near(night.HeldItemMatrix(out, camera), base * c.flourish, 2e-4f));
  }
  night.reloadTimer = 0.0f;
  // Otherwise PoseArms: from the eyes, with a pipe swing, without a hand bone, after a fall.
  const auto posed = [&] { return Near(night.HeldItemMatrix(out, camera), item); };
  game.freeCamera = false;
  EXPECT_TRUE(posed()) << "from the eyes";
  game.freeCamera = true;
  night.meleePipe = true;
  night.meleeTime = 0.2f;
  EXPECT_TRUE(posed()) << "a pipe swing";
  night.meleeTime = -1.0f;
  night.dead = true;
  EXPECT_TRUE(posed()) << "fallen";
  night.dead = false;
  body.bones.erase("SKL_023_RHAND");
  EXPECT_TRUE(posed()) << "no hand bone";
  // The held light's aim is the item's origin and forward axis.
  glm::vec3 point, direction;
  ASSERT_TRUE(night.HeldLightAim(camera, point, direction));
  EXPECT_TRUE(Near(point, glm::vec3(item[3])));
  EXPECT_TRUE(Near(direction, glm::normalize(glm::vec3(item[2]))));
  night.dead = true;
  EXPECT_FALSE(night.HeldLightAim(camera, point, direction));
}

// ---- the left hand's target

TEST_F(BodyHandsTest, TheLeftHandsTargetByActionGripAndReach) {
  night.weapon = 1;
  // Not zero, so a push that is applied where none belongs moves the hand by about 0.037, far
  // beyond the tolerance.
  body.push = {0.01f, 0.02f, -0.03f};
  const glm::mat4 b = Body();
  // The lambda returns the matrix by value, so the copy is made before its local m goes away.
  const glm::mat4 held = [&] {
    glm::mat4 m;
    return night.HeldItemMatrix(m, camera);
  }();
  glm::mat4 support;
  ASSERT_GE(night.SupportHandFrame(support), 0.5f);
  // The first small shift is made in the gun's space, before the support frame. The two turns come
  // after it in the hand's space, about a point 0.03 along the hand's x. The torso's push is
  // absent: a plain grip is not moved by it.
  const glm::mat4 grip = held * T(glm::vec3(0.003f, 0.001f, 0.003f)) * support * T({0.03f, 0.0f, 0.0f}) *
                         R(-0.03f, kY) * R(-0.02f, kZ) * T({-0.03f, 0.0f, 0.0f});
  glm::mat4 out;
  ASSERT_TRUE(night.LeftHandTarget(camera, out));
  EXPECT_TRUE(Near(out, grip)) << "the support grip with its fine offsets";

  // A shove with a hand gun replaces the grip by the shove frame.
  night.meleeTime = 0.12f;
  // The stronger of thrust and wind-up slides the hand from the near place to the far one; the
  // orientation stays fixed in body space.
  const float s = std::fmax(night.ShoveThrustWeight(), night.ShoveWindupWeight());
  const glm::mat4 shove = b * Cols({0.15f, 0.97f, 0.2f}, {0.0f, 0.2f, -0.98f}, {-0.9906f, 0.147f, 0.03f},
                                   glm::mix(glm::vec3(0.31f, 1.2f, 0.36f), glm::vec3(0.03f, 1.36f, 0.6f), s));
  ASSERT_TRUE(night.LeftHandTarget(camera, out));
  EXPECT_TRUE(Near(out, shove));
  // The full reach wins over the shove, and is not pushed out of the torso.
  night.flashlightReachTime = 0.2f;
  glm::mat4 reach;
  ASSERT_EQ(night.FlashlightHandOnChest(reach), 1.0f);
  body.margins.clear();
  ASSERT_TRUE(night.LeftHandTarget(camera, out));
  EXPECT_TRUE(Near(out, reach, 2e-4f));
  EXPECT_TRUE(body.margins.empty());
  // Half way the hand swings out in an arc and keeps clear of the torso.
  night.meleeTime = -1.0f;
  night.flashlightReachTime = 0.085f;
  const float r = night.FlashlightReach();
  ASSERT_NEAR(r, 0.5f, 1e-5f);
  night.FlashlightHandOnChest(reach);
  ASSERT_TRUE(night.LeftHandTarget(camera, out));
  // The factor 4r(1 - r) is 1 half way and 0 at both ends, so the hand leaves the grip and meets
  // the switch without a step. At r = 0.5 it bulges by 0.045 along the body's x and 0.055 along
  // its z.
  const glm::vec3 arc = 4.0f * r * (1.0f - r) *
                        (0.045f * glm::normalize(glm::vec3(b[0])) + 0.055f * glm::normalize(glm::vec3(b[2])));
  const glm::vec3 want =
      glm::vec3(grip[3]) * (1.0f - r) + glm::vec3(reach[3]) * r + arc + glm::mat3(b) * body.push;
  EXPECT_TRUE(Near(glm::vec3(out[3]), want));
  ASSERT_EQ(body.margins.size(), 1u);
  // The room asked for shrinks as the hand nears the chest, here to 0.045 * 0.5 = 0.0225; a fixed
  // margin would hold the hand off the switch.
  EXPECT_NEAR(body.margins[0], 0.045f * (1.0f - r), 1e-6f);
  // At 0.85 or more of the reach no push.
  night.flashlightReachTime = 0.16f;
  ASSERT_GE(night.FlashlightReach(), 0.85f);
  body.margins.clear();
  ASSERT_TRUE(night.LeftHandTarget(camera, out));
  EXPECT_TRUE(body.margins.empty());
}

TEST_F(BodyHandsTest, AFlareThrowHoldsTheLeftHandOverTheReach) {
  night.weapon = 1;
  night.flashlightReachTime = 0.2f;
  glm::mat4 reach, out;
  ASSERT_EQ(night.FlashlightHandOnChest(reach), 1.0f);
  ASSERT_TRUE(night.LeftHandTarget(camera, out));
  // Shows that the reach alone would win, so the change after the flare timer is set is due to the
  // throw.
  ASSERT_TRUE(Near(out, reach, 2e-4f)) << "the reach without a throw";
  night.flareTimer = 0.2f;
  glm::mat4 flare(1.0f);
  ASSERT_EQ(night.FlareHandMatrix(night.ArmsCamera(camera), flare), 1.0f);
  body.margins.clear();
  ASSERT_TRUE(night.LeftHandTarget(camera, out));
  // The push is zero in this test, so the hand stays exactly on the flare's frame and the recorded
  // margin is what shows that the torso was asked.
  EXPECT_TRUE(Near(out, flare, 2e-4f));
  ASSERT_EQ(body.margins.size(), 1u);
  EXPECT_NEAR(body.margins[0], 0.09f, 1e-6f) << "the throwing hand keeps clear of the torso";
}

TEST_F(BodyHandsTest, AKeyedPoseWithItsWholeHandTakesAwayTheGripsFineOffsets) {
  struct Case {
    std::uint8_t weapon;
    float hand;
  };
  // The offsets scale with g = 1 - hand. A hand value of 1 leaves none, so the target is simply
  // held * support; gun 5 with 0.4 keeps 0.6 of them: a shift of -0.0048 and turns of 0.084 and
  // 0.03.
  for (const Case& c : {Case{1, 1.0f}, Case{3, 1.0f}, Case{2, 1.0f}, Case{5, 0.4f}}) {
    SCOPED_TRACE(static_cast<int>(c.weapon));
    night.weapon = c.weapon;
    night.armory.guns[c.weapon].reload_keys = Keys(c.hand, 0.0f);
    night.reloadPoseWeight = 1.0f;
    glm::mat4 held, support, out;
    night.HeldItemMatrix(held, camera);
    // Asked after the keys and their weight are in place, because the support frame has to be the
    // one the night itself uses for the target.
    night.SupportHandFrame(support);
    const float g = 1.0f - c.hand;
    glm::mat4 want = held * support;
    if (c.weapon == 5)
      want = held * support * T({0.08f, -0.008f * g, 0.0f}) * R(0.14f * g, kY) * R(0.05f * g, kZ) *
             T({-0.08f, 0.0f, 0.0f});
    ASSERT_TRUE(night.LeftHandTarget(camera, out));
    EXPECT_TRUE(Near(out, want));
  }
}

TEST_F(BodyHandsTest, TheLeftHandHasNoTargetWithNothingToHoldItOrFromTheEyes) {
  glm::mat4 out;
  night.weapon = 0;
  EXPECT_FALSE(night.LeftHandTarget(camera, out)) << "no gun, no reach";
  night.weapon = 1;
  night.swapPending = true;
  EXPECT_FALSE(night.LeftHandTarget(camera, out)) << "a swap pending";
  night.swapPending = false;
  game.freeCamera = false;
  EXPECT_FALSE(night.LeftHandTarget(camera, out)) << "from the eyes";
  game.freeCamera = true;
  night.dead = true;
  EXPECT_FALSE(night.LeftHandTarget(camera, out)) << "fallen";
  night.dead = false;
  // With all conditions undone there is a target again, so each refusal above came from its one
  // change and not from the setup.
  EXPECT_TRUE(night.LeftHandTarget(camera, out));
}

// ---- the long gun's outline

TEST_F(BodyHandsTest, TheLongGunsOutlineIsItsFivePointsInBodySpace) {
  night.weapon = 5;
  const GunRig& rig = night.armory.guns[5];
  // Differs from the player's own body matrix, so an outline taken relative to the player and not
  // to the argument fails.
  const glm::mat4 body = T({0.5f, 0.0f, 60.0f}) * R(0.8f, kY);
  SurvivalNight::LongGunOutline out;
  night.LongGunGripFrame(out, body, camera);
  ASSERT_TRUE(out.set);
  const glm::mat4 m = glm::inverse(body) * item;
  // For this rig 0.09 - 0.1 = -0.01. The first point takes the lower of that and the box's -0.057,
  // so it never sits above the grip line.
  const float grip = rig.sight_rear.y - 0.1f;
  EXPECT_TRUE(Near(out.points[0], At(m, {0.0f, std::fmin(-0.12f + 0.063f, grip), -0.45f + 0.015f})));
  EXPECT_TRUE(Near(out.points[1], At(m, {0.0f, grip, rig.wrist.z})));
  // The third entry is a direction and not a place: mat3 drops the translation and leaves the
  // gun's up axis with a length of 0.055.
  EXPECT_TRUE(Near(out.points[2], glm::mat3(m) * glm::vec3(0.0f, 0.055f, 0.0f)));
  EXPECT_TRUE(Near(out.points[3], At(m, {0.0f, rig.pump_grip.y, rig.wrist.z})));
  EXPECT_TRUE(Near(out.points[4], At(m, {0.0f, rig.pump_grip.y, 0.55f})));
  // The same outline is used again after a successful call, so the function must clear its flag
  // itself; one that simply returned early would still look set.
  const auto unset = [&] { return !night.LongGunGripFrame(out, body, camera).set; };
  night.weapon = 1;
  EXPECT_TRUE(unset()) << "a hand gun";
  night.weapon = 2;
  night.armory.guns[2].body = nullptr;
  EXPECT_TRUE(unset()) << "no model";
  night.weapon = 4;
  night.dead = true;
  EXPECT_TRUE(unset()) << "fallen";
}

// ---- the game's hand-over

TEST_F(BodyHandsTest, TheTickHandsTheBodyToBothAnimatorsAndOnlyFromOutsideItsHold) {
  night.Start(0, 1, NightStart::FirstWave);
  // Put in place after Start, so that the tick reads the fake body and the test's flashlight
  // whatever Start did to either.
  night.posedBodySeam = &body;
  night.armory.flashlight.mesh = &light;
  night.weapon = 4;
  night.shoulder = 0.7f;
  game.freeCamera = false;
  game.third.on = true;  // third person: seen from outside for the hand-over
  game.Update(1.0f / 60.0f, {});
  // Both animators have to get the same state, since the body may be drawn from the walk or from
  // the other one.
  for (const anim::PlayerAnimator* a : {&game.player->walkAnimator, &game.player->bodyAnimator}) {
    EXPECT_GT(a->survivalHold.raise, 0.0f);
    EXPECT_TRUE(a->survivalHold.twoHanded);
    EXPECT_TRUE(a->survivalHold.handDirectionsSet[1]);
    EXPECT_TRUE(a->survivalHold.rightOverrideOn);
    EXPECT_TRUE(a->handPoses[1].set);
    EXPECT_TRUE(a->handPoses[0].set) << "the chest flashlight hangs: the left hand's pose";
  }
  // The next tick must take the outside values back from animators that still hold them, while the
  // two-handed flag stays.
  game.third.on = false;
  game.Update(1.0f / 60.0f, {});
  for (const anim::PlayerAnimator* a : {&game.player->walkAnimator, &game.player->bodyAnimator}) {
    EXPECT_EQ(a->survivalHold.raise, 0.0f);
    EXPECT_TRUE(a->survivalHold.twoHanded) << "the flag and the kick always";
    EXPECT_FALSE(a->survivalHold.handDirectionsSet[1]);
    EXPECT_FALSE(a->survivalHold.rightOverrideOn);
    EXPECT_FALSE(a->handPoses[0].set);
  }
  night.Stop();
  // No Update comes between, so Stop has to clear the animators itself.
  EXPECT_FALSE(game.player->walkAnimator.survivalHold.twoHanded);
}

}  // namespace
}  // namespace hv::game
