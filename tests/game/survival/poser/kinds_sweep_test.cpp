// The stretched and crawler posing, the lean and the collapse under seeded
// wild inputs (weights outside 0..1, huge phases and clocks): unit
// rotations, finite places and matrices, the same bits twice, a model
// space that is that of the final pose; and no
// allocation while posing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "poser_fixture.h"
#include "support/alloc/alloc_counter.h"

namespace hv::game::poser_test {
namespace {

// The value also offsets the generator's seed, 500 to 503, so the four instances draw different
// random streams.
enum class Routine { kStretched, kCrawler, kLean, kCollapse };

class KindSweep : public ::testing::TestWithParam<Routine> {};

// Summing the components lets one isfinite test cover them, since a NaN or an infinity in any of
// them leaves the sum non-finite. A failed assertion returns from this helper alone, so the caller
// has to check for a fatal failure itself.
void ExpectSound(const SurvivalPoser& p, int round) {
  for (const glm::quat& q : p.pose.rotations) {
    ASSERT_TRUE(std::isfinite(q.x + q.y + q.z + q.w)) << round;
    ASSERT_NEAR(glm::length(q), 1.0f, 1e-5f) << round;
  }
  for (const glm::vec3& v : p.modelPositions) ASSERT_TRUE(std::isfinite(v.x + v.y + v.z)) << round;
}

TEST_P(KindSweep, GivesUnitRotationsFinitePlacesAndTheSameBitsTwice) {
  const Routine routine = GetParam();
  const anim::Skeleton rig = ThreeSegmentRig();
  StoredWalk walk{KnownWalk(rig)};
  // Both posers get the same calls in the same order and read the same stored walk, so a differing
  // bit can't be put down to the inputs.
  SurvivalPoser a(rig), b(rig);
  a.SetWalkSampler(&CopyStoredWalk, &walk);
  b.SetWalkSampler(&CopyStoredWalk, &walk);
  std::mt19937 rng(500u + static_cast<unsigned>(routine));
  std::uniform_real_distribution<float> weight(-1.5f, 2.5f), far(-60.0f, 60.0f), angle(-7.0f, 7.0f),
      huge(-1e7f, 1e7f), push(-3.0f, 3.0f);
  std::vector<glm::mat4> skinA, skinB;
  for (int round = 0; round < 10000; ++round) {
    // Every fourth round draws a phase of up to 1e7 either way and every third a clock as large.
    // Both fall together on round 0 and then on every twelfth.
    const float phase = round % 4 == 0 ? huge(rng) : weight(rng), clock = round % 3 == 0 ? huge(rng) : far(rng);
    const float w1 = weight(rng), w2 = weight(rng), w3 = weight(rng), w4 = weight(rng);
    const glm::vec3 target(far(rng), far(rng), far(rng));
    const glm::vec2 look(angle(rng), angle(rng)), lean(push(rng), push(rng));
    const float twist = angle(rng), t = weight(rng);
    // The inputs are drawn above this loop because drawing inside it would hand b other numbers
    // than a.
    for (SurvivalPoser* p : {&a, &b}) {
      switch (routine) {
        case Routine::kStretched: ASSERT_TRUE(p->PoseStretched(phase, w1, w2, 0.02f * target, look)); break;
        case Routine::kCrawler: p->PoseCrawler(phase, w1, w2, w3, look, clock, w4); break;
        case Routine::kLean:
          // The lean goes over a pose made anew in the same round, so tilts don't pile up from one
          // round to the next.
          ASSERT_TRUE(p->PoseStretched(phase, w1, w2, 0.02f * target, look));
          p->ApplyLean(lean, twist);
          break;
        case Routine::kCollapse:
          ASSERT_TRUE(p->PoseWalker(phase, w1, target, look, w2, w3, w4));
          p->Collapse(t);
          break;
      }
    }
    ExpectSound(a, round);
    if (HasFatalFailure()) return;
    a.SkinMatrices(skinA);
    b.SkinMatrices(skinB);
    for (const glm::mat4& m : skinA)
      for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(m[c].x + m[c].y + m[c].z + m[c].w)) << round;
    ASSERT_TRUE(SameBytes(skinA, skinB)) << round;
    ASSERT_TRUE(SameBytes(a.modelPositions, b.modelPositions)) << round;
    // The model space the posing left is that of a full pass over its pose.
    const std::vector<glm::quat> rotations = a.modelRotations;
    // These must be copies, because the pass below overwrites the model arrays they are compared
    // with.
    const std::vector<glm::vec3> positions = a.modelPositions;
    a.UpdateModelSpace();
    ASSERT_TRUE(SameBytes(rotations, a.modelRotations)) << round;
    ASSERT_TRUE(SameBytes(positions, a.modelPositions)) << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, KindSweep,
                         ::testing::Values(Routine::kStretched, Routine::kCrawler, Routine::kLean, Routine::kCollapse));

TEST(KindPosing, AllocatesNothingAfterConstruction) {
  const anim::Skeleton rig = ThreeSegmentRig();
  StoredWalk walk{KnownWalk(rig)};
  SurvivalPoser poser(rig);
  poser.SetWalkSampler(&CopyStoredWalk, &walk);
  std::vector<glm::mat4> skin;
  // This first call sizes the vector before counting begins, so its one expected growth isn't
  // charged to the posing.
  poser.SkinMatrices(skin);
  test::StartCountingAllocations();
  for (int round = 0; round < 4; ++round) {
    const float f = static_cast<float>(round);
    poser.PoseCrawler(0.3f * f, 0.2f, 0.0f, 0.0f, glm::vec2(0.1f, 0.2f), f, 0.0f);
    poser.SkinMatrices(skin);
    poser.PoseCrawler(0.3f * f, 0.0f, 1.0f, 0.5f, glm::vec2(0.1f, 0.2f), f, 1.0f);
    poser.SkinMatrices(skin);
    poser.PoseStretched(f, 0.8f, 0.3f, glm::vec3(0, 1, 0.5f), glm::vec2(0.1f, 0.0f));
    poser.ApplyLean(glm::vec2(0.2f, -0.1f), 0.3f);
    poser.SkinMatrices(skin);
    poser.Collapse(0.4f);
    poser.SkinMatrices(skin);
  }
  EXPECT_EQ(test::StopCountingAllocations(), 0);
}

}  // namespace
}  // namespace hv::game::poser_test
