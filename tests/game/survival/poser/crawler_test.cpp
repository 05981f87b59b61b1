// PoseCrawler and its step cycle on the enemy test rig (with a third finger
// segment): the laid-over waist and its height, the set trunk, the
// proportions, each limb's goal in crawling, dying and lunging, the head
// and hand aims, the finger curl.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "poser_fixture.h"

namespace hv::game::poser_test {
namespace {

using namespace survival_pose;

// Poses the crawler through a fixture that owns the rig, the stored walk and the poser, then
// compares the result with formulas written out again here. The inputs go through Pose, which
// overwrites the poser's rotations, scales and model positions, so results needed later are copied
// first. Limb tests state a goal for each foot or hand, and ExpectLimbs turns it into the place
// the two-bone solver can reach. Side 0 is the left at negative x and side 1 the right; z points
// forward and y up.
constexpr float kPi = std::numbers::pi_v<float>;

struct StepCase {
  float p, forward, up;
};

class CrawlCycle : public ::testing::TestWithParam<StepCase> {};

// The first half of the cycle slides the limb back on the ground from 0.3 to -0.3, and the second
// swings it forward through the air. At 0.75 the swing is half done, so it is level with the
// middle and at the full lift of 0.13.
TEST_P(CrawlCycle, GivesTheStepOfTheCycle) {
  const StepCase c = GetParam();
  const glm::vec2 step = CrawlStep(c.p, 0.13f);
  EXPECT_NEAR(step.x, c.forward, 1e-6f) << c.p;
  EXPECT_NEAR(step.y, c.up, 1e-6f) << c.p;
}

// Whole cycles drop out: 2.25 and -0.75 both act as 0.25, so a negative phase has to wrap upward.
// The row at 0.999 lies 0.998 into the swing and gives nearly (0.3, 0), the start of the next
// cycle, so there is no jump at the wrap.
INSTANTIATE_TEST_SUITE_P(Table, CrawlCycle,
                         ::testing::Values(StepCase{0.0f, 0.3f, 0.0f}, StepCase{0.25f, 0.0f, 0.0f},
                                           StepCase{0.5f, -0.3f, 0.0f}, StepCase{0.75f, 0.0f, 0.13f},
                                           StepCase{2.25f, 0.0f, 0.0f}, StepCase{-0.75f, 0.0f, 0.0f},
                                           StepCase{0.999f, 0.6f * (SmoothStep(0.998f) - 0.5f),
                                                    0.13f * std::sin(kPi * 0.998f)}));

// All zeros mean the plain crawl. The designated initialisers in the tables must name the fields
// in the order declared here.
struct CrawlerInputs {
  float phase = 0.0f, coil = 0.0f, lunge = 0.0f, dying = 0.0f;
  glm::vec2 look{0.0f};
  float clock = 0.0f, bite = 0.0f;
};

// The body height of the crawl.
float Height(const CrawlerInputs& in) {
  // Dying and coil are eased for the height, but the bob fades with the plain values. Coil 1
  // lowers 0.62 to 0.46, and dying 1 leaves 0.2 with no bob. At phase 0.3 the bob is 0.025 sin(1.2
  // pi), about -0.015, so the plain crawl stands at 0.605.
  const float sd = SmoothStep(in.dying), sc = SmoothStep(in.coil);
  return ((1 - sc) * 0.62f + sc * 0.46f) * (1 - sd) + 0.2f * sd +
         0.025f * std::sin(4 * kPi * in.phase) * (1 - in.dying) * (1 - in.lunge);
}

class Crawler : public ::testing::Test {
 protected:
  Crawler() : rig_(ThreeSegmentRig()), walk_{KnownWalk(rig_)}, poser_(rig_) {
    poser_.SetWalkSampler(&CopyStoredWalk, &walk_);
  }
  void Pose(const CrawlerInputs& in) {
    poser_.PoseCrawler(in.phase, in.coil, in.lunge, in.dying, in.look, in.clock, in.bite);
  }
  std::size_t Bone(std::string_view name) const { return At(rig_, name); }
  std::size_t Limb(SurvivalPoser::Limb limb, std::size_t side) const {
    return static_cast<std::size_t>(poser_.limbs[limb][side]);
  }
  // Where the solver puts the end of a limb for `goal`: on it when in
  // reach, else along the way to it at 0.999 of the stretched limb.
  glm::vec3 ExpectedEnd(std::size_t upper, std::size_t lower, std::size_t end, const glm::vec3& goal) const {
    // A bone's scale stretches the offset to its child, so the upper bone's scale acts on the
    // lower bone's offset. Scales and root are read from the finished pose, so this must run after
    // Pose.
    const float a = glm::length(poser_.scales[upper] * rig_.bindOffsets[lower]);
    const float b = glm::length(poser_.scales[lower] * rig_.bindOffsets[end]);
    const glm::vec3 root = poser_.modelPositions[upper];
    const float d = glm::length(goal - root);
    // The lower bound keeps the triangle closed when the goal is very near. For the 0.45 and 0.42
    // m leg the reach runs from 0.031 to 0.869 m, so a goal 1 m off puts the foot 0.869 m along
    // the way. The goal must not lie on the root, because d divides.
    const float reach = 0.999f * (a + b) < d ? 0.999f * (a + b) : std::max(std::fabs(a - b) + 0.001f, d);
    return root + (goal - root) / d * reach;
  }
  // Checks the feet and hands against their goals: offset(side, s, hip or
  // shoulder place) in model space.
  template <typename Goal>
  void ExpectLimbs(SurvivalPoser::Limb upper, SurvivalPoser::Limb lower, SurvivalPoser::Limb end, Goal goal,
                   const char* what) const {
    for (std::size_t i = 0; i < 2; ++i) {
      const float s = i == 0 ? -1.0f : 1.0f;
      // The goal also gets the posed hip or shoulder. Crawling and dying goals are fixed in model
      // space and ignore it, while lunging goals are offsets from it.
      const glm::vec3 g = goal(i, s, poser_.modelPositions[Limb(upper, i)]);
      const glm::vec3 want = ExpectedEnd(Limb(upper, i), Limb(lower, i), Limb(end, i), g);
      EXPECT_LT(glm::length(poser_.modelPositions[Limb(end, i)] - want), 1e-4f) << what << " side " << i;
    }
  }

  // Members are built in this order: the walk and the poser both need the finished rig, and the
  // sampler is handed the address of walk_.
  anim::Skeleton rig_;
  StoredWalk walk_;
  SurvivalPoser poser_;
};

TEST_F(Crawler, LaysTheWaistOverAtTheCrawlHeight) {
  Pose({});
  // This is a half turn about the axis halfway between y and z. It swaps the two, so the waist's
  // own y points forward and its z points up, and it reverses x. The tiny x and w are rounding
  // residue.
  const glm::quat w = poser_.pose.rotations[Bone("SKL_000_WAIST")];
  EXPECT_NEAR(w.x, -3.09086197e-08f, 1e-7f);
  EXPECT_NEAR(w.y, 0.707106769f, 1e-7f);
  EXPECT_NEAR(w.z, 0.707106769f, 1e-7f);
  EXPECT_NEAR(w.w, -3.09086197e-08f, 1e-7f);
  // The last phase is exact in float, but its product with 2 pi is rounded to a multiple of 0.5.
  // Agreement to 1e-6 therefore needs the poser to multiply the unwrapped phase as the test does.
  const CrawlerInputs cases[] = {{.phase = 0.0f},
                                 {.phase = 0.3f},
                                 {.phase = 0.6f, .coil = 1.0f},
                                 {.phase = 0.1f, .coil = 0.4f, .lunge = 0.5f},
                                 {.phase = 0.7f, .dying = 1.0f},
                                 {.phase = 0.2f, .dying = 0.3f},
                                 {.phase = 1e6f + 0.125f}};
  for (const CrawlerInputs& in : cases) {
    Pose(in);
    const glm::vec3 at = poser_.modelPositions[Bone("SKL_000_WAIST")];
    // The sway runs once a cycle where the bob runs twice, and lunging does not damp it. At phase
    // 0.3 it is 0.02 sin(0.6 pi), about 0.019.
    EXPECT_NEAR(at.x, 0.02f * std::sin(2 * kPi * in.phase) * (1 - in.dying), 1e-6f) << in.phase;
    EXPECT_NEAR(at.y, Height(in), 1e-6f) << in.phase;
    EXPECT_NEAR(at.z, 0.0f, 1e-6f) << in.phase;
    // The constructor takes w first. The small turn is multiplied on the right, so it is about the
    // waist's own y, which now points forward: the body rolls by up to 0.06 rad.
    const glm::quat expected =
        Normalized(glm::quat(-3.09086197e-08f, -3.09086197e-08f, 0.707106769f, 0.707106769f) *
                   TurnY(0.06f * std::sin(2 * kPi * in.phase) * (1 - in.dying)));
    EXPECT_GT(Agreement(poser_.pose.rotations[Bone("SKL_000_WAIST")], expected), 1.0f - 1e-6f) << in.phase;
  }
}

// The assertion matters: had the stretched pose been refused, there would be nothing left over to
// clear.
TEST_F(Crawler, SetsTheTrunkAndTheProportionsWhateverCameBefore) {
  // Another enemy's stretched pose first: nothing of it may stay.
  ASSERT_TRUE(poser_.PoseStretched(2.0, 0.5f, 0.2f, glm::vec3(0, 1, 1), glm::vec2(0.4f, 0.1f)));
  for (const float lunge : {0.0f, 1.0f, 0.4f}) {
    Pose({.phase = 0.3f, .lunge = lunge});
    // A full lunge halves both bends. At 0.4 the spine has -0.35 * 0.8 = -0.28 and the chest -0.45
    // * 0.8 = -0.36.
    EXPECT_EQ(poser_.pose.rotations[Bone("SKL_001_SPINE")], Normalized(TurnX(-0.35f * (1 - 0.5f * lunge))));
    EXPECT_EQ(poser_.pose.rotations[Bone("SKL_002_CHEST")], Normalized(TurnX(-0.45f * (1 - 0.5f * lunge))));
  }
  // Every bone is compared, so a scale left from the stretched pose would show on bones the crawl
  // leaves at 1 as well.
  std::vector<glm::vec3> expected(rig_.BoneCount(), glm::vec3(1.0f));
  for (std::size_t side = 0; side < 2; ++side) {
    expected[Limb(SurvivalPoser::kUpperArm, side)] = {1.32f, 0.86f, 0.86f};
    expected[Limb(SurvivalPoser::kForearm, side)] = {1.32f, 0.84f, 0.84f};
    for (const auto& segment : poser_.fingers[side])
      for (const std::int32_t f : segment) expected[static_cast<std::size_t>(f)] = {1.35f, 0.9f, 0.9f};
  }
  expected[Bone("SKL_001_SPINE")] = {0.9f, 1.05f, 0.9f};
  EXPECT_EQ(poser_.scales, expected);
  // The walk clip has no part in it; the help bones keep the reset pose.
  EXPECT_EQ(walk_.calls, 1);
  EXPECT_EQ(poser_.pose.rotations[Bone("SKL_200_LKNEE_HELP")], glm::quat(1, 0, 0, 0));
}

TEST_F(Crawler, CrawlsEachLimbOnItsOwnStepWithTheSidesHalfACycleApart) {
  for (const float phase : {0.0f, 0.2f, 0.5f, 0.62f, 0.75f, 0.9f, 3.4f}) {
    for (const float coil : {0.0f, 1.0f}) {
      Pose({.phase = phase, .coil = coil});
      SCOPED_TRACE(::testing::Message() << "phase " << phase << " coil " << coil);
      // Coiling draws the feet and hands in toward the body, from -0.52 to -0.44 and from 0.6 to
      // 0.5.
      const float zLeg = -0.52f * (1 - coil) - 0.44f * coil, zArm = 0.6f * (1 - coil) + 0.5f * coil;
      // Left leg on phase + 0.5, right on phase; the arms the other way.
      ExpectLimbs(SurvivalPoser::kThigh, SurvivalPoser::kLeg, SurvivalPoser::kFoot,
                  [&](std::size_t i, float s, glm::vec3) {
                    // At phase 0.75 without coil the right foot is mid-swing with its goal at
                    // (0.22, 0.22, -0.52), while the left, on 1.25, is on the ground at (-0.22,
                    // 0.09, -0.52).
                    const glm::vec2 st = CrawlStep(i == 0 ? phase + 0.5f : phase, 0.13f);
                    return glm::vec3(0.22f * s, st.y + 0.09f, st.x + zLeg);
                  }, "foot");
      ExpectLimbs(SurvivalPoser::kUpperArm, SurvivalPoser::kForearm, SurvivalPoser::kHand,
                  [&](std::size_t i, float s, glm::vec3) {
                    // The left hand shares the right foot's phase, so diagonal limbs swing
                    // together. Hands lift 0.1 where feet lift 0.13.
                    const glm::vec2 st = CrawlStep(i == 0 ? phase : phase + 0.5f, 0.1f);
                    return glm::vec3(0.36f * s, st.y + 0.035f, st.x + zArm);
                  }, "hand");
    }
  }
}

TEST_F(Crawler, MirrorsItselfHalfACycleOn) {
  Pose({.phase = 0.15f});
  // A copy, because the next Pose overwrites the positions.
  const std::vector<glm::vec3> first = poser_.modelPositions;
  Pose({.phase = 0.65f});
  for (std::size_t side = 0; side < 2; ++side)
    for (const auto limb : {SurvivalPoser::kFoot, SurvivalPoser::kToe, SurvivalPoser::kHand, SurvivalPoser::kLeg}) {
      // Half a cycle on, the sway changes sign, the bob does not, and the sides trade steps. Each
      // left joint must then match the right one with x negated, and the other way round.
      const glm::vec3 a = first[Limb(limb, side)], b = poser_.modelPositions[Limb(limb, 1 - side)];
      EXPECT_LT(glm::length(glm::vec3(-b.x, b.y, b.z) - a), 1e-5f) << limb << " " << side;
    }
}

TEST_F(Crawler, ReachesAGoalInReachWithFeetAndHands) {
  // Lunging, every goal is near the hip or the shoulder: in reach of the
  // rig's 0.45 + 0.42 m legs and its stretched 0.36 + 0.33 m arms.
  Pose({.phase = 0.4f, .lunge = 1.0f});
  for (std::size_t i = 0; i < 2; ++i) {
    const float s = i == 0 ? -1.0f : 1.0f;
    const glm::vec3 hip = poser_.modelPositions[Limb(SurvivalPoser::kThigh, i)];
    const glm::vec3 shoulder = poser_.modelPositions[Limb(SurvivalPoser::kUpperArm, i)];
    // The offset is about 0.825 m long, under the leg's 0.869 m limit, and the arm's is about
    // 0.654 m against 0.689 m. The ends can thus be compared with the goals themselves, without
    // ExpectedEnd.
    EXPECT_LT(glm::length(poser_.modelPositions[Limb(SurvivalPoser::kFoot, i)] - (hip + glm::vec3(0.1f * s, -0.25f, -0.78f))),
              1e-4f) << i;
    EXPECT_LT(glm::length(poser_.modelPositions[Limb(SurvivalPoser::kHand, i)] -
                          (shoulder + glm::vec3(0.34f * s, 0.1f, 0.55f))), 1e-4f) << i;
  }
}

TEST_F(Crawler, TheLungeStopsTheSteppingAndTheBobAndTheBiteTrembles) {
  for (const float bite : {0.0f, 1.0f}) {
    for (const float phase : {0.1f, 0.35f, 0.8f}) {
      const float clock = 3.0f + phase;
      Pose({.phase = phase, .lunge = 1.0f, .clock = clock, .bite = bite});
      SCOPED_TRACE(::testing::Message() << "phase " << phase << " bite " << bite);
      // With lunge 1 the bob's factor is zero, so the height is 0.62 at every phase.
      EXPECT_NEAR(poser_.modelPositions[Bone("SKL_000_WAIST")].y, 0.62f, 1e-6f);
      ExpectLimbs(SurvivalPoser::kThigh, SurvivalPoser::kLeg, SurvivalPoser::kFoot,
                  [](std::size_t, float s, glm::vec3 p) { return p + glm::vec3(0.1f * s, -0.25f, -0.78f); }, "foot");
      ExpectLimbs(SurvivalPoser::kUpperArm, SurvivalPoser::kForearm, SurvivalPoser::kHand,
                  [&](std::size_t i, float s, glm::vec3 p) {
                    // The pi puts the right hand half a period behind the left, so one reaches out
                    // as the other draws in. At j = -1 the offset is about 0.691 m, just past the
                    // arm's reach, so the solver's limit comes into play.
                    const float j = bite * std::sin(kPi * static_cast<float>(i) + 21.0f * clock);
                    return p + glm::vec3((0.06f * j + 0.34f) * s, 0.14f * j + 0.1f, -0.08f * j + 0.55f);
                  }, "hand");
    }
  }
}

TEST_F(Crawler, DyingFoldsTheLimbsUpAndTremblesWithTheClock) {
  for (const float clock : {0.0f, 1.3f, 40.0f}) {
    // The phase appears in none of the goals below, so both phases must give the same limbs.
    for (const float phase : {0.0f, 0.45f}) {
      Pose({.phase = phase, .dying = 1.0f, .clock = clock});
      SCOPED_TRACE(::testing::Message() << "phase " << phase << " clock " << clock);
      const float h = 0.2f;
      EXPECT_NEAR(poser_.modelPositions[Bone("SKL_000_WAIST")].y, h, 1e-6f);
      ExpectLimbs(SurvivalPoser::kThigh, SurvivalPoser::kLeg, SurvivalPoser::kFoot,
                  [&](std::size_t i, float s, glm::vec3) {
                    // Feet are held above the waist, around 0.7, and each side has its own offset
                    // in the tremble. At clock 0 the left foot's goal is at 0.7 and the right's at
                    // 0.7 + 0.06 sin(1.7), about 0.76.
                    return glm::vec3(0.2f * s, 0.06f * std::sin(1.7f * static_cast<float>(i) + 23 * clock) + h + 0.5f,
                                     -0.28f);
                  }, "foot");
      ExpectLimbs(SurvivalPoser::kUpperArm, SurvivalPoser::kForearm, SurvivalPoser::kHand,
                  [&](std::size_t i, float s, glm::vec3) {
                    return glm::vec3(0.22f * s, 0.07f * std::sin(2.3f * static_cast<float>(i) + 19 * clock) + h + 0.48f,
                                     0.3f);
                  }, "hand");
    }
  }
}

TEST_F(Crawler, AimsNeckHeadAndHandsWithTheHandsUpFlippedWhenDying) {
  for (const float dying : {0.0f, 1.0f}) {
    const glm::vec2 look(0.4f, -0.3f);
    Pose({.phase = 0.3f, .dying = dying, .look = look});
    // Model rotations are compared, since the aims are directions in model space whatever the
    // trunk does. The neck's aim does not depend on the look.
    const glm::quat neck = poser_.modelRotations[Bone("SKL_003_NECK")];
    EXPECT_GT(Agreement(neck, FrameRotation(rig_.bindOffsets[Bone("SKL_004_HEAD")], {0, 0, 1}, {0, -0.55f, 0.85f},
                                            {0, 0.85f, 0.55f})),
              1.0f - 1e-5f);
    const glm::quat head = poser_.modelRotations[Bone("SKL_004_HEAD")];
    // look.x turns the gaze sideways and look.y tilts the head through its up direction. For (0.4,
    // -0.3) the gaze is (0.39, -0.12, 0.92) and the up is (-0.30, -0.96, 0).
    EXPECT_GT(Agreement(head, FrameRotation({0, 0, 1}, {0, 1, 0}, {std::sin(look.x), -0.12f, std::cos(look.x)},
                                            {std::sin(look.y), -std::cos(look.y), 0})),
              1.0f - 1e-5f);
    // The head's top points at the ground.
    EXPECT_LT((head * glm::vec3(0, 1, 0)).y, 0.0f);
    for (std::size_t i = 0; i < 2; ++i) {
      const float s = i == 0 ? -1.0f : 1.0f;
      const glm::quat hand = poser_.modelRotations[Limb(SurvivalPoser::kHand, i)];
      // The hand's local x axis has the opposite sign on each side, so both hands point forward
      // and outward. The wanted up is 1 - 2 * dying: 1 when crawling, -1 when dead.
      EXPECT_GT(Agreement(hand, FrameRotation({-s, 0, 0}, {0, 1, 0}, {0.45f * s, -0.08f, 1}, {0, 1 - 2 * dying, 0})),
                1.0f - 1e-5f) << i;
      const float up = (hand * glm::vec3(0, 1, 0)).y;
      if (dying > 0.0f)
        EXPECT_LT(up, 0.0f) << i;
      else
        EXPECT_GT(up, 0.0f) << i;
    }
  }
}

struct CurlCase {
  CrawlerInputs in;
  float scale;  // F x G
};

// Crawler is already a gtest Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class CrawlerCurl : public Crawler, public ::testing::WithParamInterface<CurlCase> {};

TEST_P(CrawlerCurl, SetsTheFingerCurl) {
  const CurlCase c = GetParam();
  Pose(c.in);
  int bones = 0;
  for (std::size_t side = 0; side < 2; ++side)
    for (std::size_t segment = 0; segment < 3; ++segment)
      for (const std::int32_t f : poser_.fingers[side][segment]) {
        // The sides curl with opposite signs, as mirror images. In the last table row the scale is
        // 1.6 * 0.7 = 1.12, so a left segment 1 turns by -0.32 * 1.12, about -0.358.
        const float angle = (side == 0 ? -1.0f : 1.0f) * (segment < 2 ? 0.32f : 0.45f) * c.scale;
        EXPECT_GT(Agreement(poser_.pose.rotations[static_cast<std::size_t>(f)], TurnZ(angle)), 1.0f - 1e-6f)
            << rig_.names[static_cast<std::size_t>(f)];
        ++bones;
      }
  // Without this count, empty finger lists would pass with nothing compared. The 26 are 13 a side.
  EXPECT_EQ(bones, 26);
  // The thumbs' joint 0 is no segment: it keeps the reset rotation.
  EXPECT_EQ(poser_.pose.rotations[Bone("SKL_101_LF10")], glm::quat(1, 0, 0, 0));
}

// Dying tightens the curl to 2.2 and a lunge opens the hand to 0.4, until the bite closes it to
// 1.8. The last row shows the two factors multiply: half of each change gives 1.6 and 0.7.
INSTANTIATE_TEST_SUITE_P(Table, CrawlerCurl,
                         ::testing::Values(CurlCase{{}, 1.0f}, CurlCase{{.dying = 1.0f}, 2.2f},
                                           CurlCase{{.lunge = 1.0f}, 0.4f}, CurlCase{{.lunge = 1.0f, .bite = 1.0f}, 1.8f},
                                           CurlCase{{.lunge = 0.5f, .dying = 0.5f, .bite = 0.0f}, 1.6f * 0.7f}));

}  // namespace
}  // namespace hv::game::poser_test
