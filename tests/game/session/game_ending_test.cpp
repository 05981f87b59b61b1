// The ending's skip hold, the port credits page and the street offer.
#include <gtest/gtest.h>

#include <functional>

#include "game/session/game.h"
#include "support/common/log_capture.h"
#include "vfs/vfs.h"
#include "support/game/running_demos.h"

namespace hv::game {
namespace {

constexpr float kTick = 0.1f;

// Each test begins with the ending demo playing at step 28, where a press starts the skip hold.
// The demo manager stands still unless a test updates it, so the logs name frame 0.0.
class EndingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::IndexBareDemo(*game.demos, "gc_p06_010_final", 6000);
    game.demos->Play("gc_p06_010_final");
    game.steps->currentStep = 28;
  }
  // Holds the button for `ticks` frames, the first being the press.
  void Hold(int ticks) {
    // Only the first tick passes the press edge; later ones pass just the held state, as a button
    // kept down does.
    for (int i = 0; i < ticks; ++i) game.UpdateEndingSkipHold(i == 0, true, kTick, false);
  }

  Vfs vfs;
  Game game{vfs, nullptr};
};

// The skip needs 1.5 s, so 14 ticks of 0.1 s stop just short of it. The fill is already at its top
// by then, and after the release it drains over 0.3 s: 1, then 0.667, then 0.333.
TEST_F(EndingTest, AShortHoldIsReleasedAndDrains) {
  test::LogCapture log;
  Hold(14);
  EXPECT_TRUE(log.Contains("ending: skip hold started at demo frame 0.0"));
  EXPECT_EQ(game.skipHoldFill, 1.0f);
  game.UpdateEndingSkipHold(false, false, kTick, false);
  EXPECT_TRUE(log.Contains("ending: skip hold released after 1.40 s"));
  EXPECT_FALSE(log.Contains("skipped by the player"));
  EXPECT_TRUE(game.demos->IsPlaying("gc_p06_010_final"));
  EXPECT_NEAR(game.skipHoldFill, 1.0f - kTick / 0.3f, 1e-5f);
  EXPECT_EQ(game.skipHoldTime, 0.0f);
  game.UpdateEndingSkipHold(false, false, kTick, false);
  EXPECT_NEAR(game.skipHoldFill, 1.0f - 2 * kTick / 0.3f, 1e-5f);
}

TEST_F(EndingTest, AFullHoldSkipsWithAFade) {
  test::LogCapture log;
  // Quarter seconds add up exactly: five are not enough, the sixth skips.
  for (int i = 0; i < 5; ++i) game.UpdateEndingSkipHold(i == 0, true, 0.25f, false);
  EXPECT_TRUE(game.demos->IsPlaying("gc_p06_010_final"));
  game.UpdateEndingSkipHold(false, true, 0.25f, false);
  EXPECT_TRUE(log.Contains("ending: skipped by the player after a 1.50 s hold"));
  // Without a stream there is no fade to leave: the fade is kept.
  EXPECT_TRUE(log.Contains("demo: gc_p06_010_final skipped to its end at frame 0.0 of 6000 (fade kept)"));
  // The skip sends the demo to its end and the manager's update then retires it, so the check
  // comes after this call.
  game.demos->Update(kTick);
  EXPECT_FALSE(game.demos->IsPlaying("gc_p06_010_final"));
  EXPECT_EQ(game.skipHoldFill, 0.0f);
  EXPECT_FALSE(game.skipHoldActive);
}

// The press edge falls in step 27, where no hold begins. At step 28 the button is merely held, and
// 30 ticks of that (3 s, twice the skip time) never start the clock.
TEST_F(EndingTest, AButtonAlreadyDownStartsNothing) {
  game.steps->currentStep = 27;
  game.UpdateEndingSkipHold(true, true, kTick, false);
  game.steps->currentStep = 28;
  for (int i = 0; i < 30; ++i) game.UpdateEndingSkipHold(false, true, kTick, false);
  EXPECT_EQ(game.skipHoldTime, 0.0f);
  EXPECT_TRUE(game.demos->IsPlaying("gc_p06_010_final"));
}

// The two resets differ: an opened menu ends the hold but lets the fill drain, while a demo that
// no longer plays clears the fill at once, even with a press on that same tick.
TEST_F(EndingTest, BlockedOrNotPlayingResetsTheHold) {
  Hold(5);
  game.UpdateEndingSkipHold(false, true, kTick, true);  // a menu opened
  EXPECT_FALSE(game.skipHoldActive);
  EXPECT_EQ(game.skipHoldTime, 0.0f);
  EXPECT_GT(game.skipHoldFill, 0.0f);
  game.demos->Skip("gc_p06_010_final");
  game.demos->Update(kTick);
  game.UpdateEndingSkipHold(true, true, kTick, false);
  EXPECT_EQ(game.skipHoldFill, 0.0f);
  EXPECT_FALSE(game.skipHoldActive);
}

TEST_F(EndingTest, TheCreditsPageRunsOnceAndCanBeSkipped) {
  EXPECT_TRUE(game.UpdateZedaCredits(kTick));  // not running
  test::LogCapture log;
  game.StartZedaCredits();
  EXPECT_TRUE(log.Contains("credits: port credits page started (28.4 s)"));
  // The skip is only noted here; the next update acts on it, hence the 0.25 s in the log.
  game.SkipZedaCredits();
  EXPECT_TRUE(game.UpdateZedaCredits(0.25f));
  EXPECT_TRUE(log.Contains("credits: port credits page skipped at 0.25 s"));
  EXPECT_EQ(game.zedaCreditsTime, -1.0f);
  // A skip noted while nothing runs would otherwise end the next page on its first update.
  game.SkipZedaCredits();  // not running: nothing
  EXPECT_FALSE(game.zedaCreditsSkipped);

  game.StartZedaCredits();
  // Counts the finishing update too: 28 updates reach 28 s, still under 28.4, and the 29th ends
  // the page.
  int ticks = 1;
  while (!game.UpdateZedaCredits(1.0f)) ++ticks;
  EXPECT_EQ(ticks, 29);
  EXPECT_TRUE(log.Contains("credits: port credits page finished at 29.00 s"));
}

// The state is 0 for no offer, 1 for one awaiting its answer, 2 for walk and 3 for restart. Option
// 0 leaves the choice to the player, 1 and 2 answer it straight away, and -1 makes no offer.
TEST_F(EndingTest, TheOfferFollowsTheStartOption) {
  struct Case {
    int option;
    bool offered;
    int state;
    int pcPageRequest;  // only an offer left to the player asks for the PC pages
    const char* line;
  };
  for (const Case& c : {Case{0, true, 1, 1, "street: credits finished, walk offered"},
                        Case{1, true, 2, 0, "street: offer answered by --street-offer (walk)"},
                        Case{2, true, 3, 0, "street: offer answered by --street-offer (restart)"},
                        Case{-1, false, 0, 0, nullptr}}) {
    SCOPED_TRACE(c.option);
    game.streetOffer = 0;
    game.pcPageRequest = 0;
    game.config.streetOffer = c.option;
    test::LogCapture log;
    EXPECT_EQ(game.OfferStreetWalk(), c.offered);
    EXPECT_EQ(game.streetOffer, c.state);
    EXPECT_EQ(game.pcPageRequest, c.pcPageRequest);
    if (c.line != nullptr) {
      EXPECT_TRUE(log.Contains(c.line));
    }
  }
  game.streetMode = true;
  game.config.streetOffer = 0;
  EXPECT_FALSE(game.OfferStreetWalk());
}

// The pending offer is answered on the PC pages, which it asks the game UI
// to open: the request holds while the offer waits and goes with every way
// the offer ends, so that the menu it opened does not open again.
TEST_F(EndingTest, APendingOfferAsksForThePcPagesUntilItEnds) {
  struct Case {
    const char* name;
    std::function<void(Game&)> end;
    int state;
  };
  const Case cases[] = {
      {"walk answered", [](Game& g) { g.AnswerStreetOffer(true); }, 2},
      {"restart answered", [](Game& g) { g.AnswerStreetOffer(false); }, 3},
      {"back to the menu after a run", [](Game& g) { g.ReturnToMenuFromOffer(); }, 3},
      {"street mode ended", [](Game& g) { g.EndStreetMode(); }, 0},
      {"session reset", [](Game& g) { g.ResetSession(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game.streetOffer = 0;
    game.pcPageRequest = 0;
    game.config.streetOffer = 0;
    ASSERT_TRUE(game.OfferStreetWalk());
    EXPECT_EQ(game.pcPageRequest, 1);
    game.UpdateStreetOffer();  // unanswered: still asked
    EXPECT_EQ(game.pcPageRequest, 1);
    // Each way out has to withdraw the page request itself, since no update runs between it and
    // the checks.
    c.end(game);
    EXPECT_EQ(game.streetOffer, c.state);
    EXPECT_EQ(game.pcPageRequest, 0);
  }
}

// The option has answered already, so the first update acts on state 3: it requests step 29,
// closes the offer and sets the tier snapshot back to -1.
TEST_F(EndingTest, ARestartAnswerGoesToTheRestartOnTheFirstTick) {
  game.config.streetOffer = 2;
  game.endingTierSnapshot = 3;
  ASSERT_TRUE(game.OfferStreetWalk());
  game.UpdateStreetOffer();
  EXPECT_EQ(game.steps->requestedStep, 29);
  EXPECT_EQ(game.streetOffer, 0);
  EXPECT_EQ(game.endingTierSnapshot, -1);
}

// The walk answer is accepted and closes the menu first. Whether there is a stage to walk is found
// out only by the next update, which falls back to step 29, the same step a restart requests.
TEST_F(EndingTest, AWalkThatCannotStartRestarts) {
  game.config.streetOffer = 0;
  ASSERT_TRUE(game.OfferStreetWalk());
  game.UpdateStreetOffer();  // unanswered: the step waits
  EXPECT_EQ(game.steps->requestedStep, 0);
  test::LogCapture log;
  game.AnswerStreetOffer(true);
  EXPECT_TRUE(game.closeMenuRequest);
  EXPECT_TRUE(log.Contains("street: offer answered: walk the street"));
  game.UpdateStreetOffer();  // no ending stage here
  EXPECT_TRUE(log.Contains("street: no ending stage to walk"));
  EXPECT_EQ(game.steps->requestedStep, 29);
}

TEST_F(EndingTest, ReturnToMenuOnlyWithAnOpenOffer) {
  game.ReturnToMenuFromOffer();
  EXPECT_FALSE(game.returnToMenu);
  EXPECT_FALSE(game.closeMenuRequest);
  game.AnswerStreetOffer(true);  // no offer: ignored
  EXPECT_EQ(game.streetOffer, 0);
  // Opened by hand; returning to the menu then leaves state 3, just as a restart answer does.
  game.streetOffer = 1;
  test::LogCapture log;
  game.ReturnToMenuFromOffer();
  EXPECT_TRUE(game.returnToMenu);
  EXPECT_EQ(game.streetOffer, 3);
  EXPECT_TRUE(log.Contains("speedrun: return to menu (option screen first)"));
}

}  // namespace
}  // namespace hv::game
