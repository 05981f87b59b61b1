// The first-person arms each frame: the rig under the camera, the inputs the
// player animator is handed (through a recording pose that answers with a
// palette of the test's choosing), the rig's correction from the posed
// shoulders, the arm and flare draws and the reload items in the hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "formats/anim/fmdl_skeleton.h"
#include "game/animation/player_animator.h"
#include "game/animation/pose_math.h"
#include "game/session/game.h"
#include "game/stages/player_controller.h"
#include "game/survival/survival_night.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "support/anim/player_body.h"
#include "support/game/player_motion_set.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using Actions = SurvivalNight::ArmActions;
using anim::Smoothstep;

constexpr float kPi = std::numbers::pi_v<float>;

// Compares component by component with expectations that do not stop the test, so a wrong vector
// reports each of its bad axes together with the given label.
void ExpectNear(const glm::vec3& got, const glm::vec3& want, const std::string& what, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// glm stores matrices by column, so the first index in a failure message is the column and
// [3][0..2] is the translation.
void ExpectNear(const glm::mat4& got, const glm::mat4& want, const std::string& what, float tolerance = 1e-4f) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], tolerance) << what << " [" << c << "][" << r << "]";
}

// An item turned from `hand` toward `seat` by w along the shorter arc and
// moved linearly, its axes scaled.
glm::mat4 Blended(const glm::mat4& hand, const glm::mat4& seat, float w, const glm::vec3& scale) {
  // slerp flips one quaternion's sign when that gives the shorter arc. quat_cast needs a pure
  // rotation, so the scale may not be part of either input matrix and is put on afterwards.
  const glm::quat q = glm::slerp(glm::quat_cast(glm::mat3(hand)), glm::quat_cast(glm::mat3(seat)), w);
  glm::mat4 out = glm::mat4_cast(q);
  // Scaling the first three columns stretches the item along its own turned axes. The translation
  // column is written after this, so the scale does not touch the place.
  for (int k = 0; k < 3; ++k) out[k] *= scale[k];
  out[3] = glm::vec4(glm::mix(glm::vec3(hand[3]), glm::vec3(seat[3]), w), 1.0f);
  return out;
}

// Gives each finger its own value, so Pose(0.3f) holds 0.30, 0.31, 0.32, 0.33 and 0.34. A swapped
// finger, or a swap between two poses of different base, then shows up in the comparison.
FingerPose Pose(float base) {
  FingerPose p;
  for (int f = 0; f < 5; ++f) p.fingers[static_cast<std::size_t>(f)] = glm::vec4(base + 0.01f * static_cast<float>(f));
  return p;
}

// Lays the pose out as the animator stores it: finger f fills entries 4f to 4f+3. The copy changes
// no value, so the tests can compare it for exact equality.
std::array<float, 20> Flat(const FingerPose& pose) {
  std::array<float, 20> out{};
  for (std::size_t f = 0; f < 5; ++f)
    for (int k = 0; k < 4; ++k) out[f * 4 + static_cast<std::size_t>(k)] = pose.fingers[f][k];
  return out;
}

// What one pose was handed, read from the animators and the controller.
struct PoseRecord {
  const anim::PlayerAnimator* animator = nullptr;
  // A copy of the call, whose pointers still refer to the caller's matrices. After the draw the
  // tests only check those pointers against null; the right target's contents are copied into
  // callRightTarget while the call is running.
  SurvivalNight::ArmPoseCall call;
  glm::mat4 rig{1.0f};  // the rig of this frame, before its correction
  glm::mat4 callRightTarget{1.0f};
  glm::mat4 rightTarget{1.0f};
  bool rightTargetOn = false;
  float rightTargetWeight = 0.0f;
  float leftAction = 0.0f;
  // By animator (walk, body): poles, hand poses, hip weights, settings.
  std::array<std::array<anim::PlayerAnimator::PoleHint, 2>, 2> poles{};
  // The first index is the animator, the second the hand, with 0 for the left and 1 for the right.
  // The poles and the settings are indexed the same way.
  std::array<std::array<anim::PlayerAnimator::StoredHandPose, 2>, 2> hands{};
  std::array<std::array<float, 2>, 2> hip{};
  std::array<std::array<anim::PlayerAnimator::HandSetting, 2>, 2> settings{};
  float poleWeight = 0.0f;
};

// Fixture that replaces the animator's pose with a lambda. Each Draw runs the real arm code; the
// lambda records what that code handed over and answers with `bones`, `palette` and `poseResult`,
// which a test may change beforehand. State in `night`, such as the shift and the twist, carries
// over from one Draw to the next within a test.
class ArmDrawsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    anim::PlayerMotionSet& set = anim::PlayerMotionSet::Shared();
    // The motion set is shared by the whole process, so it is emptied before binding here and
    // again in TearDown. Otherwise one test's skeleton would reach the next.
    set.Clear();
    anim::Skeleton skeleton;
    ASSERT_TRUE(anim::ReadFmdlSkeleton(skeleton, test::player::HumanoidFmdl()));
    // The local skeleton is moved from here, so the bone count and positions below are read from
    // the set and not from the local.
    set.BindRigAndSkeleton(anim::Rig{}, std::move(skeleton));
    const anim::Skeleton& sk = set.skeleton;
    bones.assign(sk.BoneCount(), glm::mat4(1.0f));
    // Each bone is a plain translation to its bind position without any turn, so a test can move a
    // shoulder by writing one column and work out the result by hand.
    for (std::size_t i = 0; i < bones.size(); ++i) bones[i] = glm::translate(glm::mat4(1.0f), sk.bindPositions[i]);
    // Three matrices that are not the identity: the draws must report three bones, and leaving out
    // the product of rig and palette would give a different result.
    palette.assign(3, glm::mat4(2.0f));

    player = owner.player.get();
    player->Warp(glm::vec3(1.0f, 0.0f, 3.0f), 0.4f);
    // The eye is derived from the body transform, so it has to be set after the warp. In body
    // space it lies 1.62 up and 0.08 ahead.
    player->eye = glm::vec3(player->BodyTransform() * glm::vec4(0.0f, 1.62f, 0.08f, 1.0f));
    camera.position = player->eye;
    camera.yaw = 0.4f;
    camera.pitch = 0.0f;

    // The meshes stay empty. The tests only compare their addresses to see which model was chosen.
    night.rightArmModel = &meshes[0];
    night.leftArmModel = &meshes[1];
    night.weapon = 1;
    night.armory.guns[1].fingers = Pose(0.3f);
    night.armory.guns[1].support_fingers = Pose(0.6f);
    // Takes its snapshot inside the call because the arm code clears these inputs, restores the
    // controller's values and corrects the rig once the pose returns. Reading them after Draw
    // would show the cleaned-up state.
    night.armPoser = [this](anim::PlayerAnimator& a, const SurvivalNight::ArmPoseCall& call,
                            std::vector<glm::mat4>& out) {
      PoseRecord r;
      r.animator = &a;
      r.call = call;
      r.rig = Rig();
      if (call.rightTarget != nullptr) r.callRightTarget = *call.rightTarget;
      r.rightTarget = player->rightHandTarget;
      r.rightTargetOn = player->rightHandTargetOn;
      r.rightTargetWeight = player->rightHandTargetWeight;
      r.leftAction = player->leftActionRunning;
      const anim::PlayerAnimator* both[2] = {&player->walkAnimator, &player->bodyAnimator};
      for (int k = 0; k < 2; ++k) {
        r.poles[k] = {both[k]->armPoleHints[0], both[k]->armPoleHints[1]};
        r.hands[k] = {both[k]->handPoses[0], both[k]->handPoses[1]};
        r.hip[k] = both[k]->hipPoseWeights;
        r.settings[k] = both[k]->handSettings;
      }
      // Read from the animator that was handed in, unlike the values above, which are taken from
      // both the walk and the body animator.
      r.poleWeight = a.rightPoleHintWeight;
      records.push_back(r);
      // The bones and the palette are written even when poseResult is false. A test of a failed
      // pose therefore shows that the return value alone holds back the correction, not a lack of
      // data.
      a.BoneMatrices() = bones;
      out = palette;
      return poseResult;
    };
  }
  void TearDown() override { anim::PlayerMotionSet::Shared().Clear(); }

  glm::vec3 EyeInBody() const {
    return glm::vec3(glm::inverse(player->BodyTransform()) * glm::vec4(player->eye, 1.0f));
  }
  // Computed from the camera, shift and twist as they are now, so a call after Draw gives the
  // corrected rig and not the one that frame was posed with.
  glm::mat4 Rig() const { return night.ArmRig(camera, EyeInBody()); }
  // Forward cross up points to the viewer's right, so positive side values lie to the right and
  // the left arm's poles have negative ones.
  glm::vec3 Side() const { return glm::normalize(glm::cross(camera.Forward(), camera.Up())); }
  std::vector<DrawItem> Draw(const Actions& actions = {}) {
    std::vector<DrawItem> out;
    night.AddArmDraws(out, camera, item, actions);
    return out;
  }
  // The world point of a bone as the posed skeleton and the rig put it.
  glm::vec3 BoneInWorld(const char* name, const glm::mat4& rig) const {
    // The fourth column of a bone matrix is its origin with w = 1, so the rig's translation
    // applies as well as its turn.
    return glm::vec3(rig * bones[static_cast<std::size_t>(anim::FindPlayerBone(name))][3]);
  }

  // The order of these three members matters: the game holds on to the file system and the night
  // to the game, and members are built from top to bottom and destroyed in reverse.
  Vfs vfs;
  Game owner{vfs, nullptr};
  SurvivalNight night{owner};
  PlayerController* player = nullptr;
  Camera camera;
  // Both moved and turned about a slanted axis, so a product taken in the wrong order gives a
  // visibly different matrix.
  glm::mat4 item = glm::translate(glm::mat4(1.0f), glm::vec3(1.1f, 1.4f, 2.6f)) *
                   glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0.2f, 1.0f, 0.1f));
  std::array<GpuMesh, 8> meshes;
  std::vector<glm::mat4> bones;
  std::vector<glm::mat4> palette;
  bool poseResult = true;
  std::vector<PoseRecord> records;
};

// ---- early return

TEST_F(ArmDrawsTest, NoRightArmOrAFallenPlayerDrawsAndChangesNothing) {
  // Either condition alone must stop the whole call. Values that differ from the defaults are put
  // in first, so a stray write, even of a default, is noticed.
  struct Case {
    const char* name;
    bool noArm;
    bool dead;
  };
  for (const Case& c : {Case{"no right arm", true, false}, Case{"fallen", false, true}}) {
    SCOPED_TRACE(c.name);
    records.clear();
    night.rightArmModel = c.noArm ? nullptr : &meshes[0];
    night.dead = c.dead;
    night.armShift = {0.01f, -0.02f, 0.03f};
    night.armTwist = 0.1f;
    night.flareHandLightOn = true;
    player->rightHandTarget = glm::mat4(3.0f);
    player->rightHandTargetOn = false;
    std::vector<DrawItem> out;
    night.AddArmDraws(out, camera, item);
    // The second call asks for the supporting left hand too, so a left action must not get past
    // the early return.
    Actions support;
    support.supportWeight = 1.0f;
    night.AddArmDraws(out, camera, item, support);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(records.empty()) << "nothing was posed";
    EXPECT_EQ(night.armShift, glm::vec3(0.01f, -0.02f, 0.03f));
    EXPECT_EQ(night.armTwist, 0.1f);
    EXPECT_TRUE(night.flareHandLightOn);
    EXPECT_EQ(player->rightHandTarget, glm::mat4(3.0f));
    EXPECT_FALSE(player->rightHandTargetOn);
  }
}

// ---- the rig

TEST_F(ArmDrawsTest, TheRigPutsTheEyeOnTheCameraLessTheShiftAndTwistsAboutTheNeck) {
  // Pitch and yaw are both off zero, so the camera's side, up and forward differ from the world
  // axes and a shift applied along world axes would fail.
  camera.pitch = 0.3f;
  camera.yaw = -1.1f;
  night.armShift = {0.05f, -0.02f, 0.04f};
  const glm::vec3 f = camera.Forward(), u = camera.Up(), s = Side();
  // The shift is given along side, up and forward and is subtracted: 0.05 to the side places the
  // body's eye point 0.05 to the left of the camera.
  const glm::vec3 shift = 0.05f * s - 0.02f * u + 0.04f * f;
  const glm::vec3 eye = EyeInBody();
  const glm::mat4 rig = Rig();
  ExpectNear(glm::vec3(rig * glm::vec4(eye, 1.0f)), camera.position - shift, "the eye point");
  // The body's forward (+Z) along the camera's yaw, level.
  const glm::vec3 ahead = glm::vec3(rig * glm::vec4(0, 0, 1, 0));
  // With w = 0 only the turn acts. The camera is pitched by 0.3, yet the body's forward must stay
  // level, so looking up or down does not tip the rig.
  ExpectNear(ahead, glm::normalize(glm::vec3(f.x, 0.0f, f.z)), "facing");

  night.armTwist = 0.5f;
  const glm::mat4 twisted = Rig();
  // The pivot is measured from the camera itself, not from the shifted eye: 0.034 behind, 0.216
  // below and 0.003 to the left. The settling test further down expects the midpoint of the
  // shoulders at the same offsets.
  const glm::vec3 neck = camera.position - 0.034f * f - 0.216f * u - 0.003f * s;
  // Read from right to left: move the pivot to the origin, turn about the vertical, move back. The
  // twist comes after the untwisted rig, hence aboutNeck * rig.
  const glm::mat4 aboutNeck = glm::translate(glm::mat4(1.0f), neck) *
                              glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0)) *
                              glm::translate(glm::mat4(1.0f), -neck);
  // Three points that are not on one line settle a rigid transform completely, so matching them
  // checks both the turn and the place.
  for (const glm::vec3& p : {eye, glm::vec3(0.2f, 1.45f, 0.0f), glm::vec3(-0.3f, 0.5f, 0.4f)})
    ExpectNear(glm::vec3(twisted * glm::vec4(p, 1.0f)), glm::vec3(aboutNeck * rig * glm::vec4(p, 1.0f)),
               "twisted about the neck");
}

// ---- the right hand

TEST_F(ArmDrawsTest, TheRightHandTakesTheItemInTheRigsFrameAndTheControllerGetsItsValuesBack) {
  // Taken while weapon 1 from SetUp is still selected. The cases below change night.weapon but
  // keep using these two matrices.
  glm::mat4 gunModel;
  night.GunModelMatrix(gunModel);
  glm::mat4 handFrame;
  night.GunHandFrame(handFrame, night.armory.guns[1]);
  const glm::mat4 strikeHand = glm::translate(glm::mat4(1.0f), glm::vec3(0.6f, 1.2f, 2.0f)) *
                               glm::rotate(glm::mat4(1.0f), 1.2f, glm::vec3(1, 0, 0));
  struct Case {
    const char* name;
    std::uint8_t weapon;
    float strike;
    bool found;
    float towardStrike;  // how far the hand's position has gone from the grip to the strike
  };
  // A strike moves the hand only once its hand was found; without that even weight 1 leaves it on
  // the grip. With weapon 0 there is no grip to start from, so a weight of 0.3 already puts the
  // hand fully on the strike.
  const Case cases[] = {
      {"the gun", 1, 0.0f, false, 0.0f},
      {"a strike without its hand", 1, 1.0f, false, 0.0f},
      {"a full strike", 1, 1.0f, true, 1.0f},
      {"half a strike", 1, 0.5f, true, Smoothstep(0.5f)},
      {"a strike with the flashlight", 0, 0.3f, true, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records.clear();
    night.weapon = c.weapon;
    // Unlikely values planted before each draw. The draw borrows these controller fields for the
    // pose, and the end of the loop checks that exactly these values are put back.
    player->rightHandTarget = glm::mat4(3.0f);
    player->rightHandTargetOn = false;
    player->rightHandTargetWeight = 0.25f;
    player->leftActionRunning = 0.5f;
    Actions actions;
    actions.strikeWeight = c.strike;
    actions.strikeHandFound = c.found;
    actions.strikeHand = strikeHand;
    Draw(actions);
    ASSERT_EQ(records.size(), 1u);
    const PoseRecord& r = records[0];
    const glm::mat4 grip = item * gunModel;
    const glm::mat4 target = strikeHand * handFrame;
    EXPECT_TRUE(r.rightTargetOn);
    EXPECT_EQ(r.rightTargetWeight, 1.0f);
    EXPECT_EQ(r.call.rightWeight, 1.0f);
    ASSERT_NE(r.call.rightTarget, nullptr);
    // The target reaches the pose by two routes, the call's pointer and the controller's field,
    // and both must carry the same matrix.
    EXPECT_EQ(r.callRightTarget, r.rightTarget);
    // The target is stored in the rig's frame, so the rig of that same frame has to be multiplied
    // on to compare it in the world.
    const glm::mat4 world = r.rig * r.rightTarget;
    if (c.towardStrike == 0.0f) {
      ExpectNear(world, grip, "the grip", 2e-4f);
    } else {
      // Part way through a strike only the position is compared. The full matrix, with its turn,
      // is checked just at the two ends, the grip and the complete strike.
      const glm::vec3 from = c.weapon != 0 ? glm::vec3(grip[3]) : glm::vec3(target[3]);
      ExpectNear(glm::vec3(world[3]), glm::mix(from, glm::vec3(target[3]), c.towardStrike), "the hand's place");
      if (c.towardStrike == 1.0f) ExpectNear(world, target, "the strike", 2e-4f);
    }
    EXPECT_EQ(player->rightHandTarget, glm::mat4(3.0f));
    EXPECT_FALSE(player->rightHandTargetOn);
    EXPECT_EQ(player->rightHandTargetWeight, 0.25f);
    EXPECT_EQ(player->leftActionRunning, 0.5f);
  }
}

// ---- the reload flourish

TEST(ReloadFlourishTest, TheFlipAndTheTwirlRunOnlyInTheirShareOfTheReload) {
  const glm::vec3 forward = glm::normalize(glm::vec3(0.3f, -0.1f, -1.0f));
  // Side is forward cross world up, and up is side cross forward, which makes it perpendicular to
  // the slightly lowered view. The expected movements are measured along these two vectors.
  const glm::vec3 up = glm::normalize(glm::cross(glm::normalize(glm::cross(forward, glm::vec3(0, 1, 0))), forward));
  // The start has no turn of its own, so the resulting axes are directly the turn that the
  // flourish added.
  const glm::mat4 start = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 1.3f, -0.2f));
  const glm::vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  const auto turn = [](float angle, const glm::vec3& axis) { return glm::rotate(glm::mat4(1.0f), angle, axis); };
  struct Case {
    const char* name;
    int style;
    // The timer counts down, so the finished share is 1 - timer / total: 0.2 of 1.0 and 0.4 of 2.0
    // both mean 80 %.
    float timer, total;
    bool longGun;
    float weight;
    glm::mat4 turned;  // the item's own turn
    glm::vec3 moved;
  };
  // The first case stands at 1 - 0.01 / 0.05 = 80 %, where the flip would otherwise have its full
  // weight, so the short total alone switches it off. 80 % is the middle of the window from 64 %
  // to 96 %, and there the item has made half a revolution about x. Timers 0.37 and 0.03 stand at
  // 63 % and 97 %, just outside.
  const Case cases[] = {
      {"a reload of 0.05 s", 2, 0.01f, 0.05f, false, 0.0f, glm::mat4(1.0f), glm::vec3(0.0f)},
      {"no reload", 2, 0.0f, 1.0f, false, 0.0f, glm::mat4(1.0f), glm::vec3(0.0f)},
      {"the flip before 64 %", 2, 0.37f, 1.0f, false, 0.0f, glm::mat4(1.0f), glm::vec3(0.0f)},
      {"the flip half way (80 %)", 2, 0.2f, 1.0f, false, 1.0f, turn(-0.22f, z) * turn(-kPi, x),
       -0.045f * forward - 0.055f * up},
      {"a long gun's flip half way", 2, 0.4f, 2.0f, true, 1.0f, turn(-0.16f, z) * turn(-kPi, x),
       -0.115f * forward - 0.065f * up},
      {"the flip after 96 %", 2, 0.03f, 1.0f, false, 0.0f, glm::mat4(1.0f), glm::vec3(0.0f)},
      {"the twirl at half", 3, 0.5f, 1.0f, false, 1.0f, turn(-0.16f, x) * turn(-0.42f, y),
       -0.105f * forward - 0.14f * up},
      {"a long gun's twirl at half", 3, 0.5f, 1.0f, true, 1.0f, turn(-0.1f, x) * turn(-0.24f, y),
       -0.085f * forward - 0.19f * up},
      {"the twirl before 6 %", 3, 0.97f, 1.0f, false, 0.0f, glm::mat4(1.0f), glm::vec3(0.0f)},
      {"another style", 1, 0.5f, 1.0f, false, 0.0f, glm::mat4(1.0f), glm::vec3(0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glm::mat4 m = start;
    const float w = SurvivalNight::ReloadFlourish(m, c.style, c.timer, c.total, c.longGun, forward, up);
    EXPECT_NEAR(w, c.weight, 1e-5f);
    // Two axes are enough, because the third axis of a rotation follows from the other two.
    ExpectNear(glm::mat3(m) * x, glm::mat3(c.turned) * x, "x axis");
    ExpectNear(glm::mat3(m) * y, glm::mat3(c.turned) * y, "y axis");
    ExpectNear(glm::vec3(m[3]), glm::vec3(start[3]) + c.moved, "place");
  }
  // The flip runs only between 64 % and 96 % of the reload.
  for (int i = 0; i <= 100; ++i) {
    glm::mat4 m(1.0f);
    const float share = static_cast<float>(i) / 100.0f;
    // The timer is kept a little above zero at 100 %. Zero would mean that no reload is running,
    // and the end of the window would then not be what is tested.
    const float k = SurvivalNight::ReloadFlourish(m, 2, std::max(1.0f - share, 1e-6f), 1.0f, false, forward, up);
    // Both limits count as outside. The nearest steps inside, 65 % and 95 %, must already have a
    // weight above 0.001.
    if (share <= 0.64f || share >= 0.96f)
      EXPECT_LT(k, 1e-3f) << share;
    else
      EXPECT_GT(k, 1e-3f) << share;
  }
}

TEST_F(ArmDrawsTest, TheRightFingersRelaxTowardAnOpenHandByTheFlourish) {
  night.reloadTotal = 1.0f;
  night.reloadTimer = 0.2f;  // 80 %: the flip's full weight
  // Both draws see the same timer and differ only in the reload style, so any difference in the
  // fingers comes from the flourish.
  Actions flip;
  flip.reloadStyle = 2;
  Draw(flip);
  Actions plain;
  Draw(plain);
  ASSERT_EQ(records.size(), 2u);
  // The open hand has the same four values in each finger. The comparison is exact, so at weight 1
  // nothing of the grip may remain.
  FingerPose open;
  for (glm::vec4& f : open.fingers) f = glm::vec4(0.0f, 0.12f, 0.15f, 0.08f);
  FingerPose grip;
  night.GunGripFingers(grip, night.armory.guns[1]);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(records[0].hands[k][1].pose, Flat(open)) << "the flourish, animator " << k;
    EXPECT_EQ(records[1].hands[k][1].pose, Flat(grip)) << "no flourish, animator " << k;
    EXPECT_TRUE(records[0].hands[k][1].set);
  }
}

// ---- the left hand

TEST_F(ArmDrawsTest, TheLeftHandsActionsChooseItsFingersItsTargetAndItsArm) {
  night.gunArmModels[1][0] = &meshes[2];
  night.gunArmModels[1][1] = &meshes[3];
  const GunRig& gun = night.armory.guns[1];
  // The expected fingers come from the night's own methods. This test is about which pose is
  // chosen, not about the values in it.
  FingerPose flare, press, support;
  night.FlareThrowFingers(flare);
  night.SwitchPressFingers(press);
  night.SupportFingers(support, gun);
  enum Fingers { kNone, kFlare, kPress, kSupport };
  enum Arm { kNoArm, kPlainArm, kGunCopy };
  struct Case {
    const char* name;
    float flare, reach, support;
    Fingers fingers;
    Arm arm;
  };
  // With support at 0.5, a reach of 0.2 takes the hand over but one of 0.1 does not; without
  // support 0.1 is enough. A running throw keeps the reach out even at 0.9. The gun's own left arm
  // appears only when support acts alone. Support at 0.01 still sets fingers and a target but
  // draws no arm.
  const Case cases[] = {
      {"nothing", 0.0f, 0.0f, 0.0f, kNone, kNoArm},
      {"a flare of 0.3 with support 0.5", 0.3f, 0.0f, 0.5f, kSupport, kPlainArm},
      {"a flare of 0.3 alone", 0.3f, 0.0f, 0.0f, kFlare, kPlainArm},
      {"a flare of 0.6 over support", 0.6f, 0.0f, 0.5f, kFlare, kPlainArm},
      {"a reach of 0.2 over support", 0.0f, 0.2f, 0.5f, kPress, kPlainArm},
      {"a reach of 0.1 under support", 0.0f, 0.1f, 0.5f, kSupport, kPlainArm},
      {"a reach of 0.1 alone", 0.0f, 0.1f, 0.0f, kPress, kPlainArm},
      {"the reach is not asked during a throw", 0.3f, 0.9f, 0.0f, kFlare, kPlainArm},
      {"support alone holds the gun copy", 0.0f, 0.0f, 0.5f, kSupport, kGunCopy},
      {"a faint support shows no arm", 0.0f, 0.0f, 0.01f, kSupport, kNoArm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records.clear();
    // The counter keeps running across the cases, so each one looks at the increase: one new
    // target if a left action runs, none otherwise.
    const std::int32_t made = night.leftHandTargetsMade;
    Actions actions;
    actions.flareWeight = c.flare;
    actions.reachWeight = c.reach;
    actions.supportWeight = c.support;
    const std::vector<DrawItem> out = Draw(actions);
    ASSERT_EQ(records.size(), 1u);
    const PoseRecord& r = records[0];
    const bool running = c.fingers != kNone;
    EXPECT_EQ(r.leftAction, running ? 1.0f : 0.0f);
    EXPECT_EQ(r.call.leftAction, r.leftAction);
    EXPECT_EQ(r.call.leftTarget != nullptr, running);
    EXPECT_EQ(night.leftHandTargetsMade - made, running ? 1 : 0);
    const FingerPose* want = c.fingers == kFlare ? &flare : c.fingers == kPress ? &press : &support;
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(r.hands[k][0].set, running) << "animator " << k;
      if (running) {
        EXPECT_EQ(r.hands[k][0].pose, Flat(*want)) << "animator " << k;
      }
    }
    const GpuMesh* leftArm = nullptr;
    // The low 16 bits of the tag hold the draw's number, and 1 is the left arm. The pointer stays
    // null when no such draw exists, which is what the cases without an arm expect.
    for (const DrawItem& d : out)
      if ((d.tag & 0xFFFF) == 1) leftArm = d.mesh;
    EXPECT_EQ(leftArm, c.arm == kNoArm ? nullptr : c.arm == kPlainArm ? &meshes[1] : &meshes[3]);
  }
  // Without a left arm no left action is asked for.
  records.clear();
  // The gun's own left copy is still set at this point, so it is the plain left arm model whose
  // absence rules out left actions, even with all three weights at 1.
  night.leftArmModel = nullptr;
  Actions all;
  all.flareWeight = all.reachWeight = all.supportWeight = 1.0f;
  Draw(all);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].leftAction, 0.0f);
  EXPECT_EQ(records[0].call.leftTarget, nullptr);
}

// ---- poles and settings

TEST_F(ArmDrawsTest, PolesHipWeightsAndHandSettingsFollowTheWeaponAimReachAndStrike) {
  camera.pitch = 0.25f;
  const glm::vec3 f = camera.Forward(), u = camera.Up(), s = Side();
  using Setting = anim::PlayerAnimator::HandSetting;
  // The poles are written along the camera's side, up and forward. They move in a straight line
  // with the aim: 0.6 to the side at aim 0, 0.9 at 0.5 and 1.2 at 1, while the drop goes 1.0, 1.4,
  // 1.8.
  struct Case {
    const char* name;
    std::uint8_t weapon;
    float aim, reach, strike, meleeTime;
    bool keyedElbow;
    glm::vec3 left, right;
    std::array<float, 2> hip;
    std::array<Setting, 2> settings;
  };
  const Setting off{};
  // The right hand's third setting is 0.15 + 0.6 * aim, giving 0.15, 0.45 and 0.75. A reach
  // switches off the left setting and hip weight, a strike the right ones, yet the four values
  // stay filled in. For the keyed reload, elbow 0.2 leaves 0.6 * 0.2 = 0.12 of the left pole's
  // sideways part.
  const Case cases[] = {
      {"the handgun at the hip", 1, 0.0f, 0.0f, 0.0f, -1.0f, false, -0.6f * s - u, 0.6f * s - u, {0.0f, 0.0f}, {off, off}},
      {"the shotgun aimed", 2, 1.0f, 0.0f, 0.0f, -1.0f, false, -1.2f * s - 1.8f * u, 1.2f * s - 1.8f * u, {1.0f, 1.0f},
       {Setting{true, {0.8f, 0.7f, 0.85f, 0.3f}}, Setting{true, {0.8f, 0.7f, 0.75f, 0.25f}}}},
      {"the revolver half aimed", 3, 0.5f, 0.0f, 0.0f, -1.0f, false, -0.9f * s - 1.4f * u, 0.9f * s - 1.4f * u,
       {0.075f, 0.075f}, {Setting{true, {0.8f, 0.7f, 0.85f, 0.3f}}, Setting{true, {0.8f, 0.7f, 0.45f, 0.25f}}}},
      {"the flashlight", 0, 1.0f, 0.0f, 0.0f, -1.0f, false, -1.2f * s - 1.8f * u, 1.2f * s - 1.8f * u, {0.0f, 0.0f},
       {off, off}},
      {"the shotgun during a reach", 2, 0.0f, 0.5f, 0.0f, -1.0f, false,
       0.5f * (-0.6f * s - u) + 0.5f * (-0.92f * s - 1.15f * u + 0.15f * f), 0.6f * s - u, {0.0f, 1.0f},
       {Setting{false, {0.8f, 0.7f, 0.85f, 0.3f}}, Setting{true, {0.8f, 0.7f, 0.15f, 0.25f}}}},
      {"the shotgun during a strike", 2, 0.0f, 0.0f, 1.0f, 0.22f, false, -0.6f * s - u,
       0.9f * s - 0.375f * u - 0.2f * f, {1.0f, 0.0f},
       {Setting{true, {0.8f, 0.7f, 0.85f, 0.3f}}, Setting{false, {0.8f, 0.7f, 0.15f, 0.25f}}}},
      {"a keyed reload's elbow", 1, 0.0f, 0.0f, 0.0f, -1.0f, true, -0.12f * s - u, 0.6f * s - u, {0.0f, 0.0f},
       {off, off}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records.clear();
    night.weapon = c.weapon;
    night.aim = c.aim;
    night.meleeTime = c.meleeTime;
    // The first and the last case use the same gun, so the keys and the weight are reset on each
    // pass and only the keyed case puts them in.
    night.armory.guns[c.weapon].reload_keys.clear();
    night.reloadPoseWeight = 0.0f;
    if (c.keyedElbow) {
      ReloadKey key;
      key.hand = 1.0f;
      key.elbow = 0.2f;
      night.armory.guns[c.weapon].reload_keys = {key};
      night.reloadPoseWeight = 1.0f;
    }
    Actions actions;
    actions.reachWeight = c.reach;
    actions.strikeWeight = c.strike;
    actions.strikeHandFound = c.strike > 0.0f;
    Draw(actions);
    ASSERT_EQ(records.size(), 1u);
    const PoseRecord& r = records[0];
    // Poles are directions in the rig's frame, so only the rig's turn is applied to bring them
    // into the world; its translation would falsify them.
    const glm::mat3 axes(r.rig);
    EXPECT_EQ(r.poleWeight, 1.0f);
    for (int k = 0; k < 2; ++k) {
      EXPECT_TRUE(r.poles[k][0].enabled && r.poles[k][1].enabled);
      ExpectNear(axes * r.poles[k][0].pole, c.left, "left pole");
      ExpectNear(axes * r.poles[k][1].pole, c.right, "right pole");
      EXPECT_NEAR(r.hip[k][0], c.hip[0], 1e-6f);
      EXPECT_NEAR(r.hip[k][1], c.hip[1], 1e-6f);
      for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(r.settings[k][b].on, c.settings[b].on) << "block " << b;
        for (int v = 0; v < 4; ++v) EXPECT_NEAR(r.settings[k][b].values[v], c.settings[b].values[v], 1e-6f);
      }
    }
    // Every input is cleared after the pose.
    FingerPose rest;
    // The right hand's stored pose is not zeroed after the draw but returns to these resting
    // fingers, with its set flag off. Anything left behind would leak into the next pose made with
    // the same animators.
    night.RightHandFingers(rest);
    for (const anim::PlayerAnimator* a : {&player->walkAnimator, &player->bodyAnimator}) {
      EXPECT_FALSE(a->armPoleHints[0].enabled || a->armPoleHints[1].enabled);
      EXPECT_EQ(a->rightPoleHintWeight, 0.0f);
      EXPECT_EQ(a->hipPoseWeights, (std::array<float, 2>{}));
      EXPECT_FALSE(a->handSettings[0].on || a->handSettings[1].on);
      EXPECT_FALSE(a->handPoses[0].set || a->handPoses[1].set);
      EXPECT_EQ(a->handPoses[1].pose, Flat(rest));
    }
  }
}

// ---- the rig's correction

TEST_F(ArmDrawsTest, TheShiftAndTwistStayInTheirLimitsWhateverThePose) {
  // The fixed seed makes a failing frame number repeatable with the same standard library.
  std::mt19937 random(285);
  std::uniform_real_distribution<float> wide(-3.0f, 3.0f);
  const std::int32_t leftArm = anim::FindPlayerBone("SKL_011_LUARM");
  const std::int32_t rightArm = anim::FindPlayerBone("SKL_021_RUARM");
  // Shift and twist are not reset between frames, so the limits must hold for the accumulated
  // correction and not merely for one step. Shoulders up to 3 units off on each axis ask for far
  // more than 0.15.
  for (int i = 0; i < 300; ++i) {
    bones[static_cast<std::size_t>(leftArm)][3] = glm::vec4(wide(random), wide(random), wide(random), 1.0f);
    bones[static_cast<std::size_t>(rightArm)][3] = glm::vec4(wide(random), wide(random), wide(random), 1.0f);
    camera.yaw = wide(random);
    camera.pitch = 0.3f * wide(random);
    night.weapon = static_cast<std::uint8_t>(i % 6);
    // The absolute value over 3 keeps the aim between 0 and 1, while i % 6 goes through weapons 0
    // to 5.
    night.aim = std::abs(wide(random)) / 3.0f;
    Draw();
    ASSERT_LE(std::abs(night.armShift.x), 0.15f) << i;
    ASSERT_LE(std::abs(night.armShift.y), 0.15f) << i;
    ASSERT_LE(std::abs(night.armShift.z), 0.15f) << i;
    ASSERT_LE(std::abs(night.armTwist), 0.8f) << i;
  }
}

TEST_F(ArmDrawsTest, TheShouldersSettleUnderTheCameraAndALongGunAimedMovesThemForwardAndTurnsThem) {
  // Shoulders turned a little in the body, the right one behind.
  bones[static_cast<std::size_t>(anim::FindPlayerBone("SKL_011_LUARM"))][3].z = 0.03f;
  bones[static_cast<std::size_t>(anim::FindPlayerBone("SKL_021_RUARM"))][3].z = -0.03f;
  const glm::vec3 f = camera.Forward(), u = camera.Up(), s = Side();
  struct Settled {
    glm::vec3 offset;  // the midpoint less the camera along side, up, forward
    float across;      // the shoulder line's turn from the side axis, positive with the right behind
    float twist;
  };
  // Starts from no correction each time, so the second result owes nothing to the first. A frame
  // is posed with the rig from before its own correction, so the result is approached over 60
  // draws and measured with the rig rebuilt afterwards.
  const auto settle = [&](std::uint8_t weapon, float aim) {
    night.weapon = weapon;
    night.aim = aim;
    night.armShift = glm::vec3(0.0f);
    night.armTwist = 0.0f;
    for (int frame = 0; frame < 60; ++frame) Draw();
    const glm::mat4 rig = Rig();
    const glm::vec3 l = BoneInWorld("SKL_011_LUARM", rig), r = BoneInWorld("SKL_021_RUARM", rig);
    const glm::vec3 d = 0.5f * (l + r) - camera.position;
    const glm::vec3 line = r - l;
    // The line runs from left to right shoulder. With the right one behind, its forward part is
    // negative, and the minus sign turns that into a positive angle.
    return Settled{{glm::dot(d, s), glm::dot(d, u), glm::dot(d, f)}, std::atan2(-glm::dot(line, f), glm::dot(line, s)),
                   night.armTwist};
  };
  // The handgun is settled at full aim too, which shows that aiming alone does not move the
  // shoulders; the long gun makes the difference below.
  const Settled hip = settle(1, 1.0f);
  ExpectNear(hip.offset, glm::vec3(-0.003f, -0.216f, -0.034f), "the handgun's shoulders", 1e-4f);
  EXPECT_NEAR(hip.across, 0.0f, 1e-4f) << "square to the view";
  // The shoulders were set to z = 0.03 and -0.03, which is 0.06 of depth across a width of 0.36.
  // Squaring them takes atan2(0.06, 0.36), about 0.165 radians.
  EXPECT_NEAR(hip.twist, std::atan2(0.06f, 0.36f), 1e-3f) << "the body turned to square them";

  const Settled aimed = settle(2, 1.0f);
  // Forward goes from -0.034 to 0.046, so the aimed long gun brings the shoulders 0.08 ahead while
  // side and up stay. The twist falls by the same 0.45 that the shoulder line turns, to about
  // -0.285.
  ExpectNear(aimed.offset, glm::vec3(-0.003f, -0.216f, 0.046f), "the aimed shotgun's shoulders", 1e-4f);
  EXPECT_NEAR(aimed.across, 0.45f, 1e-3f) << "the right shoulder back";
  EXPECT_NEAR(aimed.twist, hip.twist - 0.45f, 1e-3f);

  // A pose that was not made corrects nothing.
  poseResult = false;
  const glm::vec3 shift = night.armShift;
  const float twist = night.armTwist;
  // The left shoulder is pushed far ahead, which would change both values clearly if the failed
  // pose were used.
  bones[static_cast<std::size_t>(anim::FindPlayerBone("SKL_011_LUARM"))][3].z = 1.0f;
  Draw();
  EXPECT_EQ(night.armShift, shift);
  EXPECT_EQ(night.armTwist, twist);
}

// ---- the draws

TEST_F(ArmDrawsTest, TheArmsAndTheFlareAreDrawnInOrderWithTheRigAndThePalette) {
  night.gunArmModels[1][0] = &meshes[2];
  night.gunArmModels[1][1] = &meshes[3];
  night.armory.flare = &meshes[4];
  night.armory.flare_tip_mesh = std::make_unique<GpuMesh>();
  const GpuMesh* tip = night.armory.flare_tip_mesh.get();
  struct Case {
    const char* name;
    std::uint8_t weapon;
    float flare, support, strike, flareTime;
    bool released;
    // The expected draws in order, as the number added to the tag base and the mesh.
    std::vector<std::pair<std::uint16_t, const GpuMesh*>> draws;
  };
  // Order matters here: the flare (8) and its tip (9) come before the right arm (0) and the left
  // arm (1). The tip is missing at 0.05 s and present at 0.2 s, and a released flare is no longer
  // in the hand. The flashlight draws the right arm only during a strike. A gun without copies
  // falls back to the plain arms.
  const Case cases[] = {
      {"the handgun held with both hands", 1, 0.0f, 0.5f, 0.0f, -1.0f, false, {{0, &meshes[2]}, {1, &meshes[3]}}},
      {"the shotgun without gun copies", 2, 0.0f, 0.5f, 0.0f, -1.0f, false, {{0, &meshes[0]}, {1, &meshes[1]}}},
      {"the flashlight alone", 0, 0.0f, 0.0f, 0.0f, -1.0f, false, {}},
      {"the flashlight during a strike", 0, 0.0f, 0.0f, 0.5f, -1.0f, false, {{0, &meshes[0]}}},
      {"a flare just lit", 1, 0.6f, 0.0f, 0.0f, 0.05f, false, {{8, &meshes[4]}, {0, &meshes[2]}, {1, &meshes[1]}}},
      {"a flare burning", 1, 0.6f, 0.0f, 0.0f, 0.2f, false,
       {{8, &meshes[4]}, {9, tip}, {0, &meshes[2]}, {1, &meshes[1]}}},
      {"a flare thrown", 1, 0.6f, 0.0f, 0.0f, 0.3f, true, {{0, &meshes[2]}, {1, &meshes[1]}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.weapon = c.weapon;
    night.flareTimer = c.flareTime;
    night.flareReleased = c.released;
    Actions actions;
    actions.flareWeight = c.flare;
    actions.supportWeight = c.support;
    actions.strikeWeight = c.strike;
    actions.strikeHandFound = c.strike > 0.0f;
    const std::vector<DrawItem> out = Draw(actions);
    ASSERT_EQ(out.size(), c.draws.size());
    ASSERT_FALSE(records.empty());
    // The records pile up over the cases, so the last one belongs to this draw. The arms must be
    // drawn with the very rig their pose was made against, not with the one corrected afterwards.
    const glm::mat4 rig = records.back().rig;
    const glm::mat4 flare =
        rig * bones[static_cast<std::size_t>(anim::FindPlayerBone("SKL_013_LHAND"))] * SurvivalNight::FlareInHandMatrix();
    for (std::size_t i = 0; i < out.size(); ++i) {
      const DrawItem& d = out[i];
      const auto [number, mesh] = c.draws[i];
      SCOPED_TRACE(number);
      EXPECT_EQ(d.tag, 0x53555256B0000000ull + number);
      EXPECT_EQ(d.mesh, mesh);
      EXPECT_EQ(d.flags, 63u);
      EXPECT_EQ(d.tint, glm::vec4(1.0f));
      EXPECT_EQ(d.materialOverride, -1);
      EXPECT_EQ(d.hideMask, 2);
      EXPECT_FALSE(d.chase);
      EXPECT_EQ(d.unread, 1);
      EXPECT_EQ(d.handy, 1);
      EXPECT_EQ(d.survival, 0);
      EXPECT_EQ(d.armExclusion, 0);
      // Numbers 0 and 1 are the skinned arms. The flare and its tip are rigid: they carry the
      // hand's full matrix and no bones.
      if (number < 2) {
        EXPECT_EQ(d.world, rig);
        ASSERT_EQ(d.boneCount, 3u);
        // The draw points into the night's own palette and does not hold a copy, so the bones have
        // to be checked before the next Draw fills that buffer again.
        EXPECT_EQ(d.bones, night.armDrawPalette.data());
        for (std::size_t b = 0; b < 3; ++b) ExpectNear(d.bones[b], rig * palette[b], "the palette in the world");
        EXPECT_NE(d.boneStamp, 0u);
      } else {
        ExpectNear(d.world, flare, "the flare in the hand");
        EXPECT_EQ(d.bones, nullptr);
      }
    }
    // The tip and the light share one condition: at least 0.1 s since lighting and not yet
    // released. The light sits 0.16 along the flare's own z axis.
    const bool burning = c.flareTime >= 0.1f && !c.released;
    EXPECT_EQ(night.flareHandLightOn, burning);
    if (burning) ExpectNear(night.flareHandLight, glm::vec3(flare * glm::vec4(0.0f, 0.0f, 0.16f, 1.0f)), "the light");
  }
  // Without a palette the skinned arms are not drawn.
  palette.clear();
  // The poser's answer and the palette the night holds from the cases before are both emptied, so
  // no earlier bones can stand in.
  night.armPalette.clear();
  night.weapon = 1;
  EXPECT_TRUE(Draw().empty());
}

TEST_F(ArmDrawsTest, TheReloadItemIsDrawnFromTheLeftHandFirst) {
  // Item 1 makes the magazine visible, and seat 0.5 places it midway between the hand and the gun.
  ReloadKey key;
  key.item = 1.0f;
  key.seat = 0.5f;
  night.armory.guns[1].reload_keys = {key};
  night.armory.guns[1].magazine = &meshes[5];
  night.reloadPoseWeight = 1.0f;
  // The item is drawn only while the reload timer is above zero, so the pose weight alone would
  // not be enough.
  night.reloadTimer = 0.4f;
  Actions support;
  support.supportWeight = 1.0f;
  const std::vector<DrawItem> out = Draw(support);
  ASSERT_EQ(out.size(), 3u) << "the magazine, then the two arms";
  ASSERT_EQ(records.size(), 1u);
  const DrawItem& magazine = out[0];
  EXPECT_EQ(magazine.mesh, &meshes[5]);
  EXPECT_EQ(magazine.tag, 0x5355525680000020ull);
  EXPECT_EQ(magazine.hideMask, 2) << "a first-person item";
  EXPECT_EQ(magazine.handy, 1);
  // Uses the rig recorded during the pose, so the item is expected in the hand as it is drawn this
  // frame.
  const glm::mat4 hand = records[0].rig * bones[static_cast<std::size_t>(anim::FindPlayerBone("SKL_013_LHAND"))];
  ExpectNear(glm::vec3(magazine.world[3]), 0.5f * (glm::vec3(hand[3]) + glm::vec3(item[3])),
             "half way from the left hand to the gun");
}

// ---- the reload items

TEST_F(ArmDrawsTest, EachGunsReloadItemGoesFromTheHandToItsSeat) {
  GpuMesh magazine, loader, emptyLoader;
  night.armory.shell = &meshes[5];
  night.armory.casing = &meshes[6];
  // All guns receive the same measurements, so a difference between the expected seats comes from
  // the rule for the weapon and not from its data.
  for (GunRig& gun : night.armory.guns) {
    gun.magazine = &magazine;
    gun.item_at = {0.01f, 0.02f, 0.03f};
    gun.item_turn = {0.1f, 0.2f, 0.3f};
    gun.loading_zeda = {0.0f, 0.01f, 0.1f};
    gun.cylinder_axis = {0.0f, 0.05f, 0.08f};
    gun.cylinder_swing = {0.02f, 0.0f, 0.0f};
    gun.ejection = {0.0f, 0.03f, 0.12f};
    gun.barrel_side = 0.01f;
  }
  night.armory.speed_loader_mesh = std::make_unique<GpuMesh>();
  night.armory.speed_loader_empty_mesh = std::make_unique<GpuMesh>();
  const GpuMesh* full = night.armory.speed_loader_mesh.get();
  const GpuMesh* spent = night.armory.speed_loader_empty_mesh.get();
  // Half open adds half of the swing: the revolver's seat has x = 0 + 0.5 * 0.02 = 0.01, y stays
  // on the axis at 0.05, and z lies 0.0105 short of the axis point, at 0.0695.
  night.cylinderOpen = 0.5f;
  const glm::mat4 hand = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 1.2f, 0.5f)) *
                         glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 0, 1));
  glm::mat4 turn;
  SurvivalNight::EulerXyzMatrix(turn, {0.1f, 0.2f, 0.3f});
  // Read from right to left: the item is turned by its own angles first, then offset, then carried
  // along by the hand.
  const glm::mat4 inHand = hand * glm::translate(glm::mat4(1.0f), glm::vec3(0.01f, 0.02f, 0.03f)) * turn;
  glm::mat4 breakOpen;
  night.BreakActionMatrix(breakOpen);
  // glm::translate multiplies on the right, so the offset is measured along the axes of m and
  // turns with the gun or the hand.
  const auto at = [](const glm::mat4& m, glm::vec3 p) { return glm::translate(m, p); };
  struct Item {
    const GpuMesh* model;
    glm::mat4 hand, gun;
    glm::vec3 scale;
  };
  struct Case {
    const char* name;
    std::uint8_t weapon;
    float itemValue, spentValue, timer;
    std::vector<Item> items;
  };
  const glm::vec3 one(1.0f);
  // The limits are tested from both sides: an item value of 0.49 draws nothing and 0.5 draws, and
  // spent 0.5 still shows the full loader while 0.51 shows the empty one. The double has two
  // shells, 0.0115 to either side in the hand and 0.01 to either side at the seat, which follows
  // the opened action.
  const Case cases[] = {
      {"an item value of 0.49", 1, 0.49f, 0.0f, 0.5f, {}},
      {"no reload running", 1, 1.0f, 0.0f, 0.0f, {}},
      {"the handgun's magazine", 1, 0.5f, 0.0f, 0.5f, {{&magazine, inHand, item, one}}},
      {"a shotgun shell", 2, 1.0f, 0.0f, 0.5f, {{&meshes[5], inHand, at(item, {0.0f, 0.01f, 0.15f}), one}}},
      {"the revolver's full loader", 3, 1.0f, 0.5f, 0.5f, {{full, inHand, at(item, {0.01f, 0.05f, 0.0695f}), one}}},
      {"the revolver's spent loader", 3, 1.0f, 0.51f, 0.5f, {{spent, inHand, at(item, {0.01f, 0.05f, 0.0695f}), one}}},
      {"a lever gun cartridge", 4, 1.0f, 0.0f, 0.5f,
       {{&meshes[6], inHand, at(item, {0.0f, 0.01f, 0.14f}), {1.25f, 1.25f, 2.6f}}}},
      {"the double's two shells", 5, 1.0f, 0.0f, 0.5f,
       {{&meshes[5], at(inHand, {0.0115f, 0.0f, 0.0f}), at(item * breakOpen, {0.01f, 0.03f, 0.12f}), one},
        {&meshes[5], at(inHand, {-0.0115f, 0.0f, 0.0f}), at(item * breakOpen, {-0.01f, 0.03f, 0.12f}), one}}},
      {"the flashlight", 0, 1.0f, 0.0f, 0.5f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.weapon = c.weapon;
    ReloadKey key;
    key.item = c.itemValue;
    key.seat = 0.5f;
    key.spent = c.spentValue;
    night.armory.guns[c.weapon].reload_keys = {key};
    night.reloadPoseWeight = 1.0f;
    night.reloadTimer = c.timer;
    std::vector<DrawItem> out;
    // The last argument chooses the view: 1 marks the draws as first-person items, and 0, used
    // after the loop, leaves them as ordinary ones.
    night.ReloadItemDraws(out, camera, hand, item, 1);
    ASSERT_EQ(out.size(), c.items.size());
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      SCOPED_TRACE(i);
      const DrawItem& got = out[i];
      EXPECT_EQ(got.mesh, c.items[i].model);
      EXPECT_EQ(got.tag, 0x5355525680000020ull + i);
      EXPECT_EQ(got.hideMask, 2) << "drawn for the first-person arms";
      ExpectNear(got.world, Blended(c.items[i].hand, c.items[i].gun, Smoothstep(0.5f), c.items[i].scale),
                 "between the hand and the seat");
    }
  }
  // Seen from outside the item is not a first-person item.
  night.weapon = 1;
  night.armory.guns[1].reload_keys = {ReloadKey{}};
  // Weight and timer still hold the values from the last case, so once the weapon has an item
  // again only the view differs from the draws above.
  night.armory.guns[1].reload_keys[0].item = 1.0f;
  std::vector<DrawItem> out;
  night.ReloadItemDraws(out, camera, hand, item, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].hideMask, 0);
  EXPECT_EQ(out[0].handy, 0);
  EXPECT_EQ(out[0].survival, 1);
}

// ---- the keyed reload's sample

TEST_F(ArmDrawsTest, TheKeyedReloadIsSampledBetweenItsKeysAndEasedInByItsWeight) {
  // Two keys one second apart, with the first all zero in the tested values, so a sample at time t
  // between them equals t times the second key.
  ReloadKey a, b;
  a.t = 0.0f;
  a.hand = 0.0f;
  a.item = 0.0f;
  a.left = {0.0f, 0.0f, 0.0f};
  b.t = 1.0f;
  b.hand = 1.0f;
  b.item = 1.0f;
  b.left = {1.0f, 2.0f, 3.0f};
  b.palm = glm::angleAxis(1.0f, glm::vec3(0, 1, 0));
  night.armory.guns[1].reload_keys = {a, b};
  struct Case {
    const char* name;
    float weight, time;
    bool sampled;
    float hand, item;
  };
  // At time 0.5 with weight 0.5 the hand gives 0.5 * 0.5 = 0.25 but the item stays at 0.5: the
  // weight eases only the hand's share. Time 3.0 lies beyond the last key and holds that key's
  // values.
  const Case cases[] = {
      {"no weight", 0.0f, 0.5f, false, 0.0f, 0.0f},
      {"half way, full weight", 1.0f, 0.5f, true, 0.5f, 0.5f},
      {"half way, half weight", 0.5f, 0.5f, true, 0.25f, 0.5f},
      {"past the last key", 1.0f, 3.0f, true, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night.reloadPoseWeight = c.weight;
    night.reloadPoseTime = c.time;
    ReloadPose pose;
    ASSERT_EQ(night.SampleReloadKeys(pose), c.sampled);
    if (!c.sampled) continue;
    EXPECT_NEAR(pose.hand, c.hand, 1e-6f) << "eased in by the weight";
    EXPECT_NEAR(pose.item, c.item, 1e-6f) << "not eased";
    // The hand's place and the palm's turn follow the same fraction as the item and are not eased
    // either: half way gives (0.5, 1.0, 1.5) and half a radian.
    ExpectNear(pose.left, c.item * glm::vec3(1.0f, 2.0f, 3.0f), "the left hand");
    EXPECT_NEAR(glm::angle(pose.palm), c.item * 1.0f, 1e-4f);
  }
  // The weight is still 1 from the last case, so the empty key list alone makes the sample fail.
  night.armory.guns[1].reload_keys.clear();
  ReloadPose pose;
  EXPECT_FALSE(night.SampleReloadKeys(pose)) << "no keys";
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

// The player animator's own pose of the synthetic body: the right hand
// reaches the held item in front of the camera.
TEST(ArmDrawsPoseTest, TheAnimatorsPoseBringsTheRightHandToTheItem) {
  // No poser is installed in this test, so the real animator needs a loaded motion set. It fills
  // the shared one, which is cleared again at the end.
  ASSERT_TRUE(test::LoadHumanoidMotionSet());
  Vfs vfs;
  Game owner{vfs, nullptr};
  SurvivalNight night{owner};
  std::array<GpuMesh, 2> arms;
  night.rightArmModel = &arms[0];
  night.leftArmModel = &arms[1];
  owner.player->Warp(glm::vec3(0.0f), 0.0f);
  owner.player->eye = glm::vec3(owner.player->BodyTransform() * glm::vec4(0.0f, 1.6f, 0.0f, 1.0f));
  Camera camera;
  camera.position = owner.player->eye;
  camera.yaw = owner.player->viewYaw;
  // Returns the held item's matrix for this camera, which the draw then takes as the goal for the
  // right hand.
  const glm::mat4 item = night.PoseArms(camera);
  std::vector<DrawItem> out;
  night.AddArmDraws(out, camera, item, {});
  // Without a left action only the right arm is drawn, so out[0] is that arm and its world matrix
  // is the rig used for the pose.
  ASSERT_EQ(out.size(), 1u);
  glm::mat4 hand;
  ASSERT_TRUE(owner.player->walkAnimator.BoneMatrix("SKL_023_RHAND", hand));
  const glm::mat4 rig = out[0].world;
  // The hand bone is in the rig's space and is taken into the world before comparing. The
  // tolerance of 0.02 is wider than elsewhere because a real arm pose has to reach the target
  // here.
  ExpectNear(glm::vec3(rig * hand[3]), glm::vec3(item[3]), "the right hand", 0.02f);
  anim::PlayerMotionSet::Shared().Clear();
}

}  // namespace
}  // namespace hv::game
