#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "animator_test_util.h"
#include "support/common/log_capture.h"

namespace hv::test::player {
namespace {

// The synthetic body's waist, chest and neck sit at heights 1, 1.3 and 1.5
// with identity axes: the torso of the push-out examples.
using TorsoTube = BindPoseBody;

TEST_F(TorsoTube, PushOutOfTheWorkedExamples) {
  glm::vec3 out;
  a.TorsoPushOut(out, glm::vec3(0.0f, 1.16f, 0.1f), 0.01f, 0.0f, 0.0f);
  EXPECT_NEAR(out.x, 0.0f, 1e-4f);
  EXPECT_NEAR(out.y, 0.0f, 1e-4f);
  EXPECT_NEAR(out.z, 0.0801f, 1e-4f);
  a.TorsoPushOut(out, glm::vec3(0.0f, 1.16f, -0.1f), 0.01f, 0.0f, 0.0f);
  EXPECT_NEAR(out.z, -0.0447f, 1e-4f);
}

TEST_F(TorsoTube, OutsideOnTheAxisAndFades) {
  glm::vec3 out;
  // Clear of the tube (q >= 1).
  EXPECT_EQ(a.TorsoPushOut(out, glm::vec3(0.0f, 1.16f, 0.5f), 0.01f, 0.0f, 0.0f), glm::vec3(0.0f));
  // On the axis at mid height: along J by the full radius.
  a.TorsoPushOut(out, glm::vec3(0.0f, 1.2f, 0.01f), 0.0f, 0.0f, 0.0f);
  EXPECT_GT(out.x, 0.14f);
  EXPECT_NEAR(out.z, 0.0f, 1e-6f);
  // 0.15 below the waist: half of the bottom fade, smoothstep(0.5) = 0.5 of
  // the push a full-weight probe would get there.
  glm::vec3 low, full;
  a.TorsoPushOut(low, glm::vec3(0.0f, 0.85f, 0.1f), 0.01f, 0.0f, 0.0f);
  a.TorsoPushOut(full, glm::vec3(0.0f, 0.87f, 0.1f), 0.01f, 0.0f, 0.0f);  // height -0.13, first row
  EXPECT_GT(low.z, 0.0f);
  EXPECT_NEAR(low.z, 0.5f * full.z, 2e-3f);  // rows -0.13 and beyond are the same
}

TEST_F(TorsoTube, KneeExcessWidensOnlyItsSide) {
  glm::vec3 plain, wide;
  // Waist height, on +J (the body's left, +X).
  a.TorsoPushOut(plain, glm::vec3(0.2f, 1.0f, 0.0f), 0.01f, 0.0f, 1.0f);
  a.TorsoPushOut(wide, glm::vec3(0.2f, 1.0f, 0.0f), 0.01f, 0.1f, 1.0f);
  EXPECT_GT(wide.x, plain.x + 0.01f);
  a.TorsoPushOut(plain, glm::vec3(-0.2f, 1.0f, 0.0f), 0.01f, 0.0f, 1.0f);
  a.TorsoPushOut(wide, glm::vec3(-0.2f, 1.0f, 0.0f), 0.01f, 0.1f, 1.0f);
  EXPECT_EQ(wide, plain);
}

TEST_F(TorsoTube, HeightsBeyondTheTableUseItsEndRows) {
  glm::vec3 a1, a2;
  a.TorsoPushOut(a1, glm::vec3(0.0f, 1.39f, 0.1f), 0.01f, 0.0f, 0.0f);
  a.TorsoPushOut(a2, glm::vec3(0.0f, 1.41f, 0.1f), 0.01f, 0.0f, 0.0f);  // fading out, same row
  EXPECT_GT(a1.z, 0.0f);
  EXPECT_GT(a1.z, a2.z);
}

TEST_F(TorsoTube, AProbeOrTorsoThatIsNotFiniteIsNotPushed) {
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  using TorsoFrame = ::hv::anim::PlayerAnimator::TorsoFrame;
  const TorsoFrame good = a.CurrentTorsoFrame();
  ASSERT_TRUE(good.valid);
  TorsoFrame nanWaist = good;
  nanWaist.waist = glm::vec3(nan);
  TorsoFrame nanAxis = good;
  nanAxis.axis.y = nan;
  struct Case {
    const char* what;
    const TorsoFrame& frame;
    glm::vec3 p;
  };
  const Case cases[] = {
      {"NaN probe", good, glm::vec3(nan)},
      {"NaN depth", good, glm::vec3(0.0f, 1.16f, nan)},
      {"infinite probe", good, glm::vec3(inf, 1.16f, 0.0f)},
      {"NaN waist", nanWaist, glm::vec3(0.0f, 1.16f, 0.1f)},
      {"NaN axis", nanAxis, glm::vec3(0.0f, 1.16f, 0.1f)},
  };
  for (const Case& c : cases) {
    glm::vec3 out(7.0f);
    EXPECT_EQ(a.TorsoPushOut(c.frame, out, c.p, 0.0f, 0.0f, 1.0f), glm::vec3(0.0f)) << c.what;
    EXPECT_EQ(out, glm::vec3(0.0f)) << c.what;
  }
}

using Fingers = BindPoseBody;

std::array<float, 20> CurledPose() {
  std::array<float, 20> p{};
  for (int f = 0; f < 5; ++f) {
    p[static_cast<std::size_t>(f * 4 + 1)] = 0.4f;
    p[static_cast<std::size_t>(f * 4 + 2)] = 0.6f;
  }
  p[0] = 0.2f;
  return p;
}

TEST_F(Fingers, WeightZeroChangesNothing) {
  const auto before = a.BoneMatrices();
  a.CurlFingers(true, CurledPose(), 0.0f);
  a.CurlFingers(false, std::array<float, 20>{}, 1.0f);
  for (std::size_t i = 0; i < before.size(); ++i)
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(a.BoneMatrices()[i][c][r], before[i][c][r], 1e-6f);
}

TEST_F(Fingers, LeftHandBendsTheOtherWay) {
  a.CurlFingers(true, CurledPose(), 1.0f);
  a.CurlFingers(false, CurledPose(), 1.0f);
  // The same bone axes (identity here), opposite angles about z.
  const auto zTurn = [&](const char* bone) { return std::atan2(Matrix(a, bone)[0][1], Matrix(a, bone)[0][0]); };
  EXPECT_NEAR(zTurn("SKL_123_RF21"), 0.4f, 1e-5f);
  EXPECT_NEAR(zTurn("SKL_103_LF21"), -0.4f, 1e-5f);
  EXPECT_NEAR(zTurn("SKL_124_RF22"), 1.0f, 1e-5f);  // 0.4 + 0.6 down the chain
  EXPECT_NEAR(zTurn("SKL_104_LF22"), -1.0f, 1e-5f);
  // The hands themselves do not move.
  EXPECT_EQ(Position(a, "SKL_013_LHAND"), glm::vec3(0.7f, 1.45f, 0.0f));
}

TEST_F(Fingers, TraceWritesTheBonesThatExist) {
  LogCapture log;
  a.TraceHandBones(glm::translate(glm::mat4(1.0f), glm::vec3(10.0f, 0.0f, 0.0f)));
  const auto lines = log.LinesStartingWith("handy bones: ");
  ASSERT_EQ(lines.size(), 3u) << log.Text();
  EXPECT_EQ(lines[0], "handy bones: SKL_013_LHAND at world (10.700 1.450 0.000)");
  EXPECT_EQ(lines[1], "handy bones: SKL_023_RHAND at world (9.300 1.450 0.000)");
  EXPECT_EQ(lines[2], "handy bones: SKL_101_LF10 at world (10.760 1.450 -0.040)");
}

}  // namespace
}  // namespace hv::test::player
