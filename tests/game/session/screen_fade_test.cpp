/*
 * Tests two timed screen effects, the fade and the pages of the Zeda credits. A ScreenFade is a
 * state that calls such as FadeIn start and Update moves on by the seconds passed: mode is 1 while
 * fading in, 2 while fading out, 3 once faded out and 0 with no fade. The colour in current moves
 * with each step, whereas shown lags behind it for a short hold after a start. The credits are
 * asked by time: a page number, an alpha and a scale come back for a given second.
 */
#include <gtest/gtest.h>

#include <limits>

#include "game/session/screen_fade.h"
#include "support/common/log_capture.h"

namespace hv::test {
namespace {

using game::ScreenFade;

constexpr float k60 = 1.0f / 60.0f;

TEST(ScreenFadeTest, TheGameStartsFadedOutToBlack) {
  const ScreenFade fade = ScreenFade::FadedOutBlack();
  EXPECT_EQ(fade.mode, 3);
  EXPECT_EQ(fade.current, (ScreenFade::Colour{0, 0, 0, 1}));
  EXPECT_EQ(fade.shown, (ScreenFade::Colour{0, 0, 0, 1}));
  EXPECT_EQ(fade.frameOption, -1);
  EXPECT_EQ(fade.customLow, 192);
  EXPECT_EQ(fade.customHigh, 250);
}

// A fade-in runs for at least 0.01 s and at most 10 s, so 0 and -3 are raised and 20 is cut. The
// alpha falls evenly: half the length leaves 0.5 and the second half ends the fade at 0.
TEST(ScreenFadeTest, FadeInLengthsAreClamped) {
  struct Case {
    float asked, runs;
  };
  for (const Case c : {Case{0.0f, 0.01f}, Case{-3.0f, 0.01f}, Case{0.5f, 0.5f}, Case{20.0f, 10.0f}}) {
    ScreenFade fade = ScreenFade::FadedOutBlack();
    fade.FadeIn(c.asked);
    EXPECT_EQ(fade.remaining, c.runs) << c.asked;
    EXPECT_EQ(fade.mode, 1);
    fade.Update(c.runs * 0.5f);
    EXPECT_EQ(fade.mode, 1) << c.asked;
    EXPECT_NEAR(fade.current[3], 0.5f, 1e-5f);
    fade.Update(c.runs * 0.5f);
    EXPECT_EQ(fade.mode, 0) << c.asked;
    EXPECT_EQ(fade.current[3], 0.0f);
  }
}

TEST(ScreenFadeTest, ANanLengthTakesTheDefaultTimeAndEnds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    bool out;
    float defaultTime, runs;
  };
  // A NaN length falls back on defaultTime, and on 1 s when that is NaN as well, as in the last
  // case.
  for (const Case c : {Case{true, 1.0f, 1.0f}, Case{false, 1.0f, 1.0f}, Case{true, 0.5f, 0.5f},
                       Case{false, nan, 1.0f}}) {
    ScreenFade fade = c.out ? ScreenFade{} : ScreenFade::FadedOutBlack();
    fade.defaultTime = c.defaultTime;
    if (c.out) {
      fade.FadeOut(nan);
    } else {
      fade.FadeIn(nan);
    }
    EXPECT_EQ(fade.remaining, c.runs) << c.out << " " << c.defaultTime;
    // 400 ticks of 1/30 s are over 13 s, more than the 10 s limit, so a fade that did not end
    // would fail the mode check below instead of looping for ever.
    for (int tick = 0; tick < 400 && (fade.mode == 1 || fade.mode == 2); ++tick) fade.Update(1.0f / 30.0f);
    EXPECT_EQ(fade.mode, c.out ? 3 : 0) << c.out << " " << c.defaultTime;
  }
}

// The hold lasts 1/30 s. At 60 Hz the second update leaves 1/60 s of it and the third uses it up;
// at 30 Hz the second update does so alone.
TEST(ScreenFadeTest, ShownHoldsThroughTwoUpdatesAt60Hz) {
  ScreenFade fade = ScreenFade::FadedOutBlack();
  fade.FadeIn(0.1f);
  fade.Update(k60);  // the starting tick does not count
  EXPECT_EQ(fade.shown[3], 1.0f);
  fade.Update(k60);
  EXPECT_EQ(fade.shown[3], 1.0f);
  fade.Update(k60);
  EXPECT_EQ(fade.shown, fade.current);
  EXPECT_LT(fade.shown[3], 1.0f);

  // At 30 Hz it follows from the second update.
  ScreenFade slow = ScreenFade::FadedOutBlack();
  slow.FadeIn(0.5f);
  slow.Update(1.0f / 30.0f);
  EXPECT_EQ(slow.shown[3], 1.0f);
  slow.Update(1.0f / 30.0f);
  EXPECT_EQ(slow.shown, slow.current);
}

TEST(ScreenFadeTest, FadeOutGoesToTheColourAndFadeInKeepsIt) {
  ScreenFade fade;
  LogCapture log;
  // Components go in as 0 to 255 and are kept as 0 to 1, so 51 becomes 51 / 255 = 0.2.
  fade.SetColor(255, 0, 51, 255);
  fade.StrongFadeOut(0.0f);  // at once
  EXPECT_EQ(fade.mode, 3);
  EXPECT_TRUE(fade.strong);
  EXPECT_EQ(fade.current, (ScreenFade::Colour{1.0f, 0.0f, 0.2f, 1.0f}));
  fade.FadeIn(0.1f);
  EXPECT_FALSE(fade.strong);
  // Ten updates cover 0.167 s, past the 0.1 s length. A fade-in moves only the alpha, so the red
  // and blue parts stay.
  for (int i = 0; i < 10; ++i) fade.Update(k60);
  EXPECT_EQ(fade.current, (ScreenFade::Colour{1.0f, 0.0f, 0.2f, 0.0f}));

  // With "FadeIgnore" the colour stays and a fade-out runs to transparent black.
  fade.ignore = true;
  fade.SetColor(0, 255, 0, 255);
  EXPECT_EQ(fade.colour, (ScreenFade::Colour{1.0f, 0.0f, 0.2f, 1.0f}));
  fade.FadeOut(0.05f);
  EXPECT_EQ(fade.mode, 2);
  for (int i = 0; i < 5; ++i) fade.Update(k60);
  EXPECT_EQ(fade.mode, 3);
  EXPECT_EQ(fade.current, (ScreenFade::Colour{0, 0, 0, 0}));
}

// A fade-out of zero or negative length is finished inside the call, where a fade-in would be
// raised to 0.01 s. A positive 0.001 is still raised.
TEST(ScreenFadeTest, FadeOutLengthsAreClampedAndNoTimeIsAtOnce) {
  struct Case {
    float asked, runs;
    int mode;
    const char* line;
  };
  for (const Case c : {Case{30.0f, 10.0f, 2, "fade: out 10.00 s"}, Case{0.001f, 0.01f, 2, "fade: out 0.01 s"},
                       Case{0.0f, 0.0f, 3, "fade: out 0.00 s"}, Case{-2.0f, 0.0f, 3, "fade: out 0.00 s"}}) {
    ScreenFade fade;
    fade.SetColor(0, 0, 0, 255);
    LogCapture log;
    fade.FadeOut(c.asked);
    EXPECT_EQ(fade.remaining, c.runs) << c.asked;
    EXPECT_EQ(fade.mode, c.mode) << c.asked;
    EXPECT_TRUE(log.Contains(c.line)) << c.asked;
    if (c.mode == 3) {
      // Done at once: nothing is held back for the next frame.
      EXPECT_EQ(fade.current, (ScreenFade::Colour{0, 0, 0, 1}));
      EXPECT_EQ(fade.shown, fade.current);
      EXPECT_EQ(fade.holdTime, 0.0f);
      EXPECT_FALSE(fade.holdFresh);
    }
  }
}

TEST(ScreenFadeTest, AFadeOutFromNoFadeTakesTheColoursHueAtAlphaZero) {
  ScreenFade fade;  // no fade showing: current (0, 0, 0, 0)
  // A grey at alpha 0 cannot be seen, so the start can swap it for the target's red; kept, it
  // would tint the fade on its way.
  fade.current = {0.5f, 0.5f, 0.5f, 0.0f};
  fade.SetColor(255, 0, 0, 255);
  fade.FadeOut(1.0f);
  EXPECT_EQ(fade.current, (ScreenFade::Colour{1, 0, 0, 0}));
  // Over a fade that shows, the current colour stays and moves from there.
  ScreenFade over;
  over.current = {0.0f, 0.0f, 1.0f, 0.5f};
  over.SetColor(255, 0, 0, 255);
  over.FadeOut(1.0f);
  EXPECT_EQ(over.current, (ScreenFade::Colour{0, 0, 1, 0.5f}));
}

TEST(ScreenFadeTest, TwoFadesWithinAThirtiethKeepTheFirstHeldColour) {
  ScreenFade fade = ScreenFade::FadedOutBlack();
  fade.FadeIn(0.1f);
  fade.Update(k60);
  fade.Update(k60);
  EXPECT_LT(fade.current[3], 1.0f);
  // Only 1/60 s of the hold has been counted so far, so shown stays opaque black instead of taking
  // the partly faded colour of this moment.
  fade.FadeOut(0.5f);  // the hold of the first start still runs
  EXPECT_EQ(fade.shown, (ScreenFade::Colour{0, 0, 0, 1}));
}

TEST(ScreenFadeTest, CustomRangeKeepsItsLimitsInOrder) {
  struct Case {
    int startLow, startHigh, low, high, wantLow, wantHigh;
  };
  // The low limit is tested first, against the current high, then the high against the low just
  // settled; a refused value leaves the old one. 252 is not below 250, so 192 stays, while 253 is
  // above 192 and is taken. Of 50 and 40, 50 is below 100 and is taken, then 40 is not above 50
  // and 100 stays. There are outer bounds too: a low of 10 is refused where 11 is taken, and so is
  // a high of 300.
  for (const Case c : {Case{192, 250, 252, 253, 192, 253}, Case{192, 100, 50, 40, 50, 100},
                       Case{192, 100, 20, 300, 20, 100}, Case{192, 250, 10, 11, 192, 250},
                       Case{192, 250, 11, 254, 11, 254}, Case{192, 250, 255, 200, 192, 200}}) {
    ScreenFade fade;
    fade.customLow = c.startLow;
    fade.customHigh = c.startHigh;
    fade.SetCustomRange(c.low, c.high);
    EXPECT_EQ(fade.customLow, c.wantLow) << c.low << " " << c.high;
    EXPECT_EQ(fade.customHigh, c.wantHigh) << c.low << " " << c.high;
  }
}

TEST(ScreenFadeTest, PictureFramesShowForTheirTime) {
  struct Case {
    bool shortShow;
    float before, after;
  };
  for (const Case c : {Case{false, 3.05f, 3.07f}, Case{true, 0.06f, 0.062f}}) {
    ScreenFade fade;
    fade.SetFrameOption(3, false, c.shortShow);
    fade.Update(c.before);
    EXPECT_EQ(fade.frameOption, 3) << c.shortShow;
    fade.Update(c.after - c.before);
    EXPECT_EQ(fade.frameOption, -1) << c.shortShow;
  }
  // A picture shown again restarts.
  ScreenFade fade;
  fade.SetFrameOption(1, true, false);
  fade.Update(3.0f);
  fade.SetFrameOption(2, false, false);
  // 4 s have passed in all, more than one picture's time, but only 1 s since picture 2 was set.
  fade.Update(1.0f);
  EXPECT_EQ(fade.frameOption, 2);
}

TEST(ScreenFadeTest, CaptionTimeRunsWhileACaptionShows) {
  ScreenFade fade;
  fade.Update(1.0f);
  EXPECT_EQ(fade.captionTime, 0.0f);
  fade.captionId = 7;
  fade.Update(0.5f);
  EXPECT_EQ(fade.captionTime, 0.5f);
}

TEST(ZedaCreditsTest, PagesAtTheirTimes) {
  struct Case {
    float seconds;
    int page;
    float alpha;
  };
  // n counts 60 frames a second from the start of a page, so 2 s is n = 120. At n = 180 the title
  // has faded for 31 of 90 frames, which puts the start at 149 and the end at 239, the number that
  // also divides the growth of the scale checked below. A page of -1 means that none shows.
  const Case cases[] = {
      {0.0f, 0, 0.0f},
      {2.0f, 0, 1.0f},                    // n = 120, the title holds
      {3.0f, 0, 1.0f - 31.0f / 90.0f},    // n = 180, fading out
      {4.0f, -1, 0.0f},                   // the gap after the title
      {4.6f, 1, 7.0f / 59.0f},            // n = 7 of the second page
      {30.0f, -1, 0.0f},                  // after the last page
  };
  for (const Case& c : cases) {
    const game::ZedaCreditsFrame f = game::ZedaCreditsPageAt(c.seconds);
    EXPECT_EQ(f.page, c.page) << c.seconds;
    EXPECT_NEAR(f.alpha, c.alpha, 1e-4f) << c.seconds;
  }
  EXPECT_NEAR(game::ZedaCreditsPageAt(2.0f).scale, 1.0f + 0.2f * 120.0f / 239.0f, 1e-4f);
  EXPECT_EQ(game::ZedaCreditsPageAt(4.0f).scale, 1.0f);
  EXPECT_NEAR(game::ZedaCreditsSeconds(), 28.42f, 0.005f);
}

TEST(ZedaCreditsTest, TheTable) {
  const auto pages = game::ZedaCreditsPages();
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_TRUE(pages[0].title);
  EXPECT_EQ(pages[0].scale, 1.4f);
  EXPECT_EQ(pages[0].lines.front(), "Halvane PC Zeda");
  EXPECT_EQ(pages[4].lines, (std::vector<std::string>{"pc_credits_marrowick", "", "pc_credits_fan"}));
  for (std::size_t i = 1; i < pages.size(); ++i) {
    EXPECT_FALSE(pages[i].title);
    EXPECT_EQ(pages[i].scale, 1.0f);
  }
  EXPECT_EQ(pages[3].lines.back(), "pc_credits_licenses");
}

}  // namespace
}  // namespace hv::test
