/*
 * Steps the blur sway by hand with chosen time steps, camera places and directions, and a random
 * source whose draws the test counts or fixes. The last two tests run it inside a whole session,
 * where the draws come from the session's seed and the result is read from the fade's blurAmount.
 */
#include "game/session/blur_sway.h"

#include <gtest/gtest.h>

#include "session_fixture.h"

namespace hv::test {
namespace {

using game::BlurSway;

TEST(BlurSwayTest, StillCameraDrawsNothingAndOnlyDrifts) {
  BlurSway sway;
  int draws = 0;
  const auto random = [&](int, int) {
    ++draws;
    return 1;
  };
  const glm::vec3 dir(0, 0, -1);
  // The first sample (the second tick) stores the pose.
  sway.Step(1.0f / 60.0f, {}, dir, random);
  sway.Step(1.0f / 60.0f, {}, dir, random);
  // Draws from the two warm-up steps do not count. The 600 steps after them, ten seconds, repeat
  // the stored pose.
  draws = 0;
  for (int i = 0; i < 600; ++i) {
    const float amount = sway.Step(1.0f / 60.0f, {}, dir, random);
    EXPECT_GE(amount, 0.0f);
    EXPECT_LE(amount, 0.9f);
  }
  EXPECT_EQ(draws, 0);
  EXPECT_FALSE(sway.pulse);
}

TEST(BlurSwayTest, AMoveDrawsFromOneToTenThousandAndALowDrawPulses) {
  BlurSway sway;
  std::vector<std::pair<int, int>> asked;
  const auto random = [&](int upper, int lower) {
    asked.emplace_back(upper, lower);
    return 299;
  };
  // One step of 1/30 s lasts as long as two 60 Hz ticks, so this single call already takes a
  // sample and draws.
  sway.Step(1.0f / 30.0f, {1, 0, 0}, {0, 0, -1}, random);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(10001, 1));
  EXPECT_TRUE(sway.pulse);
  float amount = 0.0f;
  for (int i = 0; i < 60; ++i) amount = sway.Step(1.0f / 60.0f, {1, 0, 0}, {0, 0, -1}, random);
  EXPECT_NEAR(amount, 0.9f, 1e-5f);  // a second at 0.9 per second reaches the target
  EXPECT_EQ(asked.size(), 1u);    // no draws while the pulse runs
  // The pose no longer changes, so nothing draws another 299 that would start a new pulse once
  // this one ends.
  for (int i = 0; i < 200; ++i) amount = sway.Step(1.0f / 60.0f, {1, 0, 0}, {0, 0, -1}, random);
  EXPECT_FALSE(sway.pulse);
}

TEST(BlurSwayTest, AmountStaysWithinBoundsWhateverTheCameraDoes) {
  BlurSway sway;
  std::uint32_t s = 1;
  const auto random = [&](int upper, int lower) {
    s = s * 1664525u + 1013904223u;
    // The remainder leaves upper out: for 10001 and 1 it is 0 to 9999, which gives 1 to 10000.
    return lower + static_cast<int>(s % static_cast<std::uint32_t>(upper - lower));
  };
  for (int i = 0; i < 5000; ++i) {
    const glm::vec3 p(static_cast<float>(i % 7), 0, static_cast<float>(i % 3));
    const glm::vec3 d = glm::normalize(glm::vec3(std::sin(i * 0.7f), 0.1f, std::cos(i * 0.3f)));
    const float amount = sway.Step(i % 5 == 0 ? 0.1f : 1.0f / 144.0f, p, d, random);
    ASSERT_GE(amount, 0.0f) << i;
    ASSERT_LE(amount, 0.9f) << i;
  }
}

TEST_F(SessionTest, BlurSwayOffKeepsTheAmountAndDrawsNoRandomNumber) {
  Mount();
  auto session = Started();
  session->fade.blurAmount = 0.33f;
  const std::uint32_t seed = session->seed;
  for (int i = 0; i < 10; ++i) {
    // The view turns before each update, so a sway that still ran would draw and change the seed.
    session->player->viewYaw += 0.3f;
    session->Update(1.0f / 60.0f, {});
  }
  EXPECT_FLOAT_EQ(session->fade.blurAmount, 0.33f);
  EXPECT_EQ(session->seed, seed);
}

TEST_F(SessionTest, SameSeedAndCameraPathSwayAlike) {
  Mount();
  game::GameConfig config;
  config.seed = 4242;
  std::vector<float> runs[2];
  for (auto& amounts : runs) {
    auto session = Started(config);
    session->fade.fullScreenBlur = true;
    for (int i = 0; i < 600; ++i) {
      session->player->viewYaw += 0.2f;  // turns on every sample
      session->Update(1.0f / 60.0f, {});
      amounts.push_back(session->fade.blurAmount);
    }
    EXPECT_NE(session->seed, 4242u);  // the sway drew from the session's numbers
  }
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
}  // namespace hv::test
