// The grip frames of the held gun: the frame builders, each hand's frame on
// hand-written rigs, the left hand's reach in the outside view, the carried
// poses with their idle weight, the double's opening, the reload keys'
// sampling, and the game tick handing the carried hand to the animators.
// Expected frames are composed here from glm's own turns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/animation/player_animator.h"
#include "game/survival/survival_night.h"
#include "support/game/player_motion_set.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

// One step of a 60 Hz loop, about 16.7 ms. Game updates and the animator's elapsed time both use
// it.
constexpr float kTick = 1.0f / 60.0f;
const glm::vec3 kX(1.0f, 0.0f, 0.0f), kY(0.0f, 1.0f, 0.0f), kZ(0.0f, 0.0f, 1.0f);

// glm multiplies column vectors, so in a product of these helpers the rightmost factor acts first.
// `T(p) * R(a, axis) * T(-p)` is therefore a turn about the point p, the pattern used below for
// the hinge and the lever.
glm::mat4 T(const glm::vec3& t) { return glm::translate(glm::mat4(1.0f), t); }
glm::mat4 R(float angle, const glm::vec3& axis) { return glm::rotate(glm::mat4(1.0f), angle, axis); }
// The z turn acts first, then y, then x. Swapping the factors gives another frame as soon as two
// angles are nonzero.
glm::mat4 Euler(const glm::vec3& a) { return R(a.x, kX) * R(a.y, kY) * R(a.z, kZ); }
// Takes the images of the x, y and z axes as the matrix's columns. It neither normalizes them nor
// checks handedness, so the caller's vectors go in as they are.
glm::mat4 Cols(const glm::vec3& x, const glm::vec3& y, const glm::vec3& z) {
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(x, 0.0f);
  m[1] = glm::vec4(y, 0.0f);
  m[2] = glm::vec4(z, 0.0f);
  return m;
}
// The bend about the point 8 cm along the hand's -x.
glm::mat4 Bend(float y, float z) { return T({-0.08f, 0.0f, 0.0f}) * R(y, kY) * R(z, kZ) * T({0.08f, 0.0f, 0.0f}); }
// Smoothstep with the input clamped to 0..1, so times before or after a ramp give exactly 0 or 1.
// Ease(0.25) = 0.0625 * 2.5 = 0.15625, and Ease(0.5) = 0.5.
float Ease(float x) {
  x = std::fmin(std::fmax(x, 0.0f), 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

::testing::AssertionResult Near(const glm::mat4& got, const glm::mat4& want, float tolerance = 1e-5f) {
  // The comparison is written as a negated `<=` so that a NaN element counts as a mismatch. With a
  // plain `>` it would pass unnoticed.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!(std::fabs(got[c][r] - want[c][r]) <= tolerance))
        return ::testing::AssertionFailure() << "column " << c << " row " << r << ": " << got[c][r] << " against "
                                             << want[c][r];
  return ::testing::AssertionSuccess();
}
::testing::AssertionResult Near(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-5f) {
  // A NaN distance fails this test too and falls through to the failure below.
  if (glm::distance(got, want) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x << " " << got.y << " " << got.z << ") against (" << want.x
                                       << " " << want.y << " " << want.z << ")";
}

// A rig of every slot with points of its own, so that a frame built from
// the wrong field or slot shows.
GunRig Rig(int slot) {
  // Slot 2 gives s = 0.02, hence a wrist of (0.03, -0.06, -0.04) and a rake of 0.22. The fields
  // from `pump_travel` down do not use s, so a mixed-up slot shows through the ones above it.
  const float s = 0.01f * static_cast<float>(slot);
  GunRig rig;
  rig.wrist = {0.01f + s, -0.06f, -0.02f - s};
  rig.rake = 0.2f + s;
  rig.grip_turn = {0.1f, -0.15f + s, 0.25f};
  rig.support = {-0.01f, -0.03f - s, 0.05f};
  rig.support_turn = {0.05f, 0.3f, -0.2f + s};
  rig.pump_grip = {0.0f, -0.02f, 0.32f + s};
  rig.pump_travel = 0.09f;
  rig.magazine_base = {0.0f, -0.08f, -0.01f};
  // A unit vector, since 0.96² + 0.28² = 1. A factor on it is therefore a plain distance along the
  // drop.
  rig.magazine_drop = {0.0f, -0.96f, -0.28f};
  rig.cylinder_axis = {0.004f, 0.02f, 0.03f};
  rig.cylinder_swing = {0.03f, 0.0f, 0.0f};
  rig.lever_pivot = {0.0f, -0.04f, -0.03f};
  rig.hinge = {0.0f, -0.01f, 0.12f};
  return rig;
}

// Ready is yawed 1.5 rad and run -1.9 rad, 3.4 apart and so more than a half turn, which makes the
// direction of the blend matter. Both share the 0.2 tilt. The pole vectors are deliberately not of
// unit length, so a missing normalization shows.
CarryPoses Carried() {
  CarryPoses poses;
  poses.present = true;
  poses.ready.gun = T({-0.12f, 0.05f, 0.3f}) * R(1.5f, kY) * R(0.2f, kX);
  poses.ready.left_pole = {0.4f, -1.0f, 0.1f};
  poses.ready.right_pole = {-0.8f, -0.6f, 0.0f};
  poses.run.gun = T({-0.2f, -0.1f, 0.25f}) * R(-1.9f, kY) * R(0.2f, kX);
  poses.run.left_pole = {0.9f, -0.3f, 0.2f};
  poses.run.right_pole = {-0.2f, -1.0f, 0.3f};
  return poses;
}

// Two reload keys of a given hand, palm, away and left point.
std::vector<ReloadKey> TwoKeys() {
  // With the keys at t = 0 and t = 1 the pose clock is itself the blend fraction before easing.
  // The palms turn about different axes, so their blend is a real slerp and not one changing
  // angle.
  ReloadKey a, b;
  a.t = 0.0f;
  b.t = 1.0f;
  a.at = {0.01f, 0.02f, 0.0f};
  b.at = {0.03f, -0.02f, 0.04f};
  a.hand = 0.2f;
  b.hand = 0.6f;
  a.away = 0.1f;
  b.away = 0.5f;
  a.left = {0.02f, -0.05f, 0.1f};
  b.left = {0.06f, -0.01f, 0.2f};
  a.palm = glm::angleAxis(0.3f, kY);
  b.palm = glm::angleAxis(-0.9f, glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f)));
  a.open = 0.0f;
  b.open = 1.0f;
  return {a, b};
}

class SurvivalGripTest : public ::testing::Test {
 protected:
  // The night is switched on by hand, without Start, so the tests can set its fields directly and
  // call the frame builders without a tick in between.
  void SetUp() override {
    night.active = true;
    for (int slot = 0; slot < 6; ++slot) night.armory.guns[static_cast<std::size_t>(slot)] = Rig(slot);
    game.freeCamera = true;  // the body is seen from outside
  }
  // Must stay the first member: members are initialized in order of declaration, and the two
  // references below are taken from it.
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
};

// ---- the frame builders

TEST_F(SurvivalGripTest, LookBasisIsASquareFrameAtThePosition) {
  struct Case {
    glm::vec3 forward, up, wantX;  // wantX zero: only squareness is checked
  };
  const Case cases[] = {
      {kZ, kY, kX},                                  // the identity turn
      {kY, kY, kX},                                  // up along forward: the world x
      {-kY * 3.0f, kY, kX},                          // and looking down
      {glm::vec3(0.3f, -0.2f, 0.9f), kY, glm::normalize(glm::cross(kY, glm::vec3(0.3f, -0.2f, 0.9f)))},
      {kX, kX, glm::vec3(0.0f)},                     // forward along the world x itself
      {glm::vec3(0.0f), kY, kX},                     // no forward: looking along +z
  };
  const glm::vec3 origin(1.0f, -2.0f, 3.5f);
  for (const Case& c : cases) {
    // No value is given to m here, so the checks below cover all four columns and the bottom row:
    // LookBasis has to write the whole matrix.
    glm::mat4 m;
    SurvivalNight::LookBasis(m, origin, c.forward, c.up);
    const glm::vec3 x(m[0]), y(m[1]), z(m[2]);
    const std::string what = std::to_string(c.forward.x) + " " + std::to_string(c.forward.y);
    // Normalizing a zero forward gives NaN, which would fail the comparison, so that case is
    // judged by its x axis and squareness.
    if (glm::length(c.forward) > 0.0f) {
      EXPECT_TRUE(Near(z, glm::normalize(c.forward))) << what;
    }
    if (glm::length(c.wantX) > 0.0f) {
      EXPECT_TRUE(Near(x, c.wantX)) << what;
    }
    // The product of the transpose and the matrix is the identity when the columns are unit length
    // and perpendicular. A mirrored frame passes this as well, which is why the triple product
    // after it must be +1 and not -1.
    EXPECT_TRUE(Near(glm::mat4(glm::transpose(glm::mat3(m)) * glm::mat3(m)), glm::mat4(1.0f))) << what << ": orthonormal";
    EXPECT_NEAR(glm::dot(glm::cross(x, y), z), 1.0f, 1e-5f) << what << ": right-handed";
    EXPECT_TRUE(Near(glm::vec3(m[3]), origin)) << what;
    EXPECT_EQ(glm::vec4(m[0][3], m[1][3], m[2][3], m[3][3]), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)) << what;
  }
  glm::mat4 identity;
  SurvivalNight::LookBasis(identity, glm::vec3(0.0f), kZ, kY);
  EXPECT_TRUE(Near(identity, glm::mat4(1.0f)));
}

TEST_F(SurvivalGripTest, AxisRotationAndEulerTurnsAreRightHanded) {
  glm::mat4 quarter;
  SurvivalNight::AxisRotation(quarter, 1.5707964f, kY);
  // A right-handed quarter turn about y takes +z to +x; a left-handed one would give -x.
  EXPECT_TRUE(Near(glm::vec3(quarter * glm::vec4(kZ, 0.0f)), kX));
  const glm::vec3 axis = glm::normalize(glm::vec3(0.3f, -0.5f, 0.8f));
  glm::mat4 any;
  SurvivalNight::AxisRotation(any, -2.3f, axis);
  EXPECT_TRUE(Near(any, R(-2.3f, axis)));
  glm::mat4 euler;
  SurvivalNight::EulerXyzMatrix(euler, {0.4f, -1.1f, 2.0f});
  EXPECT_TRUE(Near(euler, R(0.4f, kX) * R(-1.1f, kY) * R(2.0f, kZ)));
}

// ---- the right hand

TEST_F(SurvivalGripTest, GunHandFrameIsTheWristTurnedByRakeAndGrip) {
  const GunRig rig = Rig(2);
  glm::mat4 frame;
  SurvivalNight::GunHandFrame(frame, rig);
  // The fixed change of axes from hand to gun: the hand's x lies along the gun's -z, its y along
  // -x and its z along +y. It acts first, then the grip turn, then the rake, and the wrist offset
  // is added last.
  const glm::mat4 a = Cols({0.0f, 0.0f, -1.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  EXPECT_TRUE(Near(frame, T(rig.wrist) * R(rig.rake, kX) * Euler(rig.grip_turn) * a));
}

TEST_F(SurvivalGripTest, HandOnGunFrameBendsTheWristByGunAndAction) {
  struct Case {
    const char* what;
    std::uint8_t weapon;
    float shoulder, reloadLevel, lever;
    bool keys;  // the gun has reload keys and the reload pose is on
  };
  const Case cases[] = {
      {"flashlight", 0, 0.8f, 0.0f, 0.0f, false},
      {"handgun raised: no bend", 1, 0.9f, 0.0f, 0.0f, false},
      {"handgun reloading with keys", 1, 0.0f, 0.6f, 0.0f, true},
      {"handgun reloading in place", 1, 0.0f, 0.6f, 0.0f, false},
      {"shotgun at rest", 2, 0.0f, 0.0f, 0.0f, false},
      {"shotgun raised", 2, 0.7f, 0.0f, 0.0f, false},
      {"shotgun reloading in place", 2, 0.1f, 0.4f, 0.0f, false},
      {"revolver raised", 3, 0.5f, 0.0f, 0.0f, false},
      {"revolver reloading", 3, 0.2f, 0.3f, 0.0f, true},
      {"lever at rest", 4, 0.0f, 0.0f, 0.0f, false},
      {"lever working", 4, 0.4f, 0.0f, 0.45f, false},
      {"lever reloading", 4, 0.0f, 0.8f, 0.0f, true},
      {"double raised and reloading", 5, 1.0f, 0.5f, 0.0f, true},
  };
  // The full reload bend of each slot, as angles about y and z. The flashlight and the pump
  // shotgun have none.
  const float reloadBend[6][2] = {{0, 0}, {-0.4f, 0}, {0, 0}, {-0.5f, -0.5f}, {-0.12f, 0.04f}, {-0.45f, -0.45f}};
  for (const Case& c : cases) {
    night.weapon = c.weapon;
    night.shoulder = c.shoulder;
    night.reloadLevel = c.reloadLevel;
    night.leverStroke = c.lever;
    GunRig& rig = night.armory.guns[c.weapon];
    // The rigs outlive a case, and several cases use the same slot, so the keys are set or cleared
    // each time. The pose weight below stays 1 throughout, which leaves the presence of keys to
    // decide whether the reload bend applies.
    rig.reload_keys = c.keys ? TwoKeys() : std::vector<ReloadKey>{};
    night.reloadPoseWeight = 1.0f;
    night.reloadPoseTime = 0.5f;

    glm::mat4 want;
    // From here the lever's turn is multiplied on the left, in the gun's space, while the bends go
    // on the right, in the hand's own space. The order of the bends matters too, since they turn
    // about different axes.
    SurvivalNight::GunHandFrame(want, rig);
    if (c.weapon == 4 && c.lever > 0.0f)
      want = T(rig.lever_pivot) * R(-0.9f * c.lever, kX) * T(-rig.lever_pivot) * want;
    if (c.weapon == 3) want = want * Bend(0.32f * c.shoulder, 0.08f * c.shoulder);
    if (c.weapon == 4 || c.weapon == 5) want = want * Bend(-0.16f * c.shoulder, -0.14f * c.shoulder);
    // The reload level is eased before it scales the bend: 0.6 gives 0.648, so the handgun's y
    // bend is -0.4 * 0.648 = -0.2592 rad. Without keys there is no such bend, whatever the level.
    const float b = c.keys ? Ease(c.reloadLevel) : 0.0f;
    want = want * Bend(reloadBend[c.weapon][0] * b, reloadBend[c.weapon][1] * b);
    if (c.weapon == 2 || c.weapon == 4 || c.weapon == 5) {
      // Long guns go from a resting bend of (0.1, -0.2) to (-0.24, 0) as they are raised or
      // reloaded, following whichever is further along. At shoulder 0.7 with no reload, y is 0.03
      // - 0.168 = -0.138 and z is -0.06. The shoulder value is not eased here, the reload level
      // is.
      const float m = std::fmax(Ease(c.reloadLevel), c.shoulder);
      want = want * Bend(0.1f * (1.0f - m) - 0.24f * m, -0.2f * (1.0f - m));
    }
    glm::mat4 got;
    night.HandOnGunFrame(got);
    EXPECT_TRUE(Near(got, want)) << c.what;
  }
  // The plain case against the frame alone: a handgun at rest is its grip frame.
  night.weapon = 1;
  // Shoulder and reload level at zero leave the handgun no bend at all, so this check does not
  // depend on the bend formula repeated in the loop.
  night.shoulder = night.reloadLevel = 0.0f;
  glm::mat4 rest, grip;
  night.HandOnGunFrame(rest);
  SurvivalNight::GunHandFrame(grip, night.armory.guns[1]);
  EXPECT_TRUE(Near(rest, grip));
}

// ---- the left hand

TEST_F(SurvivalGripTest, SupportHandFrameWeightsAndFrames) {
  // The left palm's axes in the gun's space: `lh` for slots 1 and 3, `ll` for the long guns.
  const glm::mat4 lh = Cols({0.0f, -0.42f, 0.91f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.91f, 0.42f});
  const glm::mat4 ll = Cols({0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
  struct Case {
    const char* what;
    std::uint8_t weapon;
    bool outside;
    float moveSpeed, swapTimer, stroke, breakOpen;
    bool dead;
    float weight;
  };
  // The share of the sprint reached at speed 2.2, about 0.609 and not eased. It lowers the left
  // hand's weight to about 0.391 in first person; the same speed seen from outside leaves the
  // weight at 1.
  const float sprint = (2.2f - 1.5f) / 1.15f;
  const Case cases[] = {
      {"handgun at rest", 1, true, 1.0f, 0.0f, 0.0f, 0.0f, false, 1.0f},
      {"handgun sprinting, first person", 1, false, 2.2f, 0.0f, 0.0f, 0.0f, false, 1.0f - sprint},
      {"handgun sprinting, outside", 1, true, 2.2f, 0.0f, 0.0f, 0.0f, false, 1.0f},
      {"revolver lowered half way", 3, true, 1.0f, 0.5f, 0.0f, 0.0f, false, 0.5f},
      {"revolver fallen", 3, true, 1.0f, 0.0f, 0.0f, 0.0f, true, 0.0f},
      {"shotgun pumping", 2, true, 1.0f, 0.0f, 0.6f, 0.0f, false, 1.0f},
      {"lever", 4, false, 1.0f, 0.25f, 0.0f, 0.0f, false, 1.0f - Ease(0.25f)},
      {"double broken open", 5, true, 1.0f, 0.0f, 0.0f, 0.7f, false, 1.0f},
  };
  for (const Case& c : cases) {
    night.weapon = c.weapon;
    game.freeCamera = c.outside;
    night.moveSpeed = c.moveSpeed;
    night.swapTimer = c.swapTimer;
    night.actionStroke = c.stroke;
    night.breakOpen = c.breakOpen;
    night.dead = c.dead;
    const GunRig& rig = night.armory.guns[c.weapon];
    glm::mat4 want;
    if (c.weapon == 1 || c.weapon == 3) {
      want = T(rig.support) * Euler(rig.support_turn) * lh;
    } else {
      // The double's fore-end swings with the barrels: an opening of 0.7 turns the left hand's
      // frame 0.42 rad about the hinge.
      const glm::mat4 opening =
          c.weapon == 5 ? T(rig.hinge) * R(0.6f * c.breakOpen, kX) * T(-rig.hinge) : glm::mat4(1.0f);
      // The stroke draws the hand back along -z, by 0.09 * 0.6 = 0.054 for the pumping case. The
      // support offset is added before the support turn, so it is measured along the gun's axes.
      want = opening * T(rig.pump_grip + rig.support - glm::vec3(0.0f, 0.0f, rig.pump_travel * c.stroke)) *
             Euler(rig.support_turn) * ll;
    }
    glm::mat4 got;
    // The weight is returned separately from the frame. The frame is written even at weight 0, as
    // the fallen revolver case shows.
    EXPECT_NEAR(night.SupportHandFrame(got), c.weight, 1e-5f) << c.what;
    EXPECT_TRUE(Near(got, want)) << c.what;
  }
  // The flashlight has no left-hand grip: 0 and the frame left alone.
  night.weapon = 0;
  night.dead = false;
  // A recognizable fill, compared exactly below, so that any write to the matrix shows.
  glm::mat4 untouched(7.0f);
  EXPECT_EQ(night.SupportHandFrame(untouched), 0.0f);
  EXPECT_EQ(untouched, glm::mat4(7.0f));
}

TEST_F(SurvivalGripTest, AReloadPoseTakesTheLeftHandTowardItsPalm) {
  night.weapon = 1;
  GunRig& rig = night.armory.guns[1];
  rig.reload_keys = TwoKeys();
  night.reloadPoseWeight = 1.0f;
  night.reloadPoseTime = 1.0f;  // the second key alone: hand 0.6, away 0.5
  glm::mat4 got;
  // The weight is 1 less the key's `away` of 0.5, so the key loosens the hold while it also moves
  // the frame.
  EXPECT_NEAR(night.SupportHandFrame(got), 0.5f, 1e-6f);
  const glm::mat4 frame =
      T(rig.support) * Euler(rig.support_turn) * Cols({0.0f, -0.42f, 0.91f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.91f, 0.42f});
  const ReloadKey& key = rig.reload_keys[1];
  // The columns of the palm axes are about 1.002 long, so the quaternion taken from them has to be
  // normalized before the slerp. The key's `hand` of 0.6 drives turn and position alike: from the
  // support point (-0.01, -0.04, 0.05) to the key's `left` gives (0.032, -0.022, 0.14).
  glm::mat4 want = glm::mat4_cast(glm::slerp(glm::normalize(glm::quat_cast(glm::mat3(frame))), key.palm, key.hand));
  want[3] = glm::vec4(glm::mix(glm::vec3(frame[3]), key.left, key.hand), 1.0f);
  EXPECT_TRUE(Near(got, want, 2e-5f));
  // Without the pose the frame is the grip's own.
  night.reloadPoseWeight = 0.0f;
  EXPECT_EQ(night.SupportHandFrame(got), 1.0f);
  EXPECT_TRUE(Near(got, frame));
}

TEST_F(SurvivalGripTest, SupportHandTargetReachesOnlyWhereTheHandHasAPlace) {
  // The held gun's world frame, fixed through the seam.
  const glm::mat4 held = T({2.0f, 1.3f, 40.0f}) * R(0.7f, kY) * R(-0.2f, kX);
  // The seam supplies the gun's world matrix in place of the arms' own posing, so the camera
  // passed in has no influence. `held` is captured by reference and must outlive the calls made
  // through it.
  night.poseArmsSeam = [&held](const Camera&, glm::mat4& out) { out = held; };
  const auto world = [&held](const glm::vec3& p) { return glm::vec3(held * glm::vec4(p, 1.0f)); };
  const GunRig& handgun = night.armory.guns[1];
  const GunRig& revolver = night.armory.guns[3];
  const GunRig& shotgun = night.armory.guns[2];
  const GunRig& twin = night.armory.guns[5];
  struct Case {
    const char* what;
    std::uint8_t weapon;
    bool outside = true, dead = false, active = true;
    float shoulder = 0.0f, reloadTotal = 0.0f, elapsed = -1.0f;  // elapsed < 0: not reloading
    bool fromEmpty = false;
    float magazineOut = 0.0f, stroke = 0.0f, cylinderOpen = 0.0f, breakOpen = 0.0f;
    bool found = false;
    glm::vec3 point{0.0f};
  };
  // k is the distance from the seated magazine along its drop. At 0.3 s the hand is already 0.16
  // down although `magazineOut` is 0; at 0.5 s, with `magazineOut` at 0.25, it is at 0.16 * 0.25 =
  // 0.04.
  const auto magazine = [&](float k) {
    return world(handgun.magazine_base + glm::vec3(0.0f, -0.024f, -0.006f) + k * handgun.magazine_drop);
  };
  const auto cylinder = [&](float elapsed, float open) {
    // The hand closes in on the cylinder from behind between 0.75 and 1.2 s. At 0.65 s u is 0 and
    // the z offset is -0.16; at 1.0 s u is about 0.583 and the offset about -0.108. An `open` of
    // 0.5 also shifts the point by half the swing.
    const float u = Ease((elapsed - 0.75f) / 0.45f);
    return world({revolver.cylinder_axis.x + revolver.cylinder_swing.x * open, revolver.cylinder_axis.y - 0.03f,
                  revolver.cylinder_axis.z - 0.07f - 0.09f * (1.0f - u)});
  };
  const glm::vec3 cup = world({0.006f, -0.105f, -0.055f});
  // Several cases sit close to a limit, so changing a comparison or a time shows: 0.64 against
  // 0.65 s for the revolver's reload, 0.59 against 0.6 for a raised handgun or revolver. A reload
  // from empty keeps the hand on the magazine longer, still there at 0.74 s and gone at 0.75 s,
  // where the ordinary one is already over at 0.73 s.
  const Case cases[] = {
      {.what = "first person", .weapon = 2, .outside = false},
      {.what = "flashlight", .weapon = 0, .shoulder = 1.0f},
      {.what = "fallen", .weapon = 2, .dead = true},
      {.what = "no night", .weapon = 2, .active = false},
      {.what = "shotgun", .weapon = 2, .stroke = 0.5f, .found = true,
       .point = world({shotgun.pump_grip.x, shotgun.pump_grip.y - 0.046f,
                       shotgun.pump_grip.z - shotgun.pump_travel * 0.5f - 0.02f})},
      {.what = "double open", .weapon = 5, .breakOpen = 1.0f, .found = true,
       .point = glm::vec3(held * T(twin.hinge) * R(0.6f, kX) * T(-twin.hinge) *
                          glm::vec4(twin.pump_grip.x, twin.pump_grip.y - 0.046f, twin.pump_grip.z - 0.02f, 1.0f))},
      {.what = "handgun 0.21 s into a reload", .weapon = 1, .reloadTotal = 1.54f, .elapsed = 0.21f},
      {.what = "handgun 0.3 s into a reload", .weapon = 1, .reloadTotal = 1.54f, .elapsed = 0.3f, .found = true,
       .point = magazine(0.16f)},
      {.what = "handgun seating", .weapon = 1, .reloadTotal = 1.54f, .elapsed = 0.5f, .magazineOut = 0.25f,
       .found = true, .point = magazine(0.04f)},
      {.what = "handgun 0.73 s in", .weapon = 1, .reloadTotal = 1.54f, .elapsed = 0.73f},
      {.what = "handgun from empty 0.74 s in", .weapon = 1, .reloadTotal = 2.0f, .elapsed = 0.74f, .fromEmpty = true,
       .magazineOut = 1.0f, .found = true, .point = magazine(0.16f)},
      {.what = "handgun from empty 0.75 s in", .weapon = 1, .reloadTotal = 2.0f, .elapsed = 0.75f, .fromEmpty = true},
      {.what = "revolver 0.64 s in", .weapon = 3, .reloadTotal = 3.08f, .elapsed = 0.64f},
      {.what = "revolver 0.65 s in", .weapon = 3, .reloadTotal = 3.08f, .elapsed = 0.65f, .cylinderOpen = 1.0f,
       .found = true, .point = cylinder(0.65f, 1.0f)},
      {.what = "revolver 1.0 s in", .weapon = 3, .reloadTotal = 3.08f, .elapsed = 1.0f, .cylinderOpen = 0.5f,
       .found = true, .point = cylinder(1.0f, 0.5f)},
      {.what = "revolver 1.36 s in", .weapon = 3, .reloadTotal = 3.08f, .elapsed = 1.36f},
      {.what = "handgun raised", .weapon = 1, .shoulder = 0.6f, .found = true, .point = cup},
      {.what = "revolver half raised", .weapon = 3, .shoulder = 0.59f},
  };
  for (const Case& c : cases) {
    night.weapon = c.weapon;
    game.freeCamera = c.outside;
    night.dead = c.dead;
    night.active = c.active;
    night.shoulder = c.shoulder;
    night.reloadTotal = c.reloadTotal;
    // The timer counts down, so the elapsed time is turned round: 0.3 s into a 1.54 s reload is a
    // timer of 1.24. Zero stands for no reload.
    night.reloadTimer = c.elapsed >= 0.0f ? c.reloadTotal - c.elapsed : 0.0f;
    night.reloadFromEmpty = c.fromEmpty;
    night.magazineOut = c.magazineOut;
    night.actionStroke = c.stroke;
    night.cylinderOpen = c.cylinderOpen;
    night.breakOpen = c.breakOpen;
    glm::vec3 point(-9.0f), direction(-9.0f);
    EXPECT_EQ(night.SupportHandTarget(Camera{}, point, direction), c.found) << c.what;
    // Point and direction carry no promise when no target is found, so they are left unchecked.
    if (!c.found) continue;
    EXPECT_TRUE(Near(point, c.point)) << c.what;
    // The reach runs along the gun's own +z in the world, whichever weapon is held and wherever
    // the point lies.
    EXPECT_TRUE(Near(direction, glm::normalize(glm::vec3(held[2])))) << c.what;
  }
}

// ---- the carried gun

TEST_F(SurvivalGripTest, CarriedGunPoseBlendsReadyTowardRun) {
  night.weapon = 2;
  GunRig& rig = night.armory.guns[2];
  // Without carried poses: false, only the weight written.
  glm::mat4 out(5.0f);
  // The outputs start at values no pose would give, so the checks after the call tell an untouched
  // output from one that was written.
  glm::vec3 left(5.0f), right(5.0f);
  float weight = -1.0f;
  EXPECT_FALSE(night.CarriedGunPose(out, left, right, weight));
  EXPECT_EQ(weight, 0.0f);
  EXPECT_EQ(out, glm::mat4(5.0f));
  EXPECT_EQ(left, glm::vec3(5.0f));
  EXPECT_EQ(right, glm::vec3(5.0f));

  rig.carried = Carried();
  const CarryPose& ready = rig.carried.ready;
  const CarryPose& run = rig.carried.run;
  for (const float runBlend : {0.0f, 1.0f, 0.3f, 0.53f, 0.8f}) {
    night.runBlend = runBlend;
    ASSERT_TRUE(night.CarriedGunPose(out, left, right, weight)) << runBlend;
    // The run blend is first turned into a share of the sprint. Together with the ramp below, 0
    // and 0.3 still give the ready pose, 0.53 gives about half way, and 0.8 has already reached
    // the run pose.
    const float x = std::fmin(std::fmax((1.65f * runBlend - 0.5f) / 1.15f, 0.0f), 1.0f);
    const float l = Ease((x - 0.1f) / 0.45f);
    // glm's slerp takes the shorter way too; the two poses are 3.4 rad apart
    // about y, so the short way passes through the half turn.
    const glm::quat q = glm::slerp(glm::quat_cast(glm::mat3(ready.gun)), glm::quat_cast(glm::mat3(run.gun)), l);
    glm::mat4 want = glm::mat4_cast(q);
    want[3] = glm::vec4(glm::mix(glm::vec3(ready.gun[3]), glm::vec3(run.gun[3]), l), 1.0f);
    EXPECT_TRUE(Near(out, want)) << runBlend;
    // The poles are mixed as they stand and normalized afterwards. Normalizing them first would
    // change their share in the mix and so the direction.
    EXPECT_TRUE(Near(left, glm::normalize(glm::mix(ready.left_pole, run.left_pole, l)))) << runBlend;
    EXPECT_TRUE(Near(right, glm::normalize(glm::mix(ready.right_pole, run.right_pole, l)))) << runBlend;
    EXPECT_EQ(weight, night.CarryIdleWeight()) << runBlend;
    // The two ends are also compared with the hand-written poses directly, without the blend
    // formula above.
    if (runBlend == 0.0f) {
      EXPECT_TRUE(Near(out, ready.gun));
    }
    if (runBlend == 1.0f) {
      EXPECT_TRUE(Near(out, run.gun));
    }
  }
  // Half way the gun is turned the short way round: past the half turn.
  night.runBlend = (1.15f * (0.1f + 0.45f * 0.5f) + 0.5f) / 1.65f;  // l = 0.5
  ASSERT_TRUE(night.CarriedGunPose(out, left, right, weight));
  // The short way from yaw 1.5 covers 2π - 3.4 = 2.883 rad, so half way is a yaw of about 2.94;
  // the long way would pass through -0.2. Both poses share the tilt, so they differ by a pure turn
  // about y and the half-way pose can be written in closed form.
  EXPECT_TRUE(Near(glm::mat3(out) * kZ, glm::vec3(R(1.5f + 0.5f * (2.0f * 3.14159265f - 3.4f), kY) * R(0.2f, kX) *
                                                  glm::vec4(kZ, 0.0f)),
                   1e-4f));
  // A fallen player stands no more: the ready pose.
  night.dead = true;
  ASSERT_TRUE(night.CarriedGunPose(out, left, right, weight));
  EXPECT_TRUE(Near(out, ready.gun));
  EXPECT_EQ(weight, 0.0f);
}

TEST_F(SurvivalGripTest, CarryIdleWeightFadesAsAnyActionStarts) {
  // The defaults describe a gun at rest seen from outside, weight 1, and each case changes just
  // the fields it names. A melee or reach time of -1 means no such action; 0 is already its first
  // moment.
  struct Case {
    const char* what;
    std::uint8_t weapon = 1;
    bool poses = true, outside = true, dead = false;
    float shoulder = 0.0f, reloadLevel = 0.0f, swapTimer = 0.0f, melee = -1.0f, reach = -1.0f;
    float weight = 1.0f;
  };
  // The fades multiply: reload level 0.25 and swap timer 0.6 give 0.84375 * 0.352, about 0.297. A
  // shove cuts the weight to 0 at once, while the reach for the light fades it, down to one half
  // at 0.085 s.
  const Case cases[] = {
      {.what = "resting"},
      {.what = "no carried poses", .poses = false, .weight = 0.0f},
      {.what = "first person", .outside = false, .weight = 0.0f},
      {.what = "fallen", .dead = true, .weight = 0.0f},
      {.what = "flashlight", .weapon = 0, .weight = 0.0f},
      {.what = "a shove starting", .melee = 0.0f, .weight = 0.0f},
      {.what = "a shove under way", .melee = 0.3f, .weight = 0.0f},
      {.what = "raising", .shoulder = 0.3f, .weight = 1.0f - Ease(0.3f)},
      {.what = "reloading and lowering", .reloadLevel = 0.25f, .swapTimer = 0.6f,
       .weight = (1.0f - Ease(0.25f)) * (1.0f - Ease(0.6f))},
      {.what = "reaching for the light", .reach = 0.085f, .weight = 1.0f - Ease(Ease(0.5f))},
      {.what = "the reach at its height", .reach = 0.2f, .weight = 0.0f},
      {.what = "raised", .shoulder = 1.0f, .weight = 0.0f},
  };
  for (const Case& c : cases) {
    night.weapon = c.weapon;
    // Slot 0 is given poses as well, so the flashlight's zero comes from the weapon and not from a
    // lack of poses.
    night.armory.guns[c.weapon].carried = c.poses ? Carried() : CarryPoses{};
    game.freeCamera = c.outside;
    night.dead = c.dead;
    night.shoulder = c.shoulder;
    night.reloadLevel = c.reloadLevel;
    night.swapTimer = c.swapTimer;
    night.meleeTime = c.melee;
    night.flashlightReachTime = c.reach;
    EXPECT_NEAR(night.CarryIdleWeight(), c.weight, 1e-6f) << c.what;
  }
}

TEST_F(SurvivalGripTest, BreakActionMatrixOpensOnlyTheDouble) {
  glm::mat4 m;
  night.weapon = 5;
  night.breakOpen = 1.0f;
  night.BreakActionMatrix(m);
  const glm::vec3 hinge = night.armory.guns[5].hinge;
  EXPECT_TRUE(Near(m, T(hinge) * R(0.6f, kX) * T(-hinge)));
  EXPECT_TRUE(Near(glm::vec3(m * glm::vec4(hinge, 1.0f)), hinge));  // the hinge stays put
  night.breakOpen = 0.0f;
  night.BreakActionMatrix(m);
  // Compared exactly: a closed gun has to give the identity itself, with no rounding left over
  // from moving to the hinge and back.
  EXPECT_EQ(m, glm::mat4(1.0f));
  night.weapon = 2;
  // The opening stays at 1 here, so it is the weapon slot that keeps the matrix at the identity.
  night.breakOpen = 1.0f;
  night.BreakActionMatrix(m);
  EXPECT_EQ(m, glm::mat4(1.0f));
}

// ---- the reload keys

TEST_F(SurvivalGripTest, SampleReloadKeysBlendsTheKeysAroundTheClock) {
  night.weapon = 4;
  GunRig& rig = night.armory.guns[4];
  ReloadPose pose;
  // Weight on and keys missing, then keys present and weight off, so each refusal has a single
  // cause.
  night.reloadPoseWeight = 1.0f;
  EXPECT_FALSE(night.SampleReloadKeys(pose)) << "no keys";
  rig.reload_keys = TwoKeys();
  night.reloadPoseWeight = 0.0f;
  EXPECT_FALSE(night.SampleReloadKeys(pose)) << "no weight";

  const ReloadKey& a = rig.reload_keys[0];
  const ReloadKey& b = rig.reload_keys[1];
  night.reloadPoseWeight = 0.5f;  // scales at, turn, hand, thumb and open by 0.5
  night.reloadPoseTime = 0.25f;
  ASSERT_TRUE(night.SampleReloadKeys(pose));
  // A quarter of the way eases to 0.15625. The blended `hand` is 0.2 + 0.4 * 0.15625 = 0.2625,
  // halved by the weight to 0.13125, while `away` stays at its unscaled 0.1625.
  const float u = Ease(0.25f);
  EXPECT_TRUE(Near(pose.at, 0.5f * glm::mix(a.at, b.at, u)));
  EXPECT_NEAR(pose.hand, 0.5f * glm::mix(a.hand, b.hand, u), 1e-6f);
  EXPECT_NEAR(pose.open, 0.5f * u, 1e-6f);
  EXPECT_NEAR(pose.away, glm::mix(a.away, b.away, u), 1e-6f);  // not scaled
  EXPECT_TRUE(Near(pose.left, glm::mix(a.left, b.left, u)));
  const glm::quat palm = glm::slerp(a.palm, b.palm, u);
  // A quaternion and its negative are the same turn, so the absolute dot product is compared and
  // either sign passes.
  EXPECT_NEAR(std::fabs(glm::dot(pose.palm, palm)), 1.0f, 1e-5f);
  // Past the last key and with a single key: that key's pose.
  night.reloadPoseWeight = 1.0f;
  night.reloadPoseTime = 4.0f;
  ASSERT_TRUE(night.SampleReloadKeys(pose));
  EXPECT_TRUE(Near(pose.left, b.left));
  // Shrinking the vector keeps `a` valid but removes the element `b` refers to, so `b` must not be
  // read after this.
  rig.reload_keys.resize(1);
  night.reloadPoseTime = 0.7f;
  ASSERT_TRUE(night.SampleReloadKeys(pose));
  EXPECT_TRUE(Near(pose.at, a.at));
  EXPECT_NEAR(pose.hand, a.hand, 1e-6f);
}

// ---- the game tick's hand-over

TEST_F(SurvivalGripTest, TheTickHandsTheCarriedHandToBothAnimators) {
  night.active = false;
  night.Start(0, 1, NightStart::FirstWave);
  night.weapon = 1;
  // Weapon, rig and timers are written after Start, so nothing Start puts there can replace the
  // test's values.
  night.armory.guns[1] = Rig(1);
  night.armory.guns[1].carried = Carried();
  night.swapTimer = 0.0f;  // the gun is up
  night.shoulder = 0.2f;   // a weight between 0 and 1
  game.Update(kTick, {});
  glm::mat4 carried, hand;
  glm::vec3 left, right;
  float weight = 0.0f;
  // The expected values are read after the tick, from the state it left behind, so it does not
  // matter if the tick itself moved the shoulder from 0.2. What the animators received has to
  // match that final state exactly.
  ASSERT_TRUE(night.CarriedGunPose(carried, left, right, weight));
  // A weight strictly inside 0..1 tells a real hand-over from an animator that simply holds 0 or
  // 1.
  ASSERT_GT(weight, 0.0f);
  ASSERT_LT(weight, 1.0f);
  night.HandOnGunFrame(hand);
  for (const anim::PlayerAnimator* a : {&game.player->walkAnimator, &game.player->bodyAnimator}) {
    // The carried matrix places the gun and the hand matrix places the hand on it, so the hand
    // must be the right factor. The elbow poles below go in as left, then right.
    EXPECT_TRUE(Near(a->chestHoldMatrix, carried * hand));
    EXPECT_EQ(a->chestHoldWeight, weight);
    EXPECT_EQ(a->chestArmPoles[0], left);
    EXPECT_EQ(a->chestArmPoles[1], right);
    EXPECT_EQ(a->chestPoleWeight, weight);
  }
  // Back in the eyes the hold is let go.
  game.freeCamera = false;
  game.Update(kTick, {});
  for (const anim::PlayerAnimator* a : {&game.player->walkAnimator, &game.player->bodyAnimator}) {
    EXPECT_EQ(a->chestHoldWeight, 0.0f);
    EXPECT_EQ(a->chestPoleWeight, 0.0f);
  }
  // A rig without carried poses hands nothing over.
  game.freeCamera = true;
  // The camera is outside again, so the missing poses are now the reason for the zero weight.
  night.armory.guns[1].carried = CarryPoses{};
  game.Update(kTick, {});
  EXPECT_EQ(game.player->bodyAnimator.chestHoldWeight, 0.0f);
}

// The synthetic player body posed after the tick: its right hand on the
// carried gun, and back where the motion has it once the hold is let go.
class SurvivalGripBodyTest : public SurvivalGripTest {
 protected:
  void SetUp() override {
    SurvivalGripTest::SetUp();
    // A failed assertion here in SetUp keeps the test body from running without motions.
    ASSERT_TRUE(test::LoadHumanoidMotionSet());
  }
  // The motion set is shared by the whole process, so it is emptied again to keep these motions
  // out of other tests.
  void TearDown() override { anim::PlayerMotionSet::Shared().Clear(); }
  // The body animator's right hand after one posing.
  glm::mat4 PosedHand() {
    anim::PlayerAnimator& a = game.player->bodyAnimator;
    // The motion is restarted before each posing, so two calls differ by the hold and not by how
    // far the motion has run.
    a.ResetMotion(4);
    a.SetElapsedTime(kTick);
    std::vector<glm::mat4> skin;
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one. If the bone lookup fails, the zero matrix comes back along with
    // the recorded failure.
    EXPECT_TRUE(a.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0.0f, 0.0f));
    glm::mat4 hand(0.0f);
    EXPECT_TRUE(a.BoneMatrix("SKL_023_RHAND", hand));
    return hand;
  }
};

TEST_F(SurvivalGripBodyTest, TheCarriedHandPutsTheBodysRightHandOnTheGun) {
  // Taken before the first Update, so this is the hand as the motion alone places it, the
  // reference for both later comparisons.
  const glm::vec3 own(PosedHand()[3]);
  night.active = false;
  night.Start(0, 1, NightStart::FirstWave);
  night.weapon = 1;
  night.armory.guns[1] = Rig(1);
  night.armory.guns[1].carried = Carried();
  night.swapTimer = 0.0f;  // the gun is up and at rest: weight 1
  game.Update(kTick, {});
  ASSERT_EQ(game.player->bodyAnimator.chestHoldWeight, 1.0f);
  const glm::vec3 hand(PosedHand()[3]);
  glm::mat4 chest;
  ASSERT_TRUE(game.player->bodyAnimator.BoneMatrix("SKL_002_CHEST", chest));
  // The hold matrix is relative to the chest bone. Its last column is the hand's position with w =
  // 1, so multiplying by the posed chest brings it into the space of the bone matrices.
  const glm::vec3 onGun(chest * game.player->bodyAnimator.chestHoldMatrix[3]);
  // Guards the next check: if the gun happened to lie where the motion puts the hand anyway, the
  // hand would match it even with a hold that did nothing.
  EXPECT_GT(glm::distance(own, onGun), 0.05f) << "the gun is away from the motion's hand";
  EXPECT_TRUE(Near(hand, onGun, 1e-3f));
  game.freeCamera = false;
  game.Update(kTick, {});
  EXPECT_TRUE(Near(glm::vec3(PosedHand()[3]), own, 1e-4f));
}

}  // namespace
}  // namespace hv::game
