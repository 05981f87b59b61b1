// The ghost's sitting pose (the bathtub fit set upright and straightened,
// the built-in bend) and her idle motion, on skeletons of ours.
#include "game/date/ghost_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "game/date/nerith_date.h"

namespace hv::game {
namespace {

// Checks the pure functions that seat and animate the ghost: fitting a sitting pose from posed
// bone matrices, building one from bone names, adding idle motion, and placing the result in a
// scene. The bone matrices are skinning matrices, taking a point in the bind pose to its posed
// place, so a joint is found by applying its bone's matrix to its bind position. Small hand-built
// skeletons go in, and the expected matrices are worked out here from the same formulas and
// compared within a tolerance. The last idle test drives the same motion through a date object,
// where the phase, speaker and typing state decide whether the mouth moves.
constexpr float kPi = 3.14159265f;

glm::vec3 Apply(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// Takes the largest absolute difference over all sixteen entries, so one tolerance covers both
// rotation terms and translations in world units.
float MaxDifference(const glm::mat4& a, const glm::mat4& b) {
  float d = 0.0f;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) d = std::max(d, std::abs(a[c][r] - b[c][r]));
  }
  return d;
}

glm::mat4 Turn(float degrees, glm::vec3 axis) { return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), axis); }
// Turns about the point p instead of the origin: p is moved to the origin, turned, and moved back,
// so p itself stays fixed. A joint bent this way keeps its place while everything beyond it
// swings.
glm::mat4 About(const glm::mat4& r, glm::vec3 p) {
  return glm::translate(glm::mat4(1.0f), p) * r * glm::translate(glm::mat4(1.0f), -p);
}

// A seated skeleton of ours: the trunk chain, the head with an eyelid, both
// shoulders with their upper arms, a thigh and its leg.
struct Body {
  // Three parallel arrays indexed by bone. A parent has to be added before its children, because
  // the index returned by Add is the child's parent, and BentFit relies on that order.
  std::vector<std::string> names;
  std::vector<std::int32_t> parents;
  std::vector<glm::vec3> bind;

  int Add(std::string name, int parent, glm::vec3 at) {
    names.push_back(std::move(name));
    parents.push_back(parent);
    bind.push_back(at);
    return static_cast<int>(names.size()) - 1;
  }
  // Gives the first bone of that name, or -1 when there is none; BentFit uses the -1 to skip bends
  // for bones a skeleton lacks.
  int Find(std::string_view name) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return static_cast<int>(i);
    }
    return -1;
  }
  GhostSkeleton View() const { return {names, parents, bind}; }
};

// Keep the trunk first and in this order: tests read bind[0] as the waist and bind[3] as the neck.
// With shoulders there are 12 bones, without them 8.
Body Seated(bool shoulders = true) {
  Body b;
  const int waist = b.Add("SKL_000_WAIST", -1, {0, 1.0f, 0});
  const int spine = b.Add("SKL_001_SPINE", waist, {0, 1.1f, 0});
  const int chest = b.Add("SKL_002_CHEST", spine, {0, 1.3f, 0});
  const int neck = b.Add("SKL_003_NECK", chest, {0, 1.5f, 0});
  const int head = b.Add("SKL_004_HEAD", neck, {0, 1.6f, 0.01f});
  b.Add("SKL_405_EYE_TOP", head, {0.03f, 1.65f, 0.08f});
  if (shoulders) {
    const int l = b.Add("SKL_010_LSHLD", chest, {0.1f, 1.45f, 0});
    b.Add("SKL_011_LUARM", l, {0.25f, 1.45f, 0});
    const int r = b.Add("SKL_020_RSHLD", chest, {-0.1f, 1.45f, 0});
    b.Add("SKL_021_RUARM", r, {-0.25f, 1.45f, 0});
  }
  const int thigh = b.Add("SKL_030_LTHIGH", waist, {0.1f, 0.95f, 0});
  b.Add("SKL_031_LLEG", thigh, {0.1f, 0.5f, 0});
  return b;
}

// A fit of `body` bent at its joints (spine, neck, head, a shoulder, the
// thigh) and then moved as a whole by `whole`.
std::vector<glm::mat4> BentFit(const Body& body, const glm::mat4& whole) {
  // Each local matrix is a bend in bind space about the bone's own joint. Bones without a bend
  // keep the identity and simply follow their parent.
  std::vector<glm::mat4> local(body.names.size(), glm::mat4(1.0f));
  auto bend = [&](std::string_view name, const glm::mat4& r) {
    const int b = body.Find(name);
    if (b >= 0) local[static_cast<std::size_t>(b)] = About(r, body.bind[static_cast<std::size_t>(b)]);
  };
  bend("SKL_001_SPINE", Turn(15.0f, {1, 0, 0}));
  bend("SKL_003_NECK", Turn(-20.0f, {0, 0, 1}));
  bend("SKL_004_HEAD", Turn(25.0f, {0, 1, 0}));
  bend("SKL_010_LSHLD", Turn(10.0f, {0, 0, 1}));
  bend("SKL_011_LUARM", Turn(-60.0f, {0, 0, 1}));
  bend("SKL_030_LTHIGH", Turn(-90.0f, {1, 0, 0}));
  std::vector<glm::mat4> fit(local.size());
  for (std::size_t b = 0; b < local.size(); ++b) {
    const int p = body.parents[b];
    // The parent's matrix must already be finished here, which holds because parents come earlier
    // in the list. A root takes the whole-body move in place of a parent.
    fit[b] = (p >= 0 ? fit[static_cast<std::size_t>(p)] : whole) * local[b];
  }
  return fit;
}

// Builds the joint's own frame from a skinning matrix: the bind frame is a plain translation to
// the joint, so appending it puts the frame's origin at the posed joint.
glm::mat4 WorldOf(const std::vector<glm::mat4>& pose, const Body& body, int b) {
  return glm::translate(pose[static_cast<std::size_t>(b)], body.bind[static_cast<std::size_t>(b)]);
}

TEST(GhostSittingPose, RigidFitComesBackUprightAtTheOriginScaled) {
  // The bind pose moved as one piece: once upright, every bone is the bind
  // pose with its waist at the origin, at 0.9 of its distance from it.
  struct Case {
    // The angle is the one between the trunk and straight up. A turn about Y leaves the trunk
    // vertical, so 70 degrees of yaw still reports 0, and in the last case the 45 degrees of yaw
    // add nothing to the 100 of tilt.
    glm::mat4 whole;
    const char* angle;
  };
  const Case cases[] = {
      {glm::translate(glm::mat4(1.0f), {2.0f, -0.5f, 3.0f}) * Turn(30.0f, {1, 0, 0}), "30"},
      {glm::translate(glm::mat4(1.0f), {0.5f, 0.2f, -1.0f}) * Turn(70.0f, {0, 1, 0}), "0"},  // already upright
      {Turn(-100.0f, {0, 0, 1}) * Turn(45.0f, {0, 1, 0}), "100"},
  };
  const Body body = Seated();
  for (const Case& c : cases) {
    const std::vector<glm::mat4> fit(body.names.size(), c.whole);
    std::vector<glm::mat4> pose;
    std::string text;
    ASSERT_TRUE(SittingPoseFromFit(fit, body.View(), pose, text));
    EXPECT_EQ(text, std::string("the bathtub Nerith's fit (trunk turned ") + c.angle +
                        " degrees upright; spine, neck, head and shoulders set straight)");
    const glm::vec3 waist = body.bind[0];
    for (std::size_t b = 0; b < pose.size(); ++b) {
      // The shift is applied before the scale, so the neck at height 1.5 goes to (1.5 - 1.0) * 0.9
      // = 0.45. No rotation is expected, which means that yaw is taken out as well as tilt.
      const glm::mat4 expected = glm::scale(glm::mat4(1.0f), glm::vec3(0.9f)) *
                                 glm::translate(glm::mat4(1.0f), -waist);
      EXPECT_LT(MaxDifference(pose[b], expected), 1e-4f) << body.names[b] << " at " << c.angle;
    }
  }
}

TEST(GhostSittingPose, BentFitIsTurnedUprightAndStraightened) {
  const Body body = Seated();
  // The axis is not of unit length; glm::rotate normalizes it. A slanted axis mixes tilt and yaw,
  // so both have to be undone together.
  const glm::mat4 whole = glm::translate(glm::mat4(1.0f), {1.0f, 0.3f, -2.0f}) * Turn(50.0f, {1, 0.3f, 0.2f});
  const std::vector<glm::mat4> fit = BentFit(body, whole);
  std::vector<glm::mat4> pose;
  std::string text;
  ASSERT_TRUE(SittingPoseFromFit(fit, body.View(), pose, text));
  const int waist = body.Find("SKL_000_WAIST");
  const int chest = body.Find("SKL_002_CHEST");
  const int neck = body.Find("SKL_003_NECK");
  const int head = body.Find("SKL_004_HEAD");
  // The waist at the origin; the straightened chain stands on it with the
  // bind orientation, so the neck lies straight above and the chest faces +Z.
  EXPECT_LT(glm::length(Apply(pose[waist], body.bind[waist])), 1e-5f);
  for (std::string_view name :
       {"SKL_001_SPINE", "SKL_002_CHEST", "SKL_003_NECK", "SKL_004_HEAD", "SKL_010_LSHLD", "SKL_020_RSHLD"}) {
    const int b = body.Find(name);
    // The same matrix is expected for every bone in this list although BentFit bent four of them:
    // straightening must drop those bends and leave only the shift to the waist and the scale.
    const glm::mat4 expected = glm::scale(glm::mat4(1.0f), glm::vec3(0.9f)) *
                               glm::translate(glm::mat4(1.0f), -body.bind[static_cast<std::size_t>(waist)]);
    EXPECT_LT(MaxDifference(pose[static_cast<std::size_t>(b)], expected), 1e-4f) << name;
  }
  const glm::vec3 up = Apply(pose[neck], body.bind[neck]) - Apply(pose[waist], body.bind[waist]);
  EXPECT_NEAR(up.x, 0.0f, 1e-4f);
  EXPECT_NEAR(up.z, 0.0f, 1e-4f);
  EXPECT_NEAR(up.y, 0.9f * 0.5f, 1e-4f);
  // With w = 0 the translation drops out and only the direction is turned. Its length becomes 0.9
  // rather than 1 because the pose's matrix carries the scale.
  const glm::vec3 forward = glm::vec3(pose[chest] * glm::vec4(0, 0, 1, 0));
  EXPECT_LT(glm::length(forward - glm::vec3(0, 0, 0.9f)), 1e-4f);
  // Under the neck everything moves as one piece with the head.
  EXPECT_LT(MaxDifference(pose[static_cast<std::size_t>(body.Find("SKL_405_EYE_TOP"))], pose[head]), 1e-5f);
  // The upper arm keeps its bend relative to its shoulder, the leg its
  // place on the thigh (both follow rigidly, then scale).
  for (auto [parentName, childName] : {std::pair{"SKL_010_LSHLD", "SKL_011_LUARM"},
                                       std::pair{"SKL_030_LTHIGH", "SKL_031_LLEG"}}) {
    const int p = body.Find(parentName);
    const int c = body.Find(childName);
    // Compares the child in its parent's frame. The 0.9 scale sits outermost on both joints, so it
    // cancels between the inverse and the child, and the two results can be compared directly.
    const glm::mat4 before = glm::inverse(WorldOf(fit, body, p)) * WorldOf(fit, body, c);
    const glm::mat4 after = glm::inverse(WorldOf(pose, body, p)) * WorldOf(pose, body, c);
    EXPECT_LT(MaxDifference(before, after), 1e-4f) << childName;
  }
  // The bent thigh keeps its bend (it is not straightened): the knee lies
  // forward of the hip.
  const int leg = body.Find("SKL_031_LLEG");
  // A thigh of length 0.45 bent exactly level would reach 0.45 * 0.9 = 0.405 forward. The bound of
  // 0.3 leaves room for the turn that sets the bent trunk upright.
  EXPECT_GT(Apply(pose[leg], body.bind[leg]).z, 0.3f);
}

// Shoulders are optional for the fit, unlike the four bones whose absence refuses it in the next
// test. BentFit skips the shoulder and upper arm bends here because Find returns -1.
TEST(GhostSittingPose, SkeletonWithoutShouldersStillFits) {
  const Body body = Seated(false);
  const std::vector<glm::mat4> fit = BentFit(body, Turn(20.0f, {1, 0, 0}));
  std::vector<glm::mat4> pose;
  std::string text;
  ASSERT_TRUE(SittingPoseFromFit(fit, body.View(), pose, text));
  EXPECT_EQ(pose.size(), body.names.size());
  EXPECT_NE(text.find("trunk turned"), std::string::npos);
}

TEST(GhostSittingPose, MissingBonesOrAnotherCountRefuseTheFit) {
  const Body full = Seated();
  for (std::string_view missing : {"SKL_000_WAIST", "SKL_002_CHEST", "SKL_003_NECK", "SKL_004_HEAD"}) {
    Body body = full;
    // Renaming leaves the bone count and the parents intact, so the failed name lookup is the only
    // reason for the refusal.
    body.names[static_cast<std::size_t>(body.Find(missing))] = "SKL_999_OTHER";
    const std::vector<glm::mat4> fit(body.names.size(), glm::mat4(1.0f));
    // Filled beforehand so that the checks below can tell a refusal that leaves its outputs alone
    // from one that clears or half fills them.
    std::vector<glm::mat4> pose = {glm::mat4(2.0f)};
    std::string text = "kept";
    EXPECT_FALSE(SittingPoseFromFit(fit, body.View(), pose, text)) << missing;
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(pose.size(), 1u);
  }
  // For the twelve bones these are counts of 0, 11 and 13: a fit has to bring exactly one matrix
  // per bone.
  for (std::size_t count : {std::size_t{0}, full.names.size() - 1, full.names.size() + 1}) {
    const std::vector<glm::mat4> fit(count, glm::mat4(1.0f));
    std::vector<glm::mat4> pose;
    std::string text;
    EXPECT_FALSE(SittingPoseFromFit(fit, full.View(), pose, text)) << count;
  }
  // A trunk of no length has no upright frame.
  std::vector<glm::mat4> flat(full.names.size(), glm::mat4(1.0f));
  // Moves the neck by bind[0] - bind[3] = (0, -0.5, 0), from height 1.5 down onto the waist at
  // 1.0. The vector between the two joints is then zero and gives no direction to set upright.
  flat[static_cast<std::size_t>(full.Find("SKL_003_NECK"))] =
      glm::translate(glm::mat4(1.0f), full.bind[0] - full.bind[3]);
  std::vector<glm::mat4> pose;
  std::string text;
  EXPECT_FALSE(SittingPoseFromFit(flat, full.View(), pose, text));
}

// The ending includes the underscore and the side letter: "_RLEG" alone is enough, while "LTHIGH"
// without its underscore and "SKL_032_LEG" without a side stay unbent. The upper arms turn by
// opposite signs because they mirror each other.
TEST(GhostBuiltInPose, BendsThighsLegsAndUpperArmsByNameEnding) {
  struct Case {
    const char* name;
    glm::mat4 rotation;
  };
  const Case cases[] = {
      {"SKL_030_LTHIGH", Turn(-90.0f, {1, 0, 0})}, {"SKL_040_RTHIGH", Turn(-90.0f, {1, 0, 0})},
      {"SKL_031_LLEG", Turn(90.0f, {1, 0, 0})},    {"_RLEG", Turn(90.0f, {1, 0, 0})},
      {"SKL_011_LUARM", Turn(-78.0f, {0, 0, 1})},  {"SKL_021_RUARM", Turn(78.0f, {0, 0, 1})},
      {"LTHIGH", glm::mat4(1.0f)},                 {"SKL_032_LEG", glm::mat4(1.0f)},
      {"SKL_012_LFARM", glm::mat4(1.0f)},          {"SKL_000_WAIST", glm::mat4(1.0f)},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> names = {c.name};
    const std::vector<std::int32_t> parents = {-1};
    // With the joint at the origin a bend brings no translation, so the pose matrix equals the
    // bare rotation.
    const std::vector<glm::vec3> bind = {glm::vec3(0.0f)};
    const std::vector<glm::mat4> pose = BuiltInSittingPoseOf({names, parents, bind});
    ASSERT_EQ(pose.size(), 1u);
    EXPECT_LT(MaxDifference(pose[0], c.rotation), 1e-5f) << c.name;
  }
  EXPECT_TRUE(BuiltInSittingPoseOf({}).empty());
}

TEST(GhostBuiltInPose, JointsChainFromTheBindOffsets) {
  Body body;
  const int waist = body.Add("SKL_000_WAIST", -1, {0, 1.0f, 0});
  const int thigh = body.Add("SKL_030_LTHIGH", waist, {0.1f, 0.95f, 0});
  const int leg = body.Add("SKL_031_LLEG", thigh, {0.1f, 0.5f, 0});
  const int foot = body.Add("SKL_032_LFOOT", leg, {0.1f, 0.05f, 0});
  // A second root with a bind position away from the origin shows that each root is brought to the
  // origin, not just the first bone.
  const int second = body.Add("SKL_900_ROOT", -1, {3.0f, 2.0f, 1.0f});
  const std::vector<glm::mat4> pose = BuiltInSittingPoseOf(body.View());
  auto joint = [&](int b) { return Apply(pose[b], body.bind[b]); };
  EXPECT_LT(glm::length(joint(waist)), 1e-6f);  // roots at the origin
  EXPECT_LT(glm::length(joint(second)), 1e-6f);
  EXPECT_LT(glm::length(joint(thigh) - glm::vec3(0.1f, -0.05f, 0)), 1e-5f);
  // The leg hangs (0, -0.45, 0) from the thigh in the bind pose; the thigh's -90 degrees about X
  // turn that into (0, 0, 0.45). The leg's own +90 then cancels the thigh's turn, so the foot's
  // offset points straight down again, from -0.05 to -0.5.
  EXPECT_LT(glm::length(joint(leg) - glm::vec3(0.1f, -0.05f, 0.45f)), 1e-5f);  // the knee forward
  EXPECT_LT(glm::length(joint(foot) - glm::vec3(0.1f, -0.5f, 0.45f)), 1e-5f);  // the shin down
}

// --- the idle motion ------------------------------------------------------------------

std::vector<glm::mat4> Animate(const Body& body, const GhostMotion& motion) {
  // An identity sitting pose leaves every bone at its bind position, so whatever differs from the
  // identity in the output is the idle motion alone.
  const std::vector<glm::mat4> sitting(body.names.size(), glm::mat4(1.0f));
  std::vector<glm::mat4> out;
  AnimateGhostBones(sitting, body.View(), motion, out);
  return out;
}

glm::mat3 Rotation(float degrees, glm::vec3 axis) { return glm::mat3(Turn(degrees, axis)); }
// Widening to 4x4 fills the added row and column alike on both sides, so they add no difference
// and translation is left out of the comparison.
float MaxDifference3(const glm::mat3& a, const glm::mat3& b) { return MaxDifference(glm::mat4(a), glm::mat4(b)); }

TEST(GhostIdle, BreathRaisesTheWholeBodyAndStareSlowsIt) {
  Body body;
  body.Add("SKL_900_ROOT", -1, {0, 0, 0});
  struct Case {
    float t;
    bool stare;
    float rise;
  };
  // The breath is 0.003 * sin(2 pi t / 4.2), so 1.05 and 3.15 are its peak and trough. Staring
  // lengthens the period to 6.5 and scales the height by 0.4, giving 0.0012 at a quarter of that
  // period.
  const Case cases[] = {{1.05f, false, 0.003f}, {3.15f, false, -0.003f}, {6.5f / 4.0f, true, 0.0012f}, {0.0f, false, 0.0f}};
  for (const Case& c : cases) {
    GhostMotion m;
    m.time = c.t;
    m.stare = c.stare;
    const std::vector<glm::mat4> out = Animate(body, m);
    EXPECT_LT(MaxDifference(out[0], glm::translate(glm::mat4(1.0f), {0, c.rise, 0})), 1e-6f) << c.t;
  }
  GhostMotion none;
  std::vector<glm::mat4> out = {glm::mat4(3.0f)};
  // The skeleton has a bone but the sitting pose is empty: the output follows the pose's size and
  // its old entry has to go.
  AnimateGhostBones({}, body.View(), none, out);
  EXPECT_TRUE(out.empty());
}

TEST(GhostIdle, SpineSwaysAndStareNarrowsTheSway) {
  Body body;
  body.Add("SKL_001_SPINE", -1, {0, 1.0f, 0});
  for (bool stare : {false, true}) {
    GhostMotion m;
    m.time = 2.0f;
    m.stare = stare;
    m.pose[0] = 5.0f;
    // Staring changes the breath's period and cuts it to 0.4, while the sideways sway keeps its
    // 7.3 second period and falls to 0.2. The posed pitch of 5 degrees is added in full either
    // way.
    const float b = stare ? 0.4f * std::sin(2 * kPi * 2.0f / 6.5f) : std::sin(2 * kPi * 2.0f / 4.2f);
    const float a = stare ? 0.2f : 1.0f;
    const glm::mat3 expected = Rotation(0.5f * b + 5.0f, {1, 0, 0}) * Rotation(0.8f * a * std::sin(2 * kPi * 2.0f / 7.3f), {0, 0, 1});
    EXPECT_LT(MaxDifference3(glm::mat3(Animate(body, m)[0]), expected), 1e-5f) << stare;
  }
}

// The sway follows its sine at any hour of a date left open: one 60 Hz tick
// after days on one line still moves the spine by that tick's time.
TEST(GhostIdle, SpineKeepsSwayingAfterDaysOpen) {
  Body body;
  body.Add("SKL_001_SPINE", -1, {0, 1.0f, 0});
  // The value of pi matters at large times: kPi is rounded to float, and over 8388608 seconds that
  // rounding shifts the breath's phase by about 0.35 radians. The expected angle matches only when
  // both sides use the same rounded value.
  const double twoPi = 2 * kPi;
  // At 524288 seconds neighbouring floats are 0.0625 apart, and at 8388608 a whole second, both
  // wider than a 1/60 second tick. The time therefore has to stay in double until the sine is
  // taken.
  for (const double start : {2.0, 524288.0, 8388608.0}) {
    SCOPED_TRACE(start);
    GhostMotion m;
    m.time = start + 1.0 / 60.0;
    const float b = static_cast<float>(std::sin(twoPi * m.time / 4.2));
    const float sway = static_cast<float>(std::sin(twoPi * m.time / 7.3));
    const glm::mat3 expected = Rotation(0.5f * b, {1, 0, 0}) * Rotation(0.8f * sway, {0, 0, 1});
    EXPECT_LT(MaxDifference3(glm::mat3(Animate(body, m)[0]), expected), 1e-5f);
  }
}

TEST(GhostIdle, HeadTurnIsSharedByNeckAndHead) {
  Body withNeck;
  withNeck.Add("SKL_003_NECK", -1, {0, 1.5f, 0});
  withNeck.Add("SKL_004_HEAD", 0, {0, 1.6f, 0});
  Body headOnly;
  headOnly.Add("SKL_004_HEAD", -1, {0, 1.6f, 0});
  GhostMotion m;
  m.time = 0.7f;
  m.pose[1] = 10.0f;  // pitch
  m.pose[2] = -8.0f;  // roll
  m.pose[3] = 30.0f;  // yaw
  // A slow nod of up to one degree, with a period of 5.1 seconds and a phase of 1 radian, is added
  // to the posed pitch before neck and head divide it.
  const float pitch = 10.0f + std::sin(2 * kPi * 0.7f / 5.1f + 1.0f);
  // Each joint takes its fraction of every angle separately, rolling first, then pitching, then
  // yawing. For a yaw of 30 degrees the neck takes 12 and the head 18; without a neck the head
  // still takes only its 0.6.
  auto share = [&](float part) {
    return Rotation(part * 30.0f, {0, 1, 0}) * Rotation(part * pitch, {1, 0, 0}) * Rotation(part * -8.0f, {0, 0, 1});
  };
  const std::vector<glm::mat4> both = Animate(withNeck, m);
  EXPECT_LT(MaxDifference3(glm::mat3(both[0]), share(0.4f)), 1e-5f);
  EXPECT_LT(MaxDifference3(glm::mat3(both[1]), share(0.6f) * share(0.4f)), 1e-5f);  // the head turns after the neck
  // The head turns about its own joint: it stays where it was.
  const float rise = 0.003f * std::sin(2 * kPi * 0.7f / 4.2f);
  EXPECT_LT(glm::length(Apply(Animate(headOnly, m)[0], {0, 1.6f, 0}) - glm::vec3(0, 1.6f + rise, 0)), 1e-5f);
  EXPECT_LT(MaxDifference3(glm::mat3(Animate(headOnly, m)[0]), share(0.6f)), 1e-5f);
}

TEST(GhostIdle, TwitchJitterStepsEverySixHundredthsAndComesFromItsOwnSeed) {
  Body body;
  body.Add("SKL_010_LSHLD", -1, {0.1f, 1.4f, 0});
  body.Add("SKL_020_RSHLD", -1, {-0.1f, 1.4f, 0});
  auto at = [&](float timer, float strength) {
    GhostMotion m;
    m.time = 0.0f;  // no breath: the shoulders turn by the jitter alone
    m.twitchTimer = timer;
    m.twitchStrength = strength;
    return Animate(body, m);
  };
  // The expected jitter of the step floor(T / 0.06), from the standard
  // generator (the timer 0.13 is step 2).
  for (float timer : {0.13f, 0.05f, 0.5f, 1.1f, 61.0f}) {
    // Reseeding from the step number makes the jitter depend on the timer alone, not on how many
    // frames were drawn. The product wraps in 32 bits, so the cast has to come before the
    // multiplication.
    std::mt19937 reference(static_cast<std::uint32_t>(std::floor(timer / 0.06f)) * 2654435761u + 7u);
    // All five numbers are drawn in order although only the last two turn the shoulders; skipping
    // the first three would pair the shoulders with different values.
    float u[5];
    for (float& x : u) x = std::generate_canonical<float, std::numeric_limits<float>::digits>(reference);
    // The jitter ramps up from 0.3 and reaches full size at 0.105 seconds. At 0.05 the factor is
    // (0.333 + 0.3) * 0.8, about 0.51; from 0.105 on it is 0.8, so a shoulder turns by at most 4
    // degrees.
    const float k = std::min(timer / 0.15f + 0.3f, 1.0f) * 0.8f;
    const float jx = (2 * u[3] - 1) * 5 * k;
    const float jy = (2 * u[4] - 1) * 5 * k;
    const std::vector<glm::mat4> a = at(timer, 0.8f);
    EXPECT_LT(MaxDifference3(glm::mat3(a[0]), Rotation(jy, {0, 0, 1})), 1e-5f) << timer;
    EXPECT_LT(MaxDifference3(glm::mat3(a[1]), Rotation(-jx, {0, 0, 1})), 1e-5f) << timer;
    // Guards the comparisons above: with a zero angle they would also pass for shoulders that
    // never moved.
    EXPECT_NE(jy, 0.0f);
  }
  const std::vector<glm::mat4> a = at(0.13f, 0.8f);
  // The same within the step, different in the next, none at strength 0.
  const std::vector<glm::mat4> same = at(0.125f, 0.8f);
  // 0.125 and 0.13 both fall in step 2 and both lie past the ramp, so the seed and the size agree.
  // 0.19 falls in step 3 and gets a new seed.
  for (int b = 0; b < 2; ++b) EXPECT_LT(MaxDifference(a[b], same[b]), 1e-6f);
  EXPECT_GT(MaxDifference(a[0], at(0.19f, 0.8f)[0]), 1e-3f);
  // A timer of 0 means no twitch is running, whatever the strength, which makes this the resting
  // pose that strength 0 has to match.
  const std::vector<glm::mat4> still = at(0.0f, 0.8f);
  const std::vector<glm::mat4> weak = at(0.13f, 0.0f);
  for (int b = 0; b < 2; ++b) EXPECT_LT(MaxDifference(weak[b], still[b]), 1e-6f);
}

// A head with the face bones the motion moves, all at the head's joint.
Body Face() {
  Body b;
  // The head has to be added first: Offset and DateGhost::LowerLip take matrix 0 as the head's.
  const int head = b.Add("SKL_004_HEAD", -1, {0, 1.6f, 0});
  for (const char* name : {"SKL_405_EYE_TOP", "SKL_401_EYE_DOWN", "SKL_411_MOUTH_L", "SKL_410_MOUTH_R",
                           "SKL_408_MOUTH_DOWN_L", "SKL_409_MOUTH_DOWN_R", "SKL_407_MOUTH_TOP_L",
                           "SKL_406_MOUTH_TOP_R", "SKL_412_FACE", "SKL_413_FACE", "SKL_414_FACE", "SKL_415_FACE"}) {
    b.Add(name, head, {0, 1.65f, 0.08f});
  }
  return b;
}

// How far bone `name` was moved beyond the head (the head's axes are the
// world's here: no head turn at these times and values).
glm::vec3 Offset(const Body& body, const std::vector<glm::mat4>& out, std::string_view name) {
  // Subtracting the head's translation removes the breath, which lifts both bones alike, and
  // leaves the face bone's own shift.
  return glm::vec3(out[static_cast<std::size_t>(body.Find(name))][3] - out[0][3]);
}

// A time at which the slow nod is 0 (so the head's axes stay the world's).
constexpr float kNoNod = (kPi - 1.0f) * 5.1f / (2.0f * kPi);

TEST(GhostIdle, EyelidsBlinkOverTheBlinkAndOpenWideBelowZero) {
  const Body body = Face();
  struct Case {
    float blink;
    // Stands for pose[6], a held lid closure that works without a blink and may be negative to
    // widen the eyes.
    float v6;
    glm::vec3 top;
    glm::vec3 down;
  };
  // Closure moves the upper lid by (0, -0.018, 0.002) and the lower by 0.003 upward, so half a
  // closure gives -0.009 and 0.0015. At a value of 2 the drop stops at -0.018, but the forward
  // shift still doubles to 0.004.
  const Case cases[] = {
      {0.075f, 0.0f, {0, -0.018f, 0.002f}, {0, 0.003f, 0}},   // fully closed mid-blink
      {0.0375f, 0.0f, {0, -0.009f, 0.001f}, {0, 0.0015f, 0}},  // half way
      {0.0f, 0.0f, {0, 0, 0}, {0, 0, 0}},                      // no blink
      {0.0f, 2.0f, {0, -0.018f, 0.004f}, {0, 0.003f, 0}},      // closure past 1 keeps the lid at 1
      {0.0f, -1.0f, {0, 0.004f, 0}, {0, -0.003f, 0}},          // wide
  };
  for (const Case& c : cases) {
    GhostMotion m;
    // Puts the nod's phase, 2 pi t / 5.1 + 1, at pi, where its sine is 0.
    m.time = kNoNod;
    m.blinkTimer = c.blink;
    m.pose[6] = c.v6;
    const std::vector<glm::mat4> out = Animate(body, m);
    EXPECT_LT(glm::length(Offset(body, out, "SKL_405_EYE_TOP") - c.top), 2e-5f) << c.blink << " " << c.v6;
    EXPECT_LT(glm::length(Offset(body, out, "SKL_401_EYE_DOWN") - c.down), 2e-5f) << c.blink << " " << c.v6;
  }
}

TEST(GhostIdle, SelfieOverrideUsesItsClockAndAddsNoTwitchBlinkOrTalk) {
  const Body body = Face();
  GhostMotion plain;
  plain.time = kNoNod;
  plain.pose[4] = 0.5f;
  GhostMotion busy = plain;
  // From here each ordinary input is set to something that would show in the result. Equality with
  // the plain motion then proves that the override reads only the selfie's clock and pose, and
  // that staring no longer slows the breath.
  busy.time = 40.0f;
  busy.pose = {};
  busy.twitchTimer = 0.3f;
  busy.twitchStrength = 2.0f;
  busy.blinkTimer = 0.075f;
  busy.talking = true;
  busy.stare = true;
  busy.selfieOverride = true;
  busy.selfieTime = kNoNod;
  busy.selfiePose = plain.pose;
  const std::vector<glm::mat4> a = Animate(body, plain);
  const std::vector<glm::mat4> b = Animate(body, busy);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_LT(MaxDifference(a[i], b[i]), 1e-6f) << body.names[i];
  // The cheeks move only while the selfie runs.
  EXPECT_LT(glm::length(Offset(body, a, "SKL_412_FACE") - glm::vec3(0, 0, 0)), 1e-6f);
  // A separate switch from selfieOverride: the override alone left the cheeks at rest, and this
  // one raises them without any change of pose.
  busy.selfieRunning = true;
  const std::vector<glm::mat4> c = Animate(body, busy);
  EXPECT_LT(glm::length(Offset(body, c, "SKL_412_FACE") - glm::vec3(-0.0005f, 0.0015f, 0.0005f)), 1e-6f);
  EXPECT_LT(glm::length(Offset(body, c, "SKL_413_FACE") - glm::vec3(0.0005f, 0.0015f, 0.0005f)), 1e-6f);
  EXPECT_LT(glm::length(Offset(body, c, "SKL_415_FACE") - glm::vec3(0, 0.001f, 0)), 1e-6f);
  // The smile lifts the corners apart.
  EXPECT_LT(glm::length(Offset(body, a, "SKL_411_MOUTH_L") - glm::vec3(0.0015f, 0.002f, 0)), 1e-6f);
  EXPECT_LT(glm::length(Offset(body, a, "SKL_410_MOUTH_R") - glm::vec3(-0.0015f, 0.002f, 0)), 1e-6f);
}

// Both skeletons have two bones but hold the head at different indices, so bone indices remembered
// from the first call, or matched by bone count alone, would turn the wrong bone in the second.
TEST(GhostIdle, BoneLookupFollowsAnotherSkeleton) {
  Body first;
  first.Add("SKL_004_HEAD", -1, {0, 1.6f, 0});
  first.Add("SKL_900_OTHER", -1, {0, 0, 0});
  Body second;
  second.Add("SKL_900_OTHER", -1, {0, 0, 0});
  second.Add("SKL_004_HEAD", -1, {0, 1.6f, 0});
  GhostMotion m;
  m.time = kNoNod;
  m.pose[3] = 40.0f;
  const glm::mat3 turned = Rotation(0.6f * 40.0f, {0, 1, 0});
  EXPECT_LT(MaxDifference3(glm::mat3(Animate(first, m)[0]), turned), 1e-5f);
  const std::vector<glm::mat4> out = Animate(second, m);
  EXPECT_LT(MaxDifference3(glm::mat3(out[1]), turned), 1e-5f);
  EXPECT_LT(MaxDifference3(glm::mat3(out[0]), glm::mat3(1.0f)), 1e-6f);
}

// --- through the date -------------------------------------------------------------------

struct DateGhost {
  // The date gets no services at all; the built-in pose and the animation need only the skeleton
  // assigned in the constructor.
  NerithDate date{nullptr, nullptr, nullptr, nullptr};
  Body body = Face();
  DateGhost() {
    date.boneNames = body.names;
    date.boneParents = body.parents;
    date.bindPositions = body.bind;
    // Has to follow the three skeleton assignments, since the pose is built from them.
    date.BuiltInSittingPose();
    // Works out to pi / 34, so 17 t is pi / 2 and the talking mouth is at its widest.
    date.totalTime = 0.25f * kPi / 17.0f * 2.0f;  // |sin(17 t)| = 1
    date.phase = NerithDatePhase::Running;
    date.wait = NerithDateWait::Line;
    date.speaker = "nerith";
    date.lineLength = 10;
    date.typed = 3.0f;
  }
  float LowerLip() {
    date.AnimateGhost(0.016f);
    // Taking the head's translation away leaves the lip's own drop. The nod is not zero at this
    // time, but it tilts the head by only about half a degree, which the 2e-5 tolerance absorbs.
    return glm::vec3(date.boneMatrices[static_cast<std::size_t>(body.Find("SKL_408_MOUTH_DOWN_L"))][3] -
                     date.boneMatrices[0][3]).y;
  }
};

TEST(GhostIdle, MouthOpensOnlyWhileHerLineTypes) {
  {
    DateGhost g;
    EXPECT_EQ(g.date.poseDescription, kBuiltInSittingPoseText);
    // A copy of the whole generator state; comparing it later detects even a single number drawn
    // in between.
    const std::mt19937 before = g.date.random;
    EXPECT_NEAR(g.LowerLip(), -0.008f * 0.8f, 2e-5f);
    // Talking opens the mouth by 0.8 at the peak and the posed value adds to it: 0.8 + 1.0 = 1.8,
    // which is held at 1.2.
    g.date.pose[5] = 1.0f;  // clamped to 1.2
    EXPECT_NEAR(g.LowerLip(), -0.008f * 1.2f, 2e-5f);
    g.date.twitchTimer = 0.2f;
    g.date.twitchStrength = 1.0f;
    g.date.AnimateGhost(0.016f);
    EXPECT_TRUE(g.date.random == before);  // the twitch has a generator of its own
  }
  struct Case {
    const char* what;
    void (*change)(NerithDate&);
  };
  // Each entry breaks one of the conditions that DateGhost sets up for an open mouth, so each is
  // shown to be required. Typed out means that typed has reached lineLength, here 10.
  const Case closed[] = {
      {"the player's line", [](NerithDate& d) { d.speaker = "player"; }},
      {"typed out", [](NerithDate& d) { d.typed = 10.0f; }},
      {"a menu open", [](NerithDate& d) { d.wait = NerithDateWait::Choice; }},
      {"ending", [](NerithDate& d) { d.phase = NerithDatePhase::Ending; }},
  };
  for (const Case& c : closed) {
    // A fresh date for each case, since a change stays in the object and would carry over into the
    // next one.
    DateGhost g;
    c.change(g.date);
    EXPECT_NEAR(g.LowerLip(), 0.0f, 1e-6f) << c.what;
  }
}

TEST(GhostPlacement, BonesTakeThePlacementFromTheLeft) {
  const glm::mat4 place = glm::translate(glm::mat4(1.0f), {1, 2, 3}) * Turn(90.0f, {0, 1, 0});
  const std::vector<glm::mat4> bones = {glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), {0, 1, 0})};
  // Three old entries against two bones: the output has to shrink to the number of bones, not just
  // overwrite its first entries.
  std::vector<glm::mat4> out = {glm::mat4(5.0f), glm::mat4(5.0f), glm::mat4(5.0f)};
  PlaceGhostBones(place, bones, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_LT(MaxDifference(out[0], place), 1e-6f);
  // The bone carries the origin to (0, 1, 0), the placement's turn about Y leaves that point
  // alone, and its shift by (1, 2, 3) gives (1, 3, 3).
  EXPECT_LT(glm::length(Apply(out[1], {0, 0, 0}) - glm::vec3(1, 3, 3)), 1e-6f);
}

}  // namespace
}  // namespace hv::game
