// The shove's, the pipe's and the flare's poses: the weights' envelopes, the
// body's lean and view offset, the pipe hand's keyed swing in both views,
// the flare hand's throw, the items' places in the hands, the arms' camera
// and the hand pose after the flare leaves. Expected places are the keys
// written out again here, seen through a turned camera.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <glm/geometric.hpp>

#include "game/session/game.h"
#include "game/survival/survival_night.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265358979f;

// Smoothstep with its input held to 0..1, so a clock before or past its ramp gives exactly 0 or 1.
// S(0.5) is 0.5 and S(0.3) is 0.09 × 2.4 = 0.216; the expected weights below are built from it.
float S(float x) {
  x = std::fmin(std::fmax(x, 0.0f), 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

::testing::AssertionResult Near(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-4f) {
  // A NaN in either vector makes this comparison false, so a broken matrix fails the check instead
  // of slipping through.
  if (glm::distance(got, want) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x << " " << got.y << " " << got.z << ") against (" << want.x
                                       << " " << want.y << " " << want.z << ")";
}

// The view frame written out: the viewer's left, up, forward and the eye.
glm::mat4 Frame(const Camera& c) {
  // The cross product of up and forward points to the viewer's left, so the three axes are
  // right-handed and the frame is a pure rotation plus the eye's position. A positive x in the
  // tables below therefore means left of the view.
  const glm::vec3 f = c.Forward(), u = c.Up();
  return glm::mat4(glm::vec4(glm::normalize(glm::cross(u, f)), 0.0f), glm::vec4(u, 0.0f), glm::vec4(f, 0.0f),
                   glm::vec4(c.position, 1.0f));
}

// The tests write the night's clocks and flags straight into its fields, ask for one pose and
// compare it; no tick runs between the two, so a value stays where a test or a helper put it.
// Expected matrices go through Frame with the same camera that is handed to the night.
class MeleePosesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    night.active = true;
    // Away from the origin and turned about three axes, so a pose that leaves out the eye's
    // position, the roll or one of the angles lands in a visibly different place.
    camera.position = {1.0f, 1.6f, 40.0f};
    camera.yaw = 0.7f;
    camera.pitch = -0.2f;
    camera.roll = 0.1f;
  }
  // Puts the swing's clock at `t` without starting an action. The wind-up is cleared because it
  // belongs to the shove and would otherwise carry over from an earlier setting.
  void Pipe(float t) {
    night.meleeTime = t;
    night.meleePipe = true;
    night.meleeWindup = 0.0f;
  }
  // Expects `m` to be the view frame × translation(p) with its local y along
  // `a` and its local z along `b` made square to it.
  void ExpectKey(const glm::mat4& m, const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) const {
    const glm::mat4 frame = Frame(camera);
    // Takes out of `b` its part along y, then normalizes. The keys need this: the second outside
    // key has a · b = -0.025 - 0.095 - 0.095 = -0.215, so its two directions are not square. `b`
    // must not be parallel to `a`, or nothing would be left to normalize.
    const glm::vec3 y = glm::normalize(a), z = glm::normalize(b - glm::dot(b, y) * y);
    // A position is carried with w = 1 and so picks up the eye's place; the directions below use w
    // = 0 and are only turned.
    EXPECT_TRUE(Near(glm::vec3(m[3]), glm::vec3(frame * glm::vec4(p, 1.0f)))) << "position";
    EXPECT_TRUE(Near(glm::vec3(m[1]), glm::vec3(frame * glm::vec4(y, 0.0f)))) << "local y";
    EXPECT_TRUE(Near(glm::vec3(m[2]), glm::vec3(frame * glm::vec4(z, 0.0f)))) << "local z";
  }
  // Undoes the view frame, giving the matrix's position as left, up and forward of the eye, the
  // same form as the keys' `p`.
  glm::vec3 InView(const glm::mat4& m) const { return glm::vec3(glm::inverse(Frame(camera)) * m[3]); }

  // Declared first because the two references below bind to it, and members are initialized in the
  // order of their declaration.
  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
  Camera camera;
};

TEST_F(MeleePosesTest, TheWeightsFollowTheirClocks) {
  // A clock of -1 stands for nothing running. `windup` counts down from 0.15 to 0 while meleeTime
  // waits at 0, so the rows go through the wind-up by lowering it.
  struct Case {
    const char* what;
    float meleeTime, windup;
    bool pipe;
    float flare;
    float shoveWindup, shoveThrust, pipeSwing, pipeHold, flareThrow;
  };
  // The pipe's hold at 0.49 s, on a fall of 0.12 s that begins at 0.44: S(0.05 / 0.12) is about
  // 0.376, which leaves about 0.624. The swing weight has its own ramp and is at 0.5 at that same
  // moment.
  const float holdFalling = 1.0f - S(0.05f / 0.12f);
  // The shove's two weights overlap: at 0.03 s the wind-up has faded to a half while the thrust
  // has risen to S(0.3), and at 0.06 s the wind-up is gone with the thrust at S(0.6). The pipe
  // rows expect 0 from both shove weights, and the shove rows 0 from both pipe weights.
  const Case cases[] = {
      {"idle", -1.0f, 0.0f, false, -1.0f, 0, 0, 0, 0, 0},
      {"wind-up starts", 0.0f, 0.15f, false, -1.0f, 0, 0, 0, 0, 0},
      {"wind-up half way", 0.0f, 0.075f, false, -1.0f, 0.5f, 0, 0, 0, 0},
      {"wind-up done", 0.0f, 0.0f, false, -1.0f, 1.0f, 0, 0, 0, 0},
      {"thrust rising", 0.03f, 0.0f, false, -1.0f, 0.5f, S(0.3f), 0, 0, 0},
      {"wind-up gone", 0.06f, 0.0f, false, -1.0f, 0, S(0.6f), 0, 0, 0},
      {"thrust full", 0.13f, 0.0f, false, -1.0f, 0, 1.0f, 0, 0, 0},
      {"thrust half down", 0.28f, 0.0f, false, -1.0f, 0, 0.5f, 0, 0, 0},
      {"shove over", 0.4f, 0.0f, false, -1.0f, 0, 0, 0, 0, 0},
      {"pipe rising", 0.04f, 0.0f, true, -1.0f, 0, 0, 0.5f, S(0.8f), 0},
      {"pipe full", 0.2f, 0.0f, true, -1.0f, 0, 0, 1.0f, 1.0f, 0},
      {"pipe falling", 0.49f, 0.0f, true, -1.0f, 0, 0, 0.5f, holdFalling, 0},
      {"pipe ends", 0.56f, 0.0f, true, -1.0f, 0, 0, 0, 0, 0},
      {"flare rising", -1.0f, 0.0f, false, 0.04f, 0, 0, 0, 0, 0.5f},
      {"flare full", -1.0f, 0.0f, false, 0.2f, 0, 0, 0, 0, 1.0f},
      {"flare falling", -1.0f, 0.0f, false, 0.485f, 0, 0, 0, 0, 0.5f},
      {"flare over", -1.0f, 0.0f, false, 0.55f, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The four inputs are written for each row, so no row depends on the one before.
    night.meleeTime = c.meleeTime;
    night.meleeWindup = c.windup;
    night.meleePipe = c.pipe;
    night.flareTimer = c.flare;
    EXPECT_NEAR(night.ShoveWindupWeight(), c.shoveWindup, 1e-5f);
    EXPECT_NEAR(night.ShoveThrustWeight(), c.shoveThrust, 1e-5f);
    EXPECT_NEAR(night.PipeSwingWeight(), c.pipeSwing, 1e-5f);
    EXPECT_NEAR(night.PipeHoldWeight(), c.pipeHold, 1e-5f);
    EXPECT_NEAR(night.FlareThrowWeight(), c.flareThrow, 1e-5f);
  }
}

TEST_F(MeleePosesTest, TheLeanLeansIntoTheBlowAndNotWhenIdleOrFallen) {
  // Compared exactly: with nothing running the lean has to be zero itself, not a small remainder.
  EXPECT_EQ(night.MeleeLean(), 0.0f);
  night.meleeTime = 0.13f;  // a shove's full thrust
  EXPECT_NEAR(night.MeleeLean(), 0.2f, 1e-6f);
  // The clock at 0 with no wind-up left means the wind-up weight is 1 and the thrust 0, so the
  // body leans back, which is the negative sign.
  night.meleeTime = 0.0f;  // the wind-up just done
  EXPECT_NEAR(night.MeleeLean(), -0.05f, 1e-6f);
  Pipe(0.15f);
  EXPECT_NEAR(night.MeleeLean(), -0.05f, 1e-6f) << "the pipe drawn back";
  Pipe(0.23f);
  EXPECT_NEAR(night.MeleeLean(), 0.24f, 1e-6f) << "the pipe's blow";
  // The clock still stands at the pipe's blow, where the lean was 0.24, so this zero comes from
  // the fall and not from an idle clock.
  night.dead = true;
  EXPECT_EQ(night.MeleeLean(), 0.0f);
}

TEST_F(MeleePosesTest, TheBodyOffsetSumsTheActionTheFlareAndTheLowering) {
  struct Case {
    const char* what;
    std::uint8_t weapon;
    float meleeTime;
    bool pipe;
    float flare, swap, heft;
    glm::vec3 want;
  };
  // The parts add up. Lowering at heft 0 gives (0.04, -0.05, 0) at a half and (0.08, -0.1, 0) in
  // full, so the raised flare's (0.04, 0.22, 0) becomes (0.12, 0.12, 0) in the last row. Heft adds
  // to x: at 0.5 a full lowering reaches 0.29, which is 0.21 more than at heft 0. With the weapon
  // up, heft has no effect.
  const Case cases[] = {
      {"idle, weapon up", 1, -1.0f, false, -1.0f, 0.0f, 0.7f, {0.0f, 0.0f, 0.0f}},
      {"fully lowered", 1, -1.0f, false, -1.0f, 1.0f, 0.5f, {0.29f, -0.1f, 0.0f}},
      {"half lowered", 1, -1.0f, false, -1.0f, 0.5f, 0.0f, {0.04f, -0.05f, 0.0f}},
      {"handgun wind-up", 1, 0.0f, false, -1.0f, 0.0f, 0.0f, {-0.05f, 0.3f, 0.0f}},
      {"handgun thrust", 1, 0.13f, false, -1.0f, 0.0f, 0.0f, {0.26f, -0.42f, 0.0f}},
      {"flashlight thrust", 0, 0.13f, false, -1.0f, 0.0f, 0.0f, {0.26f, -0.42f, 0.0f}},
      {"double wind-up", 5, 0.0f, false, -1.0f, 0.0f, 0.0f, {-0.07f, -0.32f, 0.0f}},
      {"shotgun thrust", 2, 0.13f, false, -1.0f, 0.0f, 0.0f, {0.3f, 0.5f, 0.06f}},
      {"pipe drawn back", 1, 0.15f, true, -1.0f, 0.0f, 0.0f, {-0.1f, -0.7f, -0.1f}},
      {"pipe's blow", 1, 0.23f, true, -1.0f, 0.0f, 0.0f, {0.38f, 0.8f, 0.14f}},
      {"flare raised", 1, -1.0f, false, 0.16f, 0.0f, 0.0f, {0.04f, 0.22f, 0.0f}},
      {"flare thrown", 1, -1.0f, false, 0.28f, 0.0f, 0.0f, {0.14f, -0.26f, -0.05f}},
      {"flare raised, lowered", 1, -1.0f, false, 0.16f, 1.0f, 0.0f, {0.12f, 0.12f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    night.weapon = c.weapon;
    night.meleeTime = c.meleeTime;
    night.meleePipe = c.pipe;
    // Zero wind-up makes the shove rows at time 0 stand at the end of the wind-up, where its
    // weight is 1.
    night.meleeWindup = 0.0f;
    night.flareTimer = c.flare;
    night.swapTimer = c.swap;
    night.weaponHeft = c.heft;
    EXPECT_TRUE(Near(night.MeleeBodyOffset(), c.want, 1e-5f));
  }
}

// One pose of the pipe hand: its time on the swing's clock, its place `p` as left, up and forward
// of the eye, the direction `a` of its local y, and `b`, toward which its local z points. The
// directions are neither unit length nor square to each other; ExpectKey sees to both.
struct Key {
  float time;
  glm::vec3 p, a, b;
};

// Seen from outside, the hand goes from the right (x -0.3) across to the left (0.22 at 0.32 s) and
// then comes part of the way back.
const Key kOutside[] = {
    {0.0f, {-0.26f, -0.5f, 0.25f}, {-0.15f, -0.9f, -0.4f}, {0.0f, -0.4f, 0.9f}},
    {0.07f, {-0.3f, -0.25f, 0.08f}, {-0.25f, 0.1f, -0.95f}, {0.1f, -0.95f, 0.1f}},
    {0.15f, {-0.3f, 0.1f, -0.02f}, {-0.35f, 0.6f, -0.72f}, {0.4f, 0.6f, 0.5f}},
    {0.185f, {-0.22f, 0.04f, 0.34f}, {-0.6f, 0.65f, 0.45f}, {0.75f, 0.0f, 0.6f}},
    {0.22f, {-0.02f, -0.22f, 0.5f}, {0.3f, -0.05f, 0.95f}, {0.6f, -0.75f, -0.15f}},
    {0.32f, {0.22f, -0.46f, 0.4f}, {0.62f, -0.5f, -0.6f}, {0.2f, -0.7f, -0.6f}},
    {0.44f, {0.1f, -0.58f, 0.4f}, {0.3f, -0.75f, -0.3f}, {-0.1f, -0.6f, -0.7f}},
    {0.56f, {-0.12f, -0.58f, 0.34f}, {-0.05f, -0.9f, -0.3f}, {0.0f, -0.4f, 0.9f}},
};
// Seen from the eyes there are fewer keys, at other times, and the hand leaves low on the left (x
// 0.26, y -0.65) without coming back. The first key is the same as in the outside table.
const Key kEyes[] = {
    {0.0f, {-0.26f, -0.5f, 0.25f}, {-0.15f, -0.9f, -0.4f}, {0.0f, -0.4f, 0.9f}},
    {0.14f, {-0.25f, -0.03f, 0.17f}, {-0.45f, 0.55f, -0.7f}, {0.3f, 0.3f, 0.9f}},
    {0.18f, {-0.18f, -0.06f, 0.32f}, {-0.35f, 0.7f, 0.6f}, {0.6f, -0.3f, 0.6f}},
    {0.22f, {-0.04f, -0.13f, 0.42f}, {0.75f, 0.25f, 0.6f}, {0.9f, -0.4f, 0.0f}},
    {0.32f, {0.18f, -0.32f, 0.36f}, {0.85f, -0.25f, -0.45f}, {0.1f, -0.45f, -0.9f}},
    {0.56f, {0.26f, -0.65f, 0.22f}, {0.5f, -0.6f, -0.6f}, {-0.3f, -0.6f, -0.7f}},
};

TEST_F(MeleePosesTest, ThePipeSwingPassesThroughEveryKeyInBothViews) {
  night.weapon = 1;
  for (const bool outside : {true, false}) {
    SCOPED_TRACE(outside ? "from outside" : "from the eyes");
    game.freeCamera = outside;
    // Confirms that the free camera alone switches the view here; with the wrong view the keys
    // below would be compared against the other table.
    ASSERT_EQ(night.BodySeenFromOutside(), outside);
    const Key* keys = outside ? kOutside : kEyes;
    const std::size_t count = outside ? std::size(kOutside) : std::size(kEyes);
    for (std::size_t k = 0; k < count; ++k) {
      SCOPED_TRACE(keys[k].time);
      Pipe(keys[k].time);
      // Starts from zeros, so a matrix that is reported as written but left untouched fails the
      // key check.
      glm::mat4 out(0.0f);
      ASSERT_TRUE(night.PipeSwingMatrix(camera, out));
      ExpectKey(out, keys[k].p, keys[k].a, keys[k].b);
    }
    // The timer stops past the last key: the swing stays there.
    Pipe(0.6f);
    glm::mat4 out(0.0f);
    ASSERT_TRUE(night.PipeSwingMatrix(camera, out));
    ExpectKey(out, keys[count - 1].p, keys[count - 1].a, keys[count - 1].b);
    // Guards the check above: staying at the last key can be told from jumping back to the first
    // only if the two lie apart. They do, by about 0.18 outside and 0.54 from the eyes.
    EXPECT_GT(glm::distance(keys[count - 1].p, keys[0].p), 0.1f) << "the swing ends away from its rest";
  }
}

TEST_F(MeleePosesTest, ThePipeSwingEasesEachSegmentByItsOwnCurve) {
  night.weapon = 1;
  glm::mat4 out;
  game.freeCamera = true;
  // The middle of the segment from 0.185 to 0.22 s, which is 0.2025 s.
  Pipe(0.5f * (0.185f + 0.22f));  // a linear segment
  ASSERT_TRUE(night.PipeSwingMatrix(camera, out));
  EXPECT_TRUE(Near(InView(out), glm::mix(kOutside[3].p, kOutside[4].p, 0.5f)));
  // A quarter of the way through the segment from 0.15 to 0.185 s: u = 0.25 and u² = 0.0625, so
  // the hand has barely left its drawn-back key.
  Pipe(0.15f + 0.25f * 0.035f);  // an easing in, u²
  ASSERT_TRUE(night.PipeSwingMatrix(camera, out));
  EXPECT_TRUE(Near(InView(out), glm::mix(kOutside[2].p, kOutside[3].p, 0.0625f)));
  Pipe(0.035f);  // smoothstep
  ASSERT_TRUE(night.PipeSwingMatrix(camera, out));
  EXPECT_TRUE(Near(InView(out), glm::mix(kOutside[0].p, kOutside[1].p, 0.5f)));
  game.freeCamera = false;
  // The eyes' segment from 0.14 to 0.18 s, at its middle: 0.5 × 1.5 = 0.75 of the way.
  Pipe(0.16f);  // an easing out, u (2 - u) at u = 0.5
  ASSERT_TRUE(night.PipeSwingMatrix(camera, out));
  EXPECT_TRUE(Near(InView(out), glm::mix(kEyes[1].p, kEyes[2].p, 0.75f)));
  // The rotation stays a rotation between keys.
  EXPECT_NEAR(glm::length(glm::vec3(out[0])), 1.0f, 1e-5f);
  // Mixing two rotation matrices entry by entry would shorten and skew their axes between keys;
  // the unit length and this right angle rule that out.
  EXPECT_NEAR(glm::dot(glm::vec3(out[0]), glm::vec3(out[1])), 0.0f, 1e-5f);
}

TEST_F(MeleePosesTest, ALongGunSeenFromOutsideHoldsTheFollowThroughNearer) {
  Pipe(0.32f);
  glm::mat4 out;
  night.weapon = 2;
  game.freeCamera = true;
  ASSERT_TRUE(night.PipeSwingMatrix(camera, out));
  // The time is exactly a key's, so no easing enters. The hand is pulled 0.65 of the way toward a
  // nearer place: x = 0.35 × 0.22 + 0.65 × 0.06 = 0.116, y = -0.356, z = 0.426.
  EXPECT_TRUE(Near(InView(out), glm::mix(kOutside[5].p, glm::vec3(0.06f, -0.3f, 0.44f), 0.65f)));
  // Weapon 1 in the same view and at the same time keeps the plain key, so the pull depends on the
  // weapon.
  night.weapon = 1;
  ASSERT_TRUE(night.PipeSwingMatrix(camera, out));
  EXPECT_TRUE(Near(InView(out), kOutside[5].p));
  night.weapon = 4;
  game.freeCamera = false;
  ASSERT_TRUE(night.PipeSwingMatrix(camera, out));
  EXPECT_TRUE(Near(InView(out), kEyes[4].p)) << "not from the eyes";
}

TEST_F(MeleePosesTest, NoPipeSwingLeavesTheMatrixAlone) {
  const glm::mat4 before(2.0f);
  glm::mat4 out = before;
  EXPECT_FALSE(night.PipeSwingMatrix(camera, out));
  // The clock now runs but the pipe flag is still off, so a running action alone is not enough for
  // a swing matrix.
  night.meleeTime = 0.2f;  // a shove
  EXPECT_FALSE(night.PipeSwingMatrix(camera, out));
  EXPECT_EQ(out, before);
}

TEST_F(MeleePosesTest, TheFlareHandWindsUpThrowsAndComesHomeTurningAsItLetsGo) {
  struct Case {
    float f;
    bool outside;
    glm::vec3 want;
  };
  const glm::vec3 restEyes(0.27f, -0.68f, 0.18f), restOut(0.33f, -0.68f, 0.2f);
  const glm::vec3 windEyes(0.34f, -0.66f, -0.22f), windOut(0.42f, -0.62f, -0.08f);
  const glm::vec3 release(0.2f, -0.22f, 0.46f);
  // The wind-up ends at 0.16 s and the release is at 0.28 s, the same place in both views. Halfway
  // between them, at 0.22 s, the path seen from outside bows 0.1 to the left, and the bow is gone
  // at both ends. By 0.42 s the hand is at rest again, although the throw's weight still runs.
  const Case cases[] = {
      {0.0f, false, restEyes},
      {0.0f, true, restOut},
      {0.08f, false, glm::mix(restEyes, windEyes, 0.5f)},
      {0.16f, false, windEyes},
      {0.16f, true, windOut},
      {0.22f, false, glm::mix(windEyes, release, 0.5f)},
      {0.22f, true, glm::mix(windOut, release, 0.5f) + glm::vec3(0.1f, 0.0f, 0.0f)},
      {0.28f, false, release},
      {0.28f, true, release},
      {0.42f, false, restEyes},
      {0.5f, true, restOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    SCOPED_TRACE(c.outside);
    game.freeCamera = c.outside;
    night.flareTimer = c.f;
    glm::mat4 out(0.0f);
    // A tolerance of 0 asks for the very same number. At 0 s that weight is 0 and yet the matrix
    // is written, so a caller gets a valid place from the first moment of the throw.
    EXPECT_NEAR(night.FlareHandMatrix(camera, out), night.FlareThrowWeight(), 0.0f);
    EXPECT_TRUE(Near(InView(out), c.want));
  }
  // Held: local x along the view's forward, y down, z to the left; let go:
  // x forward, y to the left, z up.
  const glm::mat4 frame = Frame(camera);
  const auto axis = [&](const glm::vec3& v) { return glm::vec3(frame * glm::vec4(v, 0.0f)); };
  glm::mat4 out;
  // Just before the release at 0.28 s, so the hand still has its holding turn. The view stays the
  // outside one, left by the last row of the table.
  night.flareTimer = 0.27f;
  night.FlareHandMatrix(camera, out);
  EXPECT_TRUE(Near(glm::vec3(out[0]), axis({0, 0, 1})));
  EXPECT_TRUE(Near(glm::vec3(out[1]), axis({0, -1, 0})));
  EXPECT_TRUE(Near(glm::vec3(out[2]), axis({1, 0, 0})));
  // Well after the release. Forward has stayed forward while down became left and left became up:
  // a quarter turn about the view's forward.
  night.flareTimer = 0.4f;
  night.FlareHandMatrix(camera, out);
  EXPECT_TRUE(Near(glm::vec3(out[0]), axis({0, 0, 1})));
  EXPECT_TRUE(Near(glm::vec3(out[1]), axis({1, 0, 0})));
  EXPECT_TRUE(Near(glm::vec3(out[2]), axis({0, 1, 0})));
  // Half way the hand is turned an eighth of a turn from both ends: the
  // trace of the turn between two frames is 1 + 2 cos(angle).
  night.flareTimer = 0.335f;
  night.FlareHandMatrix(camera, out);
  // Adds up the dot products of matching axes, which is the trace of the turn between the hand and
  // the given frame.
  const auto trace = [&](const glm::vec3& x, const glm::vec3& y, const glm::vec3& z) {
    return glm::dot(glm::vec3(out[0]), axis(x)) + glm::dot(glm::vec3(out[1]), axis(y)) +
           glm::dot(glm::vec3(out[2]), axis(z));
  };
  // 1 + 2 × 0.7071, about 2.414. Measuring it from both ends shows that the hand is midway, not
  // just 45 degrees away from one of them.
  const float eighth = 1.0f + 2.0f * std::cos(kPi / 4.0f);
  EXPECT_NEAR(trace({0, 0, 1}, {0, -1, 0}, {1, 0, 0}), eighth, 1e-4f);
  EXPECT_NEAR(trace({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), eighth, 1e-4f);
}

TEST_F(MeleePosesTest, NoFlareThrowLeavesTheHandAloneWithNoWeight) {
  const glm::mat4 before(3.0f);
  glm::mat4 out = before;
  // The weight is exactly 0 with no throw running, which tells a caller to ignore the matrix it
  // passed in.
  EXPECT_EQ(night.FlareHandMatrix(camera, out), 0.0f);
  EXPECT_EQ(out, before);
}

TEST_F(MeleePosesTest, ThePipeAndTheFlareSitInTheirHands) {
  // The twist is counted from a quarter turn: at π/2 the pipe's y stays the hand's y, and at 0 the
  // pipe is turned by -90 degrees about x, so y goes to -z and z to y. The offset checked at π/2
  // is the pipe's place in the hand.
  night.pipeTwist = 0.5f * kPi;
  glm::mat4 pipe = night.PipeInHandMatrix();
  EXPECT_TRUE(Near(glm::vec3(pipe[3]), {0.0f, -0.05f, -0.018f}));
  EXPECT_TRUE(Near(glm::vec3(pipe[1]), {0, 1, 0})) << "untwisted at a quarter turn";
  night.pipeTwist = 0.0f;
  pipe = night.PipeInHandMatrix();
  EXPECT_TRUE(Near(glm::vec3(pipe[1]), {0, 0, -1}));
  EXPECT_TRUE(Near(glm::vec3(pipe[2]), {0, 1, 0}));
  // A static call that needs no night: the flare sits at a fixed place, turned a quarter about the
  // hand's y.
  const glm::mat4 flare = SurvivalNight::FlareInHandMatrix();
  EXPECT_TRUE(Near(glm::vec3(flare[3]), {0.065f, -0.028f, -0.005f}));
  EXPECT_TRUE(Near(glm::vec3(flare[0]), {0, 0, -1}));
  EXPECT_TRUE(Near(glm::vec3(flare[2]), {1, 0, 0}));
}

TEST_F(MeleePosesTest, TheArmsCameraIsTheTicksFromTheEyesAndTheEyesPlusOffsetFromOutside) {
  // Set by hand on the passed camera, so the comparisons below would notice a lens value that was
  // not carried over.
  camera.fieldOfView = 0.9f;
  camera.nearPlane = 0.02f;
  camera.farPlane = 300.0f;
  ASSERT_FALSE(night.BodySeenFromOutside());
  const Camera same = night.ArmsCamera(camera);
  EXPECT_EQ(same.position, camera.position);
  EXPECT_EQ(same.yaw, camera.yaw);
  EXPECT_EQ(same.pitch, camera.pitch);
  EXPECT_EQ(same.roll, camera.roll);
  EXPECT_EQ(same.fieldOfView, camera.fieldOfView);
  EXPECT_EQ(same.nearPlane, camera.nearPlane);
  EXPECT_EQ(same.farPlane, camera.farPlane);

  game.freeCamera = true;
  // Puts the player somewhere other than the passed camera, so an outside view that still used
  // that camera would be metres off.
  game.player->Warp({2.0f, 0.0f, 30.0f}, 0.4f);
  game.player->cameraOffset = {0.1f, 0.2f, -0.3f};
  // Taken after the warp and the offset are set. The arms' camera is expected at this eye's
  // position plus the offset, with this eye's angles and not the passed camera's.
  const Camera eye = game.player->MakeCamera();
  const Camera arms = night.ArmsCamera(camera);
  EXPECT_TRUE(Near(arms.position, eye.position + glm::vec3(0.1f, 0.2f, -0.3f), 1e-6f));
  EXPECT_EQ(arms.yaw, eye.yaw);
  EXPECT_EQ(arms.pitch, eye.pitch);
}

TEST_F(MeleePosesTest, TheHandOpensAfterTheFlareLeavesIt) {
  // Each entry holds its own index, so a moved value tells where it came from.
  for (std::size_t i = 0; i < 20; ++i) night.handPose[i] = static_cast<float>(i);
  std::array<float, 20> copy = night.ArmPoseCopy();
  for (std::size_t i = 0; i < 20; ++i) {
    // Entries 4 to 7 take the values of 8 to 11, so copy[4] is 8; the others keep their own.
    const float want = i >= 4 && i < 8 ? static_cast<float>(i + 4) : static_cast<float>(i);
    EXPECT_EQ(copy[i], want) << i;
  }
  const std::array<float, 20> open{0.25f, 0.15f, 0.2f, 0.1f,  -0.04f, 0.18f, 0.22f, 0.12f, 0.0f,  0.26f,
                                   0.3f,  0.16f, 0.03f, 0.34f, 0.36f,  0.2f,  0.06f, 0.42f, 0.4f, 0.24f};
  night.flareTimer = -1.0f;
  EXPECT_EQ(night.FlareFollowThroughPose(), copy);
  // The flare is thrown but has not left the hand yet, so the pose is still the plain copy.
  night.flareTimer = 0.26f;
  EXPECT_EQ(night.FlareFollowThroughPose(), copy);
  // Halfway through an opening that starts at the release, 0.28 s. The blend starts from the copy
  // and not from handPose: entry 4 is 0.5 × (8 - 0.04) = 3.98.
  night.flareTimer = 0.295f;
  const std::array<float, 20> half = night.FlareFollowThroughPose();
  night.flareTimer = 0.4f;
  const std::array<float, 20> released = night.FlareFollowThroughPose();
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_NEAR(half[i], 0.5f * (copy[i] + open[i]), 1e-5f) << i;
    EXPECT_NEAR(released[i], open[i], 1e-6f) << i;
  }
}

}  // namespace
}  // namespace hv::game
