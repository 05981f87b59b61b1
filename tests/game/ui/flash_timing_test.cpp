// The flash timing on its fixed 1/30 s steps: the envelopes' phases, the
// flashes' start values, how long an image stays visible, the blip and the
// closing noise flash, the flicker, and updates of any length.
#include "game/ui/flash_timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace hv::game {
namespace {

constexpr float kStep = 1.0f / 30.0f;

void ExpectDurations(const FadeEnvelope& e, float attack, float hold, float release) {
  EXPECT_FLOAT_EQ(e.attack.duration, attack);
  EXPECT_FLOAT_EQ(e.hold.duration, hold);
  EXPECT_FLOAT_EQ(e.release.duration, release);
}

TEST(FadeEnvelope, RisesHoldsAndFalls) {
  FadeEnvelope e;
  e.Set(0.1f, 0.1f, 0.2f);
  bool holdEnded = true;
  e.Step(0.05f, holdEnded);
  EXPECT_FALSE(holdEnded);
  EXPECT_FLOAT_EQ(e.value, 0.5f);
  e.Step(0.1f, holdEnded);  // the attack ends, its excess is not carried
  EXPECT_FLOAT_EQ(e.value, 1.0f);
  EXPECT_FLOAT_EQ(e.attack.duration, 0.0f);
  e.Step(0.1f, holdEnded);  // not past the hold yet
  EXPECT_FALSE(holdEnded);
  e.Step(0.01f, holdEnded);
  EXPECT_TRUE(holdEnded);
  EXPECT_FLOAT_EQ(e.value, 1.0f);
  e.Step(0.1f, holdEnded);
  EXPECT_FALSE(holdEnded);
  EXPECT_FLOAT_EQ(e.value, 0.5f);
  e.Step(0.5f, holdEnded);
  EXPECT_FLOAT_EQ(e.value, 0.0f);
  EXPECT_FALSE(e.Running());
  e.Set(0.0f, 0.0f, 0.0f);  // every phase skipped
  e.Step(0.1f, holdEnded);
  EXPECT_FLOAT_EQ(e.value, 0.0f);
  EXPECT_FALSE(holdEnded);
}

TEST(SubliminalFlash, StartValues) {
  SubliminalFlash flash;
  flash.Init();
  ExpectDurations(flash.noise(), 0.03f, 0.001f, 0.03f);
  // Kind 11 is ignored.
  flash.Start(11, true, false, {0.5f, 0.5f}, 3.0f);
  EXPECT_FALSE(flash.blipPending());
  EXPECT_FALSE(flash.image().Running());
  flash.Start(3, true, false, {0.25f, 0.75f}, 2.0f);
  ExpectDurations(flash.noise(), 0.03f, 0.001f, 0.03f);
  ExpectDurations(flash.image(), 0.03f, 2.0f, 0.03f);
  EXPECT_EQ(flash.kind(), 3);
  EXPECT_EQ(flash.position(), (std::array<float, 2>{0.25f, 0.75f}));
  EXPECT_TRUE(flash.blipPending());
  // No image: the image envelope is cleared, kind and position stay.
  flash.Start(5, false, true, {0.9f, 0.9f}, 2.0f);
  EXPECT_FALSE(flash.image().Running());
  EXPECT_EQ(flash.kind(), 3);
  EXPECT_EQ(flash.position(), (std::array<float, 2>{0.25f, 0.75f}));
  flash.ShowFixedImage(4.0f);
  ExpectDurations(flash.image(), 0.001f, 4.0f, 0.03f);
  EXPECT_EQ(flash.kind(), 10);
}

// An image held 3 s is visible for about 3.06 s and ends with a closing
// noise flash; the blip starts when the opening noise's hold ends.
TEST(SubliminalFlash, AnImageHeldThreeSecondsAndItsFlashes) {
  SubliminalFlash flash;
  flash.Start(2, true, false, {0.0f, 0.0f}, 3.0f);
  int visibleSteps = 0;
  int closingNoiseAt = -1, blipAt = -1;
  for (int step = 1; step <= 200; ++step) {  // one update of a step each
    flash.Update(kStep);
    if (flash.image().value > 0.0f) ++visibleSteps;
    if (blipAt < 0 && flash.blip().Running()) {
      blipAt = step;
      ExpectDurations(flash.blip(), 0.0f, 0.0f, 0.01f);  // its attack already ran in that step
    }
    if (closingNoiseAt < 0 && step > 10 && flash.noise().Running()) {
      closingNoiseAt = step;
      EXPECT_FLOAT_EQ(flash.noise().hold.duration, 0.0f);
      EXPECT_FLOAT_EQ(flash.noise().value, 0.0f);
    }
  }
  EXPECT_NEAR(visibleSteps * kStep, 3.06f, 0.04f);
  // Start gathers one step ahead, so the first update runs two: the noise's
  // attack, then its hold passes and the blip starts.
  EXPECT_EQ(blipAt, 1);
  EXPECT_GT(closingNoiseAt, 90);
  EXPECT_LT(closingNoiseAt, 95);
  EXPECT_FALSE(flash.noise().Running());
  EXPECT_FALSE(flash.image().Running());
}

TEST(SubliminalFlash, UpdateRunsFixedSteps) {
  SubliminalFlash flash;
  flash.Init();
  EXPECT_FLOAT_EQ(flash.Update(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(flash.Update(-1.0f), 0.0f);
  EXPECT_FLOAT_EQ(flash.flickerPhase(), 0.0f);  // no step ran
  // Init gathered one step already: a small frame completes it.
  flash.Update(0.001f);
  EXPECT_NEAR(flash.flickerPhase(), 0.7f, 1e-6f);
  // A large frame runs several steps in one call.
  flash.Update(4.0f * kStep);
  EXPECT_NEAR(flash.flickerPhase(), 0.5f, 1e-5f);  // 0.7 x 5 = 3.5
  // Half a step: nothing yet.
  flash.Update(0.5f * kStep);
  EXPECT_NEAR(flash.flickerPhase(), 0.5f, 1e-5f);
}

TEST(SubliminalFlash, TheFlickerGrowsAndWraps) {
  SubliminalFlash flash;
  const std::vector<float> expected = {0.0f, 0.4f, 0.1f, 0.0f, 0.5f, 0.2f, 0.0f, 0.6f, 0.3f, 0.0f};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Each update of one step: the result is the phase on a step where it wrapped.
    EXPECT_NEAR(flash.Update(kStep), expected[i], 1e-5f) << "step " << i + 1;
  }
}

// A machine resumed after many hours: the update returns, having run no more
// steps than the envelopes could use, and the flash then runs as usual.
TEST(SubliminalFlash, AHugeUpdateEnds) {
  SubliminalFlash flash;
  flash.Start(1, true, false, {0.0f, 0.0f}, 3.0f);
  flash.Update(1e6f);
  EXPECT_FALSE(flash.noise().Running());
  EXPECT_FALSE(flash.blip().Running());
  EXPECT_FALSE(flash.image().Running());
  EXPECT_FLOAT_EQ(flash.image().value, 0.0f);
  flash.Update(1e30f);
  flash.Start(1, false, false, {0.0f, 0.0f}, 1.0f);
  flash.Update(kStep);
  EXPECT_FLOAT_EQ(flash.image().value, 1.0f);  // the excess was dropped, not kept
}

}  // namespace
}  // namespace hv::game
