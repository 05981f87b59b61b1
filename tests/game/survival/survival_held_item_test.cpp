// The held item seen from the eyes: the placement table, the sight and hip
// placements, each layer of the pose on hand-written gun rigs, the recoil's
// pivots, the reload styles and the actions' moves, the reload keys'
// sampling, the blend toward a reload pose, and the reach to the chest
// flashlight's switch with the toggles it makes. Every pose is checked to be
// a rigid frame; expected turns are composed from glm's own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/survival/survival_night.h"
#include "render/scene/gpu_mesh.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

// The tests measure in the view frame, where x points left, y up and z forward. A positive turn
// about kX therefore tips the forward axis down, and a rise of the muzzle shows as a negative
// angle.
constexpr float kPi = std::numbers::pi_v<float>;
const glm::vec3 kX(1.0f, 0.0f, 0.0f), kY(0.0f, 1.0f, 0.0f), kZ(0.0f, 0.0f, 1.0f);

glm::quat Qx(float a) { return glm::angleAxis(a, kX); }
glm::quat Qy(float a) { return glm::angleAxis(a, kY); }
glm::quat Qz(float a) { return glm::angleAxis(a, kZ); }
// Smoothstep with its input clamped to 0..1, the curve the expected eases are built on. Ease(0.5)
// is 0.5 and Ease(0.2) is 0.04 * 2.6 = 0.104. The clamp lets callers pass a ratio past the end of
// a ramp, such as 0.86 / 0.14, and get exactly 1.
float Ease(float x) {
  x = std::fmin(std::fmax(x, 0.0f), 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

::testing::AssertionResult Near(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-5f) {
  // The tolerance bounds the straight distance, not the error per axis. A NaN in either point
  // makes the comparison false, so it lands in the failure below.
  if (glm::distance(got, want) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x << " " << got.y << " " << got.z << ") against (" << want.x
                                       << " " << want.y << " " << want.z << ")";
}
// The same turn (q and -q are one turn).
::testing::AssertionResult SameTurn(const glm::quat& got, const glm::quat& want, float tolerance = 2e-5f) {
  // The absolute value joins q and -q, and normalizing keeps a quaternion's length out of the
  // result. The dot is the cosine of half the angle between the turns, so the default tolerance of
  // 2e-5 lets through a difference of about 0.013 rad.
  const float d = std::fabs(glm::dot(glm::normalize(got), glm::normalize(want)));
  if (1.0f - d <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "turns differ: |dot| " << d;
}
::testing::AssertionResult Rigid(const glm::mat4& m) {
  // Unit columns that are pairwise square rule out scale and shear. Position is not looked at,
  // since the loop stops before column 3.
  for (int c = 0; c < 3; ++c) {
    if (std::fabs(glm::length(glm::vec3(m[c])) - 1.0f) > 1e-5f)
      return ::testing::AssertionFailure() << "column " << c << " is not unit";
    for (int d = c + 1; d < 3; ++d)
      if (std::fabs(glm::dot(glm::vec3(m[c]), glm::vec3(m[d]))) > 1e-5f)
        return ::testing::AssertionFailure() << "columns " << c << " and " << d << " are not square";
  }
  // A mirrored frame also has unit, square columns, so handedness needs its own test: x cross y
  // must point along z, not against it.
  if (glm::dot(glm::cross(glm::vec3(m[0]), glm::vec3(m[1])), glm::vec3(m[2])) < 0.0f)
    return ::testing::AssertionFailure() << "a mirror";
  // Compared exactly, because a rigid frame has these four as plain constants and rounding has no
  // part in them.
  if (m[0][3] != 0.0f || m[1][3] != 0.0f || m[2][3] != 0.0f || m[3][3] != 1.0f)
    return ::testing::AssertionFailure() << "last row is not 0 0 0 1";
  return ::testing::AssertionSuccess();
}

// The item's place and turn in the view frame (columns left, up, forward).
struct Local {
  glm::vec3 p;
  glm::quat q;
};
// Up cross forward gives left, which makes left, up, forward a right-handed basis. Multiplying a
// world pose by the inverse of this matrix takes the camera's place and turn out of it, so
// expected offsets can be written in plain view coordinates.
glm::mat4 ViewFrame(const Camera& camera) {
  const glm::vec3 f = camera.Forward(), u = camera.Up();
  return glm::mat4(glm::vec4(glm::normalize(glm::cross(u, f)), 0.0f), glm::vec4(u, 0.0f), glm::vec4(f, 0.0f),
                   glm::vec4(camera.position, 1.0f));
}

// Rigs with points of their own per kind; the sight lines tilt so that a
// sight turn that is skipped or has the wrong sign shows.
GunRig Rig(int kind) {
  // Kind 3 gets s = 0.03: rear sight (0, 0.07, -0.09), front sight (0, 0.08, 0.25), wrist (0.004,
  // -0.08, -0.03). The front sight stands 0.01 above the rear one for every kind, which is the
  // tilt, and the points differ from kind to kind so that reading another kind's rig gives a wrong
  // place.
  GunRig rig;
  const float s = 0.01f * static_cast<float>(kind);
  rig.sight_rear = {0.0f, 0.04f + s, -0.06f - s};
  rig.sight_front = {0.0f, 0.05f + s, 0.22f + s};
  rig.wrist = {0.004f, -0.05f - s, -0.03f};
  return rig;
}

class SurvivalHeldItemTest : public ::testing::Test {
 protected:
  // Kind 0 is left with its default rig, as it stands for no gun. The camera is moved, yawed and
  // pitched so that a pose built in world axes instead of view axes cannot pass by chance.
  void SetUp() override {
    night.active = true;
    for (int kind = 1; kind < 6; ++kind) night.armory.guns[static_cast<std::size_t>(kind)] = Rig(kind);
    camera.position = {1.0f, 1.6f, 40.0f};
    camera.yaw = 0.7f;
    camera.pitch = -0.2f;
  }
  // Runs the pose for the night's present state and hands it back in view coordinates. It also
  // checks two things on each call: that the returned reference is the caller's own matrix, and
  // that the result is rigid. The matrix starts as zeros, so one left unwritten fails the rigid
  // check.
  Local Pose() {
    glm::mat4 out(0.0f);
    const glm::mat4& got = night.PoseHeldItem(out, camera);
    EXPECT_EQ(&got, &out);
    EXPECT_TRUE(Rigid(out));
    const glm::mat4 local = glm::inverse(ViewFrame(camera)) * out;
    return {glm::vec3(local[3]), glm::normalize(glm::quat_cast(glm::mat3(local)))};
  }
  // Counts toggles by their log lines since the fixture was built. A test that runs several cases
  // on the one night has to compare against an earlier count.
  std::size_t Toggles() const { return log.LinesStartingWith("street: flashlight").size(); }
  // Ticks of 5 ms; the tests stop midway between ticks' worth of the switch times.
  void Reach(float seconds) {
    // Rounding to the nearest count keeps a float quotient just under a whole number from losing a
    // tick: 0.215 s is 43 ticks and 0.01 s is 2.
    for (long i = std::lround(seconds / 0.005f); i > 0; --i) night.UpdateFlashlightReach(0.005f);
  }

  // Must stay declared before game and night. Members are initialized in order of declaration, and
  // both references are taken from the street.
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  Camera camera;
  test::LogCapture log;
};

// ---- the shared table and frame builder

TEST_F(SurvivalHeldItemTest, HeldPoseRowsAreTheTableByKind) {
  const HeldPose rows[6] = {
      {0.30f, 0.16f, -0.15f, 0.36f, 0.0f, 0.035f, 0.075f, -0.10f, 0.0f},
      {0.47f, 0.105f, -0.115f, 0.38f, 0.0f, 0.035f, 0.075f, -0.10f, 0.0f},
      {0.34f, 0.12f, -0.16f, 0.17f, 1.0f, 0.035f, 0.03f, -0.10f, 0.03f},
      {0.49f, 0.115f, -0.135f, 0.41f, 0.15f, -0.05f, 0.075f, -0.10f, 0.0f},
      {0.36f, 0.12f, -0.16f, 0.17f, 1.0f, 0.035f, 0.03f, -0.10f, 0.0f},
      {0.34f, 0.12f, -0.16f, 0.17f, 1.0f, 0.035f, 0.03f, -0.10f, 0.0f},
  };
  for (std::uint8_t kind = 0; kind < 8; ++kind) {
    const HeldPose& got = SurvivalNight::HeldPoseRow(kind);
    // Kinds 6 and 7 lie past the table and are expected to get the last row, that of kind 5,
    // rather than read out of range.
    const HeldPose& want = rows[std::min<int>(kind, 5)];
    const float g[9] = {got.sightDistance, got.hipRight, got.hipUp,   got.hipForward,   got.hipPoseWeight,
                        got.hipPitch,      got.hipYaw,   got.hipRoll, got.rearSightLift};
    const float w[9] = {want.sightDistance, want.hipRight, want.hipUp,   want.hipForward,   want.hipPoseWeight,
                        want.hipPitch,      want.hipYaw,   want.hipRoll, want.rearSightLift};
    // Exact equality is meant here: the values are table constants that pass through no
    // arithmetic.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(g[i], w[i]) << "kind " << int(kind) << " field " << i;
  }
}

TEST_F(SurvivalHeldItemTest, EulerXyzMatrixTurnsAboutEachAxisInOrder) {
  // The single-axis cases pin the sign of each angle. Only the mixed case can tell the order of
  // the product, because turns about one axis commute.
  const struct {
    glm::vec3 angles;
    glm::quat want;
  } cases[] = {
      {{0.7f, 0.0f, 0.0f}, Qx(0.7f)},
      {{0.0f, -1.2f, 0.0f}, Qy(-1.2f)},
      {{0.0f, 0.0f, 2.5f}, Qz(2.5f)},
      {{0.3f, 0.9f, -0.4f}, Qx(0.3f) * Qy(0.9f) * Qz(-0.4f)},  // x outermost, z innermost
  };
  for (const auto& c : cases) {
    glm::mat4 got;
    SurvivalNight::EulerXyzMatrix(got, c.angles);
    EXPECT_TRUE(Rigid(got));
    const glm::mat4 want = glm::mat4_cast(c.want);
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(Near(glm::vec3(got[k]), glm::vec3(want[k]))) << c.angles.x << " " << c.angles.y << " " << c.angles.z;
  }
}

// ---- aim: the sights, the hip and between

TEST_F(SurvivalHeldItemTest, AimedTheRearSightSitsOnTheViewAxisAndTheSightLineAlongIt) {
  night.sightsBlend = 1.0f;  // through the sights: no shouldered long gun
  night.aim = 1.0f;
  for (std::uint8_t kind = 0; kind < 6; ++kind) {
    SCOPED_TRACE(int(kind));
    night.weapon = kind;
    const GunRig& rig = night.armory.guns[kind];
    const HeldPose& row = SurvivalNight::HeldPoseRow(kind);
    glm::mat4 out;
    night.PoseHeldItem(out, camera);
    EXPECT_TRUE(Rigid(out));
    // The lift is added in the gun's own frame before the pose is applied, so the point held on
    // the view axis is the lifted one. Rig(2) has its rear sight at y 0.06 and its front sight at
    // 0.07, so a lift above 0.01 makes the line slope down to the front, and the item must turn
    // the other way to level it.
    const glm::vec3 rear = rig.sight_rear + glm::vec3(0.0f, row.rearSightLift, 0.0f);
    const glm::vec3 rearSeen(out * glm::vec4(rear, 1.0f));
    EXPECT_TRUE(Near(rearSeen, camera.position + row.sightDistance * camera.Forward()));
    // The line from the lifted rear sight to the front sight.
    const glm::vec3 line = glm::normalize(glm::vec3(out * glm::vec4(rig.sight_front - rear, 0.0f)));
    EXPECT_TRUE(Near(line, camera.Forward())) << "the sight line is parallel to the view";
  }
  // No gun: the default sights, no turn, the origin 0.30 m straight ahead.
  night.weapon = 0;
  const Local l = Pose();
  EXPECT_TRUE(Near(l.p, {0.0f, 0.0f, 0.30f}));
  EXPECT_TRUE(SameTurn(l.q, glm::quat(1.0f, 0.0f, 0.0f, 0.0f)));
}

TEST_F(SurvivalHeldItemTest, AtTheHipAndHalfWayTheItemBlendsItsPlaceAndTurn) {
  night.weapon = 3;
  const HeldPose& row = SurvivalNight::HeldPoseRow(3);
  // hipRight is negated because the view frame's x axis points left.
  const glm::vec3 hip(-row.hipRight, row.hipUp, row.hipForward);
  // Yaw is outermost, then pitch, then roll, so the roll is about the item's own length. This
  // differs from the x, y, z order of EulerXyzMatrix.
  const glm::quat hipTurn = Qy(row.hipYaw) * Qx(row.hipPitch) * Qz(row.hipRoll);
  night.aim = 0.0f;
  Local l = Pose();
  EXPECT_TRUE(Near(l.p, hip));
  EXPECT_TRUE(SameTurn(l.q, hipTurn));

  // Half way (the eased aim is 0.5): between the hip and the sights.
  night.aim = 1.0f;
  night.sightsBlend = 1.0f;
  const Local sighted = Pose();
  // sightsBlend stays at 1, so the far end of the blend is the sighted pose taken just above. The
  // place is a straight mix of the two ends and the turn a slerp.
  night.aim = 0.5f;
  l = Pose();
  EXPECT_TRUE(Near(l.p, 0.5f * (hip + sighted.p)));
  EXPECT_TRUE(SameTurn(l.q, glm::slerp(hipTurn, sighted.q, 0.5f)));
  // Guards the check above it. If the hip and sighted turns were nearly alike, a blend that never
  // turned the item would pass as well, so the half-way turn must be more than about 0.028 rad
  // from the hip's.
  EXPECT_FALSE(SameTurn(l.q, hipTurn, 1e-4f));
}

// ---- the layers

// One layer each: from the night of `base`, `layer` moves the item by
// `offset` (view frame) and turns it by `before` (view frame) and `after`
// (its own frame).
struct LayerCase {
  const char* name;
  std::uint8_t kind;
  // base sets the state for the first pose, and layer is then applied on top of it for the second.
  // A condition that a layer depends on, such as dead for the fall, belongs in base so that its
  // own effect cancels out of the difference.
  std::function<void(SurvivalNight&)> base, layer;
  glm::vec3 offset;
  // glm takes w first in this form, so both defaults are the identity. A case that names no turn
  // still checks that the layer adds none.
  glm::quat before{1.0f, 0.0f, 0.0f, 0.0f}, after{1.0f, 0.0f, 0.0f, 0.0f};
};

TEST_F(SurvivalHeldItemTest, EachLayerMovesAndTurnsTheItemByItsOwnAmount) {
  const auto none = [](SurvivalNight&) {};
  // The phase of 0.6 gives both bob axes a share: walking, the item moves by -1.25 * 0.007 * cos
  // 0.6 = -0.0072 sideways and -0.007 * sin 0.6 = -0.0040 vertically.
  const float amp = 0.007f, sprintAmp = 0.022f, phase = 0.6f;
  // A timer of 0.8 out of 2.0 means 1.2 s have passed, 0.1 s after the slide goes home at 1.1 s.
  // The kick has decayed by exp(-1.4) by then, leaving about -0.030 rad.
  const float slideTurn = -0.12f * std::exp(-14.0f * 0.1f);
  // Half a stroke gives a quarter of the full movement, and full sights scale that by 0.45 to
  // 0.1125. The upward shift is then 0.0175 at the hip and about 0.0079 through the sights.
  const float halfPump = 0.25f, sightedPump = 0.25f * 0.45f;
  // With a single key there is nothing to interpolate, so the sample is this key whatever the
  // reload clock reads, and at full weight it arrives unscaled.
  ReloadKey key;
  key.at = {0.01f, 0.02f, -0.03f};
  key.turn = {0.1f, -0.2f, 0.3f};
  // The rows with a zero offset and no turn check the conditions that hold a layer back: the kind
  // of gun, the time into the reload, or the fall. For breathing, the clocks put 1.7 * clock at a
  // quarter and at three quarters of a turn, the two extremes of a sine, where the item stands
  // 0.0012 above and below its rest.
  const std::vector<LayerCase> cases = {
      {"a long gun aimed without the sights rests on the shoulder", 2,
       [](SurvivalNight& n) { n.aim = 1.0f, n.sightsBlend = 1.0f; }, [](SurvivalNight& n) { n.sightsBlend = 0.0f; },
       {-0.12f, -0.1f, -0.02f}, Qy(0.025f), Qz(-0.28f)},
      {"a hand gun aimed without the sights does not", 1, [](SurvivalNight& n) { n.aim = 1.0f, n.sightsBlend = 1.0f; },
       [](SurvivalNight& n) { n.sightsBlend = 0.0f; }, {0.0f, 0.0f, 0.0f}},
      {"the walk bobs", 1, none, [=](SurvivalNight& n) { n.walkLevel = 1.0f, n.bobPhase = phase; },
       {-1.25f * amp * std::cos(phase), -amp * std::sin(phase), 0.0f}},
      {"the sprint bobs more", 1, [](SurvivalNight& n) { n.moveSpeed = 2.65f; },
       [=](SurvivalNight& n) { n.walkLevel = 1.0f, n.bobPhase = phase; },
       {-1.25f * sprintAmp * std::cos(phase), -sprintAmp * std::sin(phase), 0.0f}},
      {"breathing in", 1, none, [](SurvivalNight& n) { n.clock = 0.5f * kPi / 1.7f; }, {0.0f, 0.0012f, 0.0f}},
      {"breathing out", 1, none, [](SurvivalNight& n) { n.clock = 1.5f * kPi / 1.7f; }, {0.0f, -0.0012f, 0.0f}},
      {"the look sways", 1, none, [](SurvivalNight& n) { n.sway = {0.2f, -0.1f}, n.roll = 0.05f; },
       {0.01f, -0.004f - 0.0024f, 0.0f}, Qy(-0.18f) * Qx(-0.07f) * Qz(-0.09f - 0.05f)},
      {"running", 4, none, [](SurvivalNight& n) { n.moveSpeed = 2.65f; }, {0.05f, -0.07f, -0.04f},
       Qy(0.55f) * Qx(0.45f)},
      {"lowered for a swap", 1, none, [](SurvivalNight& n) { n.swapTimer = 1.0f; }, {0.0f, -0.26f, 0.0f}, Qx(0.6f)},
      {"fallen", 2, [](SurvivalNight& n) { n.dead = true; }, [](SurvivalNight& n) { n.deathFall = 1.0f; },
       {0.0f, -0.5f, 0.0f}},
      {"falling", 2, [](SurvivalNight& n) { n.dead = true; }, [](SurvivalNight& n) { n.deathFall = 0.5f; },
       {0.0f, -0.25f, 0.0f}},
      {"the keyed reload", 4, [&](SurvivalNight& n) { n.armory.guns[4].reload_keys = {key}; },
       [](SurvivalNight& n) { n.reloadPoseWeight = 1.0f; }, key.at, {1.0f, 0.0f, 0.0f, 0.0f},
       Qx(0.1f) * Qy(-0.2f) * Qz(0.3f)},
      {"the handgun's slide snaps home 1.2 s into a reload from empty", 1,
       [](SurvivalNight& n) { n.reloadTotal = 2.0f, n.reloadTimer = 0.8f; },
       [](SurvivalNight& n) { n.reloadFromEmpty = true; }, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f},
       Qx(slideTurn)},
      {"not before 1.1 s", 1, [](SurvivalNight& n) { n.reloadTotal = 2.0f, n.reloadTimer = 1.0f; },
       [](SurvivalNight& n) { n.reloadFromEmpty = true; }, {0.0f, 0.0f, 0.0f}},
      {"nor on the revolver", 3, [](SurvivalNight& n) { n.reloadTotal = 2.0f, n.reloadTimer = 0.8f; },
       [](SurvivalNight& n) { n.reloadFromEmpty = true; }, {0.0f, 0.0f, 0.0f}},
      {"the pump at half stroke", 2, [](SurvivalNight& n) { n.actionStroke = 0.5f; },
       [](SurvivalNight& n) { n.pumpPending = true; }, halfPump * glm::vec3(0.03f, 0.07f, 0.02f),
       {1.0f, 0.0f, 0.0f, 0.0f}, Qx(0.05f * halfPump) * Qz(0.3f * halfPump)},
      {"less through the sights", 2, [](SurvivalNight& n) { n.actionStroke = 0.5f, n.sightsBlend = 1.0f; },
       [](SurvivalNight& n) { n.pumpPending = true; }, sightedPump * glm::vec3(0.03f, 0.07f, 0.02f),
       {1.0f, 0.0f, 0.0f, 0.0f}, Qx(0.05f * sightedPump) * Qz(0.3f * sightedPump)},
      {"the lever's full stroke", 4, none, [](SurvivalNight& n) { n.leverStroke = 1.0f; }, {0.03f, 0.07f, 0.02f},
       {1.0f, 0.0f, 0.0f, 0.0f}, Qx(0.05f) * Qz(0.3f)},
      {"the lever on the handgun does nothing", 1, none, [](SurvivalNight& n) { n.leverStroke = 1.0f; },
       {0.0f, 0.0f, 0.0f}},
      {"the reach past a hand gun", 3, none, [](SurvivalNight& n) { n.flashlightReachTime = 0.23f; },
       {-0.006f, -0.014f, -0.004f}, {1.0f, 0.0f, 0.0f, 0.0f}, Qx(0.035f) * Qz(-0.055f)},
      {"the reach past a long gun", 5, none, [](SurvivalNight& n) { n.flashlightReachTime = 0.23f; },
       {-0.012f, -0.023f, -0.008f}, {1.0f, 0.0f, 0.0f, 0.0f}, Qx(0.065f) * Qz(-0.085f)},
      {"no reach pose without a gun", 0, none, [](SurvivalNight& n) { n.flashlightReachTime = 0.23f; },
       {0.0f, 0.0f, 0.0f}},
      {"no reach pose after the fall", 2, [](SurvivalNight& n) { n.dead = true; },
       [](SurvivalNight& n) { n.flashlightReachTime = 0.23f; }, {0.0f, 0.0f, 0.0f}},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new street for each case, since base and layer change the night freely and nothing undoes
    // them.
    test::NightStreet fresh;
    SurvivalNight& n = fresh.Night();
    n.active = true;
    // The rigs go in before base runs, because the keyed reload's base adds its keys to the rig
    // and would otherwise be overwritten.
    for (int kind = 1; kind < 6; ++kind) n.armory.guns[static_cast<std::size_t>(kind)] = Rig(kind);
    n.weapon = c.kind;
    c.base(n);
    glm::mat4 out;
    const glm::mat4 view = ViewFrame(camera);
    // The product is a new matrix, so the second PoseHeldItem call, which reuses out, leaves this
    // first pose untouched.
    const glm::mat4 before = glm::inverse(view) * n.PoseHeldItem(out, camera);
    c.layer(n);
    n.PoseHeldItem(out, camera);
    EXPECT_TRUE(Rigid(out));
    const glm::mat4 after = glm::inverse(view) * out;
    EXPECT_TRUE(Near(glm::vec3(after[3]), glm::vec3(before[3]) + c.offset));
    const glm::quat q0 = glm::quat_cast(glm::mat3(before));
    // A factor on the left turns the item about the view's axes, one on the right about the item's
    // own. Swapping the two would pass only when they commute with q0.
    EXPECT_TRUE(SameTurn(glm::quat_cast(glm::mat3(after)), c.before * q0 * c.after));
  }
}

TEST_F(SurvivalHeldItemTest, RecoilPushesBackAlongTheItemAndTurnsAboutItsPivot) {
  GpuMesh body;
  body.boundsMin = {-0.03f, -0.1f, -0.42f};
  // For the first row the pivot works out to (0, 0.06 - 0.08, -0.42 + 0.015) = (0, -0.02, -0.405),
  // from the rear sight's height and the back end of the body's bounds. The handgun is given the
  // same body to show that the bounds do not move its pivot.
  const struct {
    const char* name;
    std::uint8_t kind;
    bool withBody;
    glm::vec3 pivot;
  } cases[] = {
      {"the stock of a long gun with a body", 2, true, {0.0f, Rig(2).sight_rear.y - 0.08f, -0.42f + 0.015f}},
      {"the origin of a long gun without one", 4, false, {0.0f, 0.0f, 0.0f}},
      {"the revolver's wrist", 3, true, Rig(3).wrist},
      {"the handgun's origin", 1, true, {0.0f, 0.0f, 0.0f}},
  };
  const float back = 0.03f, up = 0.2f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    night.weapon = c.kind;
    night.armory.guns[c.kind].body = c.withBody ? &body : nullptr;
    // The previous case leaves its kick set, so it has to be cleared before the rest pose is
    // taken.
    night.gunKick = {0.0f, 0.0f};
    // With the item square to the view, a push along the view and one along the item would look
    // the same.
    night.sway = {0.1f, 0.05f};  // an item turned away from the view's axes
    const Local rest = Pose();
    night.gunKick = {back, up};
    const Local kicked = Pose();
    // The negative angle about the left-pointing x axis raises the muzzle.
    const glm::quat turn = Qx(-up);
    EXPECT_TRUE(SameTurn(kicked.q, rest.q * turn));
    // Turning about a point rather than the origin shifts the origin by pivot - turn * pivot. For
    // a pivot at the origin that term vanishes and the push of 0.03 is what remains.
    EXPECT_TRUE(Near(kicked.p, rest.p - rest.q * glm::vec3(0.0f, 0.0f, back) + rest.q * (c.pivot - turn * c.pivot)));
    // The pivot itself stays where the push alone takes it.
    const glm::vec3 pivotRest = rest.p + rest.q * c.pivot;
    const glm::vec3 pivotKicked = kicked.p + kicked.q * c.pivot;
    EXPECT_TRUE(Near(pivotKicked, pivotRest - rest.q * glm::vec3(0.0f, 0.0f, back)));
  }
}

// ---- the reload styles and the actions' moves

TEST_F(SurvivalHeldItemTest, ReloadStylesFlipCircleOrTiltTheItem) {
  const glm::quat none(1.0f, 0.0f, 0.0f, 0.0f);
  // The strength of style 1's tilt at progress 0.86. The rise over the first 0.14 is long finished
  // and clamps to 1, while the fall over the last 0.16 has 0.14 left: Ease(0.875) is about 0.957.
  const float e1 = Ease(0.86f / 0.14f) * Ease(0.14f / 0.16f);
  // Style 2 at progress 1 has gone once round, which leaves the quaternion as -1 rather than 1,
  // and SameTurn accepts that as no turn. Style 1 at 0.86 adds a nod of -0.18 rad and a small
  // shift on top of its fading tilt.
  const struct {
    const char* name;
    int style;
    float progress;
    bool longGun;
    glm::vec3 p;
    glm::quat q;
  } cases[] = {
      {"style 0 adds nothing", 0, 0.5f, false, {0.0f, 0.0f, 0.0f}, none},
      {"style 2 settles early", 2, 0.12f, false, {0.0f, 0.016f, 0.0f}, Qz(0.26f)},
      {"style 2 rests before the flip", 2, 0.5f, true, {0.0f, 0.0f, 0.0f}, none},
      {"style 2 half way through the flip", 2, 0.8f, false, {-0.015f, 0.048f, 0.045f}, Qx(kPi) * Qz(0.22f)},
      {"style 2 half way on a long gun", 2, 0.8f, true, {0.035f, 0.052f, 0.115f}, Qx(kPi) * Qz(0.16f)},
      {"style 2 flipped once, back at rest", 2, 1.0f, false, {0.0f, 0.0f, 0.0f}, none},
      {"style 3 at its widest", 3, 0.5f, false, {-0.018f, 0.062f, 0.105f}, Qy(0.42f) * Qx(0.16f)},
      {"style 3 on a long gun", 3, 0.5f, true, {0.055f, 0.05f, 0.085f}, Qy(0.24f) * Qx(0.1f)},
      {"style 3 still at the start", 3, 0.02f, false, {0.0f, 0.0f, 0.0f}, none},
      {"style 1 tilts", 1, 0.5f, false, {-0.025f, 0.024f, 0.025f}, Qx(-0.14f) * Qz(0.48f)},
      {"style 1 nods near the end", 1, 0.86f, true, {-0.025f * e1, 0.024f * e1 + 0.015f, 0.025f * e1 - 0.025f},
       Qx(-0.14f * e1 - 0.18f) * Qz(0.48f * e1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a place and turn that are not zero shows that the style adds to the pose it is
    // given. The shift is added as it stands, not rotated by the start turn, while the turn goes
    // on the right, in the item's own frame.
    glm::vec3 p(0.1f, -0.2f, 0.3f);
    const glm::quat start = Qy(0.4f);
    glm::quat q = start;
    SurvivalNight::ReloadStyleMotion(c.style, c.progress, c.longGun, 0.0f, p, q);
    EXPECT_TRUE(Near(p, glm::vec3(0.1f, -0.2f, 0.3f) + c.p));
    EXPECT_TRUE(SameTurn(q, start * c.q));
  }
  // The flip runs one way through the last third: the item's forward axis
  // turns about its x axis by a growing angle, once round.
  float last = 0.0f;
  for (int i = 0; i <= 8; ++i) {
    // Nine samples from 0.64 to 0.96. The last one must already read a full turn, so the flip is
    // over a little before the reload is.
    const float progress = 0.64f + 0.04f * static_cast<float>(i);
    glm::vec3 p(0.0f);
    glm::quat q(1.0f, 0.0f, 0.0f, 0.0f);
    SurvivalNight::ReloadStyleMotion(2, progress, false, 0.0f, p, q);
    const glm::vec3 forward = q * kZ;
    EXPECT_NEAR(forward.x, 0.0f, 1e-5f);
    // A turn of a about x takes forward to (0, -sin a, cos a), so this reads a back. atan2 jumps
    // from pi to -pi half way round, and the loop below adds whole turns to undo that: after 3.0,
    // a reading of -3.0 becomes 3.28. This holds as long as neighbouring samples are less than pi
    // apart.
    float angle = std::atan2(-forward.y, forward.z);
    while (angle < last - kPi) angle += 2.0f * kPi;
    EXPECT_GE(angle, last - 1e-4f) << progress;
    last = angle;
  }
  EXPECT_NEAR(last, 2.0f * kPi, 1e-3f);
}

TEST_F(SurvivalHeldItemTest, ShovePipeAndFlareMoveTheItemByTheirWeights) {
  const struct {
    const char* name;
    bool longGun;
    float shove, pipe, flare;
    glm::vec3 p;
    glm::quat before, after;
  } cases[] = {
      {"idle", false, 0.0f, 0.0f, 0.0f, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},
      {"a shove with a long gun", true, 1.0f, 0.0f, 0.0f, {0.08f, 0.03f, 0.04f}, Qy(0.5f), Qz(-0.45f)},
      {"a shove with a hand gun", false, 0.5f, 0.0f, 0.0f, {0.03f, 0.01f, 0.04f}, Qy(0.2f), Qz(-0.175f)},
      {"the pipe swing drops the item", true, 0.0f, 1.0f, 0.0f, {0.1f, -0.36f, -0.06f}, Qx(0.7f),
       {1.0f, 0.0f, 0.0f, 0.0f}},
      {"the flare throw", false, 0.0f, 0.0f, 1.0f, {-0.02f, -0.03f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, Qz(0.12f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    glm::vec3 p(0.0f);
    // Turns about two axes, so that a factor put on the wrong side of the start turn changes the
    // result.
    const glm::quat start = Qx(-0.3f) * Qy(0.2f);
    glm::quat q = start;
    SurvivalNight::ActionMotion(c.longGun, c.shove, c.pipe, c.flare, p, q);
    EXPECT_TRUE(Near(p, c.p));
    EXPECT_TRUE(SameTurn(q, c.before * start * c.after));
  }
}

// ---- the reload keys and the blend toward their pose

TEST_F(SurvivalHeldItemTest, ReloadKeysScaleOnlyTheItemsAndHandsFieldsByTheWeight) {
  ReloadKey a, b;
  b.t = 0.5f;
  b.at = {0.01f, 0.02f, 0.03f};
  b.turn = {0.2f, 0.1f, -0.3f};
  b.hand = 0.8f;
  b.thumb = 0.6f;
  b.open = 0.9f;
  b.left = {0.05f, -0.04f, 0.2f};
  b.away = 0.7f;
  b.elbow = 0.5f;
  b.fingers.fingers[2] = {0.1f, 0.2f, 0.3f, 0.4f};
  b.right_thumb = {0.5f, 0.4f, 0.3f, 0.2f};
  b.item = 0.3f;
  b.seat = 0.4f;
  b.spent = 0.6f;
  night.weapon = 2;
  night.armory.guns[2].reload_keys = {a, b};
  night.reloadPoseWeight = 0.5f;  // eased: 0.5
  night.reloadPoseTime = 2.0f;    // past the last key: that key's values
  ReloadPose pose;
  ASSERT_TRUE(night.SampleReloadKeys(pose));
  // The weight scales the item's offset and turn and the hand, thumb and open values: hand goes
  // from 0.8 to 0.4. The fields checked after those keep the key's full value, so away stays 0.7
  // at half weight.
  const float s = 0.5f;
  EXPECT_TRUE(Near(pose.at, s * b.at));
  EXPECT_TRUE(Near(pose.turn, s * b.turn));
  EXPECT_FLOAT_EQ(pose.hand, s * b.hand);
  EXPECT_FLOAT_EQ(pose.thumb, s * b.thumb);
  EXPECT_FLOAT_EQ(pose.open, s * b.open);
  EXPECT_TRUE(Near(pose.left, b.left));
  EXPECT_FLOAT_EQ(pose.away, b.away);
  EXPECT_FLOAT_EQ(pose.elbow, b.elbow);
  EXPECT_EQ(pose.fingers.fingers[2], b.fingers.fingers[2]);
  EXPECT_EQ(pose.right_thumb, b.right_thumb);
  EXPECT_FLOAT_EQ(pose.item, b.item);
  EXPECT_FLOAT_EQ(pose.seat, b.seat);
  EXPECT_FLOAT_EQ(pose.spent, b.spent);

  // Between the keys the segment is eased.
  night.reloadPoseWeight = 1.0f;
  night.reloadPoseTime = 0.1f;
  ASSERT_TRUE(night.SampleReloadKeys(pose));
  // 0.1 s into a segment of 0.5 s is 0.2 of the way, eased to 0.104, so away is about 0.073. This
  // line takes the first key's away as zero, while the elbow line below starts from that key's own
  // value.
  EXPECT_FLOAT_EQ(pose.away, Ease(0.2f) * b.away);
  EXPECT_FLOAT_EQ(pose.elbow, a.elbow + Ease(0.2f) * (b.elbow - a.elbow));
}

TEST_F(SurvivalHeldItemTest, ReloadKeyPalmsTakeTheShorterWayAndNearlyEqualOnesBlendStraight) {
  ReloadKey a, b;
  b.t = 1.0f;
  night.weapon = 1;
  night.reloadPoseWeight = 1.0f;
  night.reloadPoseTime = 0.5f;  // eased: half way
  ReloadPose pose;
  // The second palm written the long way round: the blend still takes the
  // half turn between them, not the other side.
  a.palm = Qy(0.2f);
  // -Qy(1.0) is the same turn as Qy(1.0) with its sign reversed, which makes the dot of the two
  // palms negative. The sign has to be turned before blending to land on Qy(0.6), midway between
  // 0.2 and 1.0.
  b.palm = -Qy(1.0f);
  night.armory.guns[1].reload_keys = {a, b};
  ASSERT_TRUE(night.SampleReloadKeys(pose));
  EXPECT_TRUE(SameTurn(pose.palm, Qy(0.6f), 1e-6f));
  // Palms this close blend straight, their length kept as it comes.
  a.palm = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  b.palm = glm::quat(2.0f, 0.0f, 0.0f, 0.0f);
  night.armory.guns[1].reload_keys = {a, b};
  ASSERT_TRUE(night.SampleReloadKeys(pose));
  // The straight mean of 1 and 2. A blend that normalized its result would give 1 here.
  EXPECT_FLOAT_EQ(pose.palm.w, 1.5f);
}

TEST_F(SurvivalHeldItemTest, BlendTowardPoseCopiesUnlessCapturedWithAHand) {
  const glm::mat4 in = glm::translate(glm::mat4(1.0f), {0.1f, -0.2f, 0.3f}) * glm::mat4_cast(Qx(0.4f) * Qz(-1.0f));
  ReloadPose pose;
  // Normalized because the expected matrix is cast straight from it and the result must pass the
  // rigid check.
  pose.palm = glm::normalize(glm::quat(0.3f, -0.5f, 0.7f, 0.2f));
  pose.left = {-0.05f, 0.02f, 0.4f};
  const struct {
    bool captured;
    float hand;
    bool copies;
  } cases[] = {{false, 1.0f, true}, {true, 0.0f, true}, {true, 1.0f, false}};
  for (const auto& c : cases) {
    pose.hand = c.hand;
    glm::mat4 out(0.0f);
    SurvivalNight::BlendTowardPose(c.captured, pose, in, out);
    EXPECT_TRUE(Rigid(out));
    const glm::mat4 want = c.copies ? in : glm::translate(glm::mat4(1.0f), pose.left) * glm::mat4_cast(pose.palm);
    for (int k = 0; k < 4; ++k)
      EXPECT_TRUE(Near(glm::vec3(out[k]), glm::vec3(want[k]))) << c.captured << " " << c.hand << " column " << k;
  }
}

// ---- the reach to the chest flashlight's switch

TEST_F(SurvivalHeldItemTest, TheReachAndPressEnvelopesFollowTheReachClock) {
  // The reach rises over 0.17 s, holds until 0.30 s and falls over 0.22 s, ending at 0.52 s. The
  // press lies inside it: half in at 0.195 s, full at 0.23 s and gone by 0.32 s. A clock of -1
  // means no reach, and a dead player gets zero from both whatever the clock reads.
  const struct {
    float t;
    bool dead;
    float reach, press;
  } cases[] = {
      {-1.0f, false, 0.0f, 0.0f},
      {0.085f, false, 0.5f, 0.0f},
      {0.16f, false, Ease(0.16f / 0.17f), 0.0f},
      {0.195f, false, 1.0f, 0.5f},
      {0.23f, false, 1.0f, 1.0f},
      {0.275f, false, 1.0f, 0.5f},
      {0.31f, false, 1.0f - Ease(0.01f / 0.22f), 1.0f - Ease(0.08f / 0.09f)},
      {0.33f, false, 1.0f - Ease(0.03f / 0.22f), 0.0f},
      {0.41f, false, 0.5f, 0.0f},
      {0.52f, false, 0.0f, 0.0f},
      {0.23f, true, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    night.flashlightReachTime = c.t;
    night.dead = c.dead;
    EXPECT_NEAR(night.FlashlightReach(), c.reach, 1e-5f) << c.t << " dead " << c.dead;
    EXPECT_NEAR(night.FlashlightPress(), c.press, 1e-5f) << c.t << " dead " << c.dead;
  }
}

TEST_F(SurvivalHeldItemTest, APressReachesAndTogglesTheSwitchOnceAtItsTime) {
  const std::uint8_t lit = game.player->handyLightEnabled;
  night.PressFlashlight();
  EXPECT_EQ(night.flashlightReachTime, 0.0f);
  EXPECT_EQ(Toggles(), 0u) << "the hand is still on its way";
  // 43 ticks stop at 0.215 s, and the two that follow reach 0.225 s, so the switch time of 0.22 s
  // falls clearly between two checks and float drift cannot decide the outcome.
  Reach(0.215f);
  EXPECT_EQ(Toggles(), 0u);
  Reach(0.01f);
  EXPECT_EQ(Toggles(), 1u) << "the switch is pressed at 0.22 s";
  EXPECT_TRUE(night.flashlightReachPressed);
  EXPECT_NE(game.player->handyLightEnabled, lit);
  // Brings the clock to about 0.515 s. The last two ticks then carry it past the end at 0.52 s,
  // where both the clock and the pressed flag are reset.
  Reach(0.29f);
  EXPECT_GE(night.flashlightReachTime, 0.0f) << "the hand is on its way back";
  Reach(0.01f);
  EXPECT_EQ(night.flashlightReachTime, -1.0f) << "the reach ends at 0.52 s";
  EXPECT_FALSE(night.flashlightReachPressed);
  EXPECT_EQ(Toggles(), 1u);
  EXPECT_EQ(night.tickSteps.back(), "UpdateFlashlightReach");
}

// A press is a promise of one toggle: if the reach is cut before the switch, the toggle is still
// made, and after the switch no second one follows. The fall is the exception, and drops a toggle
// still owed.
TEST_F(SurvivalHeldItemTest, EveryPressTogglesOnceWhateverCutsTheReachShort) {
  const struct {
    const char* name;
    float first;  // seconds into the reach at the second press or the cut; < 0: no second press
    // When null, the case presses the flashlight again instead of cutting the reach.
    std::function<void(SurvivalNight&)> cut;
    std::size_t toggles;
  } cases[] = {
      {"a second press before the switch", 0.1f, nullptr, 2},
      {"a second press after the switch", 0.3f, nullptr, 2},
      {"a reload before the switch", 0.1f, [](SurvivalNight& n) { n.reloadTimer = 1.0f; }, 1},
      {"a reload after the switch", 0.3f, [](SurvivalNight& n) { n.reloadTimer = 1.0f; }, 1},
      {"a shove before the switch", 0.1f, [](SurvivalNight& n) { n.meleeTime = 0.0f; }, 1},
      {"a flare throw before the switch", 0.1f, [](SurvivalNight& n) { n.flareTimer = 0.0f; }, 1},
      {"a swap before the switch", 0.1f, [](SurvivalNight& n) { n.swapPending = true; }, 1},
      {"the fall before the switch", 0.1f, [](SurvivalNight& n) { n.dead = true; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one night, so what the last cut set must be cleared, or the next press would
    // find the hands busy and toggle without a reach.
    night.flashlightReachTime = -1.0f;
    night.flashlightReachPressed = false;
    night.reloadTimer = 0.0f;
    night.meleeTime = night.flareTimer = -1.0f;
    night.swapPending = night.dead = false;
    const std::size_t before = Toggles();
    night.PressFlashlight();
    Reach(c.first);
    if (c.cut) {
      c.cut(night);
    } else {
      night.PressFlashlight();
      // The second press puts the clock at 0.09 s, not zero, in both cases. The reach envelope
      // there is Ease(0.09 / 0.17), about 0.54, so the hand sets off again from part of the way.
      EXPECT_NEAR(night.flashlightReachTime, 0.09f, 1e-6f) << "the reach starts over";
    }
    // Long enough for a restarted reach to run out, so a late or doubled toggle would be counted
    // too.
    Reach(1.0f);
    EXPECT_EQ(night.flashlightReachTime, -1.0f);
    EXPECT_EQ(Toggles() - before, c.toggles);
  }
}

TEST_F(SurvivalHeldItemTest, WithTheHandsBusyAPressTogglesAtOnce) {
  // A swap timer of 0.3 still allows the reach and 0.31 does not, which pins the limit and the
  // side it belongs to. In the cases that do not reach, the light still toggles, even when the
  // night is idle or the player has fallen.
  const struct {
    const char* name;
    std::function<void(SurvivalNight&)> set;
    bool reaches;
  } cases[] = {
      {"at rest", [](SurvivalNight&) {}, true},
      {"the gun coming back up", [](SurvivalNight& n) { n.swapTimer = 0.3f; }, true},
      {"idle night", [](SurvivalNight& n) { n.active = false; }, false},
      {"fallen", [](SurvivalNight& n) { n.dead = true; }, false},
      {"waking", [](SurvivalNight& n) { n.waking = true; }, false},
      {"reloading", [](SurvivalNight& n) { n.reloadTimer = 0.5f; }, false},
      {"swapping", [](SurvivalNight& n) { n.swapPending = true; }, false},
      {"the gun still low", [](SurvivalNight& n) { n.swapTimer = 0.31f; }, false},
      {"shoving or swinging", [](SurvivalNight& n) { n.meleeTime = 0.0f; }, false},
      {"a melee clock running", [](SurvivalNight& n) { n.meleeTime = 0.1f; }, false},
      {"throwing a flare", [](SurvivalNight& n) { n.flareTimer = 0.2f; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::NightStreet fresh;
    // A capture of its own for each case, so the count starts at zero and needs no difference.
    test::LogCapture lines;
    SurvivalNight& n = fresh.Night();
    n.active = true;
    c.set(n);
    n.PressFlashlight();
    EXPECT_EQ(lines.LinesStartingWith("street: flashlight").size(), c.reaches ? 0u : 1u);
    EXPECT_EQ(n.flashlightReachTime, c.reaches ? 0.0f : -1.0f);
  }
}

TEST_F(SurvivalHeldItemTest, TheGamesFlashlightInputReachesDuringANight) {
  night.Start(0, 1, NightStart::FirstWave);
  ASSERT_TRUE(night.active);
  // Waking and a swap timer above 0.3 would each make the press toggle at once, so both are
  // cleared to get the reach this test is about.
  night.waking = false;
  night.swapTimer = 0.0f;  // the gun is up
  game.PressFlashlight();
  EXPECT_EQ(Toggles(), 0u);
  EXPECT_EQ(night.flashlightReachTime, 0.0f);
}

TEST_F(SurvivalHeldItemTest, AReachCutByTheNightsEndIsNotCarriedIntoTheNext) {
  night.Start(0, 1, NightStart::FirstWave);
  night.waking = false;
  night.swapTimer = 0.0f;
  night.PressFlashlight();
  Reach(0.1f);
  night.Stop();
  EXPECT_EQ(night.flashlightReachTime, -1.0f);
  night.flashlightReachTime = 0.1f;  // as a stop that left it would
  night.Start(0, 1, NightStart::FirstWave);
  EXPECT_EQ(night.flashlightReachTime, -1.0f);
  EXPECT_FALSE(night.flashlightReachPressed);
  night.waking = false;
  // A reach carried over at 0.1 s would pass the switch at 0.22 s well within this half second.
  // The count covers the whole test, so it also shows that stopping the night did not make the
  // toggle still owed by the first press.
  Reach(0.5f);
  EXPECT_EQ(Toggles(), 0u) << "no toggle nobody pressed for";
}

}  // namespace
}  // namespace hv::game
