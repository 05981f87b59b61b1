// The display pacing sentence for each pacing situation, and its log line,
// which comes once for unchanged facts and never without a window.
#include "app/loop/display_pacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

// Facts of a readable display with a window. The defaults are v-sync on and no frame generation,
// so a row names only what differs; the window mode keeps its own default.
DisplayPacingFacts Facts(double hz, int limit, bool vsync = true, const char* frameGeneration = "off") {
  DisplayPacingFacts f;
  f.window = true;
  f.vsync = vsync;
  f.fpsLimit = limit;
  f.frameGeneration = frameGeneration;
  f.display = 1;
  f.displayName = "Screen 1";
  f.width = 2560;
  f.height = 1440;
  f.refreshHz = hz;
  return f;
}

TEST(DisplayPacing, SentenceOfEachSituation) {
  struct Case {
    DisplayPacingFacts facts;
    const char* sentence;
  };
  // The sentence follows from refresh rate divided by limit: 144 / 60 = 2.4 lies between 2 and 3
  // and is uneven, 144 / 48 = 3 is even, and 120.5 / 60 = 2.008 is near enough to 2. At 59.5 / 59
  // = 1.008 the ratio counts as 1, so the display paces although the limit is slightly lower.
  // V-sync off wins over everything else, and frame generation wins over the ratio.
  const Case cases[] = {
      {Facts(144, 60),
       "v-sync on, fps limit 60: 2.40 refreshes a frame, so frames stay 2 or 3 refreshes on screen (uneven: steady "
       "motion judders unless the display runs variable refresh)"},
      {Facts(120, 60), "v-sync on, fps limit 60: every frame stays 2 refreshes"},
      {Facts(144, 48), "v-sync on, fps limit 48: every frame stays 3 refreshes"},
      // Within 1 % of a whole number counts as even.
      {Facts(120.5, 60), "v-sync on, fps limit 60: every frame stays 2 refreshes"},
      {Facts(60, 60), "v-sync on, the limit at or above the refresh rate: the display paces the frames"},
      {Facts(59.5, 59), "v-sync on, the limit at or above the refresh rate: the display paces the frames"},
      {Facts(60, 240), "v-sync on, the limit at or above the refresh rate: the display paces the frames"},
      {Facts(0, 30), "v-sync on, the limit at or above the refresh rate: the display paces the frames"},
      // A rate that is not a finite number counts as unreadable, as 0 does.
      {Facts(INFINITY, 30), "v-sync on, the limit at or above the refresh rate: the display paces the frames"},
      {Facts(NAN, 30), "v-sync on, the limit at or above the refresh rate: the display paces the frames"},
      {Facts(144, 0), "v-sync on, no fps limit: the display paces the frames"},
      {Facts(144, -5), "v-sync on, no fps limit: the display paces the frames"},
      {Facts(144, 60, false), "v-sync off: each frame is shown when it is finished"},
      {Facts(144, 60, true, "dlss"), "v-sync on with frame generation: the generator paces the shown frames"},
      // Only "off" means no frame generation.
      {Facts(144, 60, true, ""), "v-sync on with frame generation: the generator paces the shown frames"},
      {Facts(144, 60, false, "dlss"), "v-sync off: each frame is shown when it is finished"},
  };
  for (const Case& c : cases) {
    // Several rows share 144 Hz and limit 60, so the message alone does not tell them apart; the
    // expected sentence does.
    EXPECT_EQ(DisplayPacingSentence(c.facts), c.sentence) << c.facts.refreshHz << " Hz, limit " << c.facts.fpsLimit;
  }
}

TEST(DisplayPacing, LoggedOnceWhileNothingChanges) {
  test::LogCapture log;
  // The caller owns the memory of what was last logged. It starts empty, so the first call logs,
  // and it must outlive the calls it is meant to quieten.
  std::string lastKey;
  DisplayPacingFacts f = Facts(144, 60);
  DescribeDisplayPacing(f, lastKey);
  DescribeDisplayPacing(f, lastKey);
  // An assertion that stops the test, because the next check indexes the first line.
  ASSERT_EQ(log.Lines("info").size(), 1u) << log.Text();
  EXPECT_EQ(log.Lines("info")[0],
            "display: Screen 1 2560x1440 at 144.00 Hz, window mode 0; v-sync on, fps limit 60: 2.40 refreshes a "
            "frame, so frames stay 2 or 3 refreshes on screen (uneven: steady motion judders unless the display runs "
            "variable refresh)");
  // A change of any part of the key logs again; so does going back.
  f.windowMode = 2;
  // Only the latest key is remembered, not a history, so returning to mode 0 is a change too. The
  // count is 1 first line + mode 2 + mode 0 + height 1080 = 4.
  DescribeDisplayPacing(f, lastKey);
  f.windowMode = 0;
  DescribeDisplayPacing(f, lastKey);
  // The height has no part in the pacing sentence, but it is printed in the line and so belongs to
  // the key.
  f.height = 1080;
  DescribeDisplayPacing(f, lastKey);
  EXPECT_EQ(log.Lines("info").size(), 4u);
}

TEST(DisplayPacing, UnreadableModeAndNoWindow) {
  test::LogCapture log;
  std::string lastKey;
  // V-sync is switched on so that the missing window is what keeps the log silent. The key must
  // stay empty as well: were it filled here, it would record facts that were never logged.
  DisplayPacingFacts none;  // headless: no window
  none.vsync = true;
  DescribeDisplayPacing(none, lastKey);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(lastKey.empty());

  DisplayPacingFacts unknown;
  unknown.window = true;
  unknown.vsync = true;
  unknown.fpsLimit = 60;
  // Has to be set by hand, since any text other than "off", even an empty one, selects the frame
  // generation sentence.
  unknown.frameGeneration = "off";
  DescribeDisplayPacing(unknown, lastKey);
  // Comparing the whole list proves exactly one line. An unset name is printed as "unknown", and a
  // rate of 0 gives no ratio to the limit of 60, so the display is said to pace the frames.
  EXPECT_EQ(log.Lines("info"),
            std::vector<std::string>{"display: unknown 0x0 at 0.00 Hz, window mode 0; v-sync on, the limit at or "
                                     "above the refresh rate: the display paces the frames"});
}

}  // namespace
}  // namespace hv
