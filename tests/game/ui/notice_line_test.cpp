// The notice line: what is queued, how long a notice shows, what happens
// when it is hidden early or late, and its fade.
#include "game/ui/notice_line.h"

#include <gtest/gtest.h>

namespace hv::game {
namespace {

// Frames of `seconds` each until `total` seconds have passed.
void Frames(NoticeLine& line, float total, bool allowed, float seconds = 0.1f) {
  for (float t = 0.0f; t < total - 1e-4f; t += seconds) line.Update(seconds, allowed);
}

TEST(NoticeLine, EmptyAndRepeatedTextsAreRefused) {
  NoticeLine line;
  EXPECT_FALSE(line.Push(""));
  EXPECT_TRUE(line.Push("a"));
  EXPECT_FALSE(line.Push("a"));  // waiting in the queue
  line.Update(0.1f, false);      // "a" becomes current, not yet shown
  EXPECT_EQ(line.current(), "a");
  EXPECT_FALSE(line.Push("a"));  // waits to show
  line.Update(0.1f, true);
  EXPECT_TRUE(line.shown());
  EXPECT_FALSE(line.Push("a"));  // shows
  EXPECT_TRUE(line.Push("b"));
  EXPECT_FALSE(line.Push("b"));
  EXPECT_EQ(line.queue().size(), 1u);
}

TEST(NoticeLine, NoticesShowOneAfterTheOtherForSevenAndAHalfSeconds) {
  NoticeLine line;
  line.Push("a");
  line.Push("b");
  line.Update(0.25f, true);
  EXPECT_EQ(line.current(), "a");
  EXPECT_FLOAT_EQ(line.timer(), 0.0f);  // the first allowed frame starts the clock
  Frames(line, 7.5f, true, 0.25f);
  EXPECT_FLOAT_EQ(line.timer(), 7.5f);
  EXPECT_FALSE(line.shown());
  line.Update(0.25f, true);
  EXPECT_EQ(line.current(), "b");
  EXPECT_TRUE(line.shown());
  // Once it has run out, the same text may come again.
  Frames(line, 7.5f, true, 0.25f);
  EXPECT_TRUE(line.Push("b"));
}

// Hidden after 1.9 s: taken away and shown again from the start; after
// 2.0 s: read, and not shown again.
TEST(NoticeLine, HiddenTooEarlyItStartsAgainOtherwiseItIsRead) {
  NoticeLine early;
  early.Push("a");
  early.Update(0.1f, true);
  Frames(early, 1.9f, true);
  EXPECT_NEAR(early.timer(), 1.9f, 1e-4f);
  early.Update(0.1f, false);
  EXPECT_TRUE(early.takenAway());
  EXPECT_NEAR(early.takenAwayAfter(), 1.9f, 1e-4f);
  EXPECT_FLOAT_EQ(early.timer(), -1.0f);
  EXPECT_FALSE(early.done());
  early.Update(0.1f, false);
  EXPECT_FALSE(early.takenAway());  // for one frame only
  early.Update(0.1f, true);
  EXPECT_EQ(early.current(), "a");
  EXPECT_FLOAT_EQ(early.timer(), 0.0f);
  EXPECT_TRUE(early.shown());

  NoticeLine late;
  late.Push("a");
  late.Update(0.25f, true);
  Frames(late, 2.0f, true, 0.25f);
  EXPECT_FLOAT_EQ(late.timer(), 2.0f);
  late.Update(0.25f, false);
  EXPECT_FALSE(late.takenAway());
  EXPECT_TRUE(late.done());
  late.Update(0.25f, true);
  EXPECT_FALSE(late.shown());
  EXPECT_FLOAT_EQ(late.Opacity(), 0.0f);
  EXPECT_TRUE(late.Push("a"));  // read: the same text may come again
}

TEST(NoticeLine, OpacityFadesInAndOut) {
  NoticeLine line;
  EXPECT_FLOAT_EQ(line.Opacity(), 0.0f);
  line.Push("a");
  line.Update(0.25f, false);
  EXPECT_FLOAT_EQ(line.Opacity(), 0.0f);  // before it first shows
  line.Update(0.25f, true);
  const struct {
    float until;
    float opacity;
  } steps[] = {{0.25f, 0.5f}, {3.0f, 1.0f}, {7.0f, 0.5f}, {7.5f, 0.0f}};
  float at = 0.0f;
  for (const auto& step : steps) {
    line.Update(step.until - at, true);
    at = step.until;
    EXPECT_FLOAT_EQ(line.timer(), step.until);
    EXPECT_FLOAT_EQ(line.Opacity(), step.opacity) << "at " << step.until;
  }
}

}  // namespace
}  // namespace hv::game
