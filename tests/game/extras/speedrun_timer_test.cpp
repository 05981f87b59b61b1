/*
 * Drives a SpeedrunTimer through runs on a clock the tests set by hand, and checks its public
 * fields, its log lines and the commands it sends to LiveSplit. The fixture joins a nanosecond
 * counter that the timer reads, a client that records commands, and the timer itself. A typical
 * test switches a mode on, starts a run, moves the clock or the game time, then splits or
 * finishes. The order matters: a timer that is off starts no run, and recorded commands pile up
 * until they are taken. The last tests check labels and time formats without a timer.
 */
#include "game/extras/speedrun_timer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/extras/livesplit_client.h"
#include "support/common/log_capture.h"

namespace hv::game {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t kSecond = 1'000'000'000;

// Records every line the timer sends and every pump.
class RecordingClient final : public LiveSplitClient {
 public:
  // Copies the line into a string of its own, since a view need not outlive the call.
  void Send(std::string_view line) override { lines.emplace_back(line); }
  void Pump() override { ++pumps; }
  // Hands out the lines and leaves the list empty, so each check sees just what was sent since the
  // last Take. Tests also call it to drop the commands of a start they do not look at.
  std::vector<std::string> Take() { return std::exchange(lines, {}); }
  std::vector<std::string> lines;
  int pumps = 0;
};

// The lines of the speedrun's own component.
std::vector<std::string> SpeedrunLines(const test::LogCapture& log) { return log.LinesStartingWith("speedrun: "); }

class SpeedrunTimerTest : public ::testing::Test {
 protected:
  // The timer's clock reads now through this. Keep now and client declared before timer: they are
  // then initialised before it and destroyed after it.
  SpeedrunTimerTest() : timer([this] { return now; }) { timer.SetLiveSplit(&client); }
  // Sets the time since zero, it does not advance it. Rounding keeps a time such as 52.3 s on its
  // nearest whole nanosecond, where a plain cast could drop one.
  void At(double seconds) { now = static_cast<std::int64_t>(std::llround(seconds * 1e9)); }

  std::int64_t now = 0;
  RecordingClient client;
  SpeedrunTimer timer;
};

// ---------------------------------------------------------------- modes

TEST_F(SpeedrunTimerTest, SetModeClampsAndLogsOnlyChanges) {
  struct Case {
    int requested;
    SpeedrunMode mode;
    const char* line;  // null: no line
  };
  const Case cases[] = {
      {5, SpeedrunMode::GameTime, "speedrun: timer on (game time)"},
      {2, SpeedrunMode::GameTime, nullptr},
      {1, SpeedrunMode::RealTime, "speedrun: timer on (real time)"},
      {-3, SpeedrunMode::Off, "speedrun: timer off"},
      {0, SpeedrunMode::Off, nullptr},
  };
  // The rows share one timer, so their order is part of the test. 5 is clamped to 2 and logs; the
  // 2 after it changes nothing and must stay silent; -3 is clamped to 0 and logs, and the 0 after
  // it is silent again.
  for (const Case& c : cases) {
    test::LogCapture log;
    timer.SetMode(c.requested);
    EXPECT_EQ(timer.mode, c.mode) << c.requested;
    if (c.line != nullptr) {
      EXPECT_THAT(SpeedrunLines(log), ElementsAre(c.line)) << c.requested;
    } else {
      EXPECT_THAT(SpeedrunLines(log), IsEmpty()) << c.requested;
    }
  }
}

TEST_F(SpeedrunTimerTest, TurningOffAbandonsARunAndForgetsAFinishedOne) {
  timer.SetMode(1);
  timer.StartRun("f000", false);
  client.Take();
  {
    test::LogCapture log;
    // Switching off in mid-run first abandons the run, then logs the mode, and sends one reset.
    // The finished run further down is forgotten without a reset.
    timer.SetMode(0);
    EXPECT_THAT(SpeedrunLines(log),
                ElementsAre("speedrun: run abandoned (timer turned off)", "speedrun: timer off"));
  }
  EXPECT_THAT(client.Take(), ElementsAre("reset"));
  EXPECT_EQ(timer.runState, SpeedrunRunState::Idle);
  EXPECT_THAT(timer.splits, IsEmpty());

  timer.SetMode(2);
  timer.StartRun("f000", false);
  timer.Finish("ending", 1);
  ASSERT_EQ(timer.runState, SpeedrunRunState::Finished);
  client.Take();
  timer.SetMode(0);
  EXPECT_EQ(timer.runState, SpeedrunRunState::Idle);
  EXPECT_THAT(client.Take(), IsEmpty()) << "a finished run is not reset in LiveSplit";
}

// ---------------------------------------------------------------- starts

TEST_F(SpeedrunTimerTest, StartRunTellsLiveSplitAndLogsTheKindOfRun) {
  {
    test::LogCapture log;
    timer.StartRun("f000", true);
    EXPECT_EQ(timer.runState, SpeedrunRunState::Idle) << "off: no run";
    EXPECT_THAT(SpeedrunLines(log), IsEmpty());
  }
  timer.SetMode(1);
  At(12.0);
  {
    test::LogCapture log;
    timer.StartRun("f000", true);
    EXPECT_THAT(SpeedrunLines(log), ElementsAre("speedrun: run started on f000 (full run)"));
  }
  EXPECT_EQ(timer.runState, SpeedrunRunState::Running);
  EXPECT_EQ(timer.attempts, 1);
  EXPECT_EQ(timer.runStart, 12 * kSecond);
  // The start counts as the last send of the game time, so the first setgametime of PumpLiveSplit
  // falls due half a second later.
  EXPECT_EQ(timer.lastGameTimeSend, 12 * kSecond);
  // The reset goes first to clear what LiveSplit still shows. Pausing its game time keeps it from
  // running on by itself, so that it moves by the timer's setgametime lines alone.
  EXPECT_THAT(client.Take(), ElementsAre("reset", "initgametime", "starttimer", "pausegametime"));
  {
    test::LogCapture log;
    // A start while a run is going is dropped whole: no log line, and startPlace stays f000. Hence
    // the Abandon before the next start.
    timer.StartRun("f010", false);
    EXPECT_THAT(SpeedrunLines(log), IsEmpty()) << "already running";
  }
  EXPECT_EQ(timer.startPlace, "f000");

  timer.Abandon("test");
  test::LogCapture log;
  timer.StartRun("f030", false);
  EXPECT_THAT(SpeedrunLines(log), ElementsAre("speedrun: run started on f030 (not from the start, no records)"));
  EXPECT_EQ(timer.attempts, 1) << "a partial run is no attempt";
  EXPECT_FALSE(timer.fromStart);
}

TEST_F(SpeedrunTimerTest, AStartClearsTheLastRunButNotThePause) {
  timer.SetMode(2);
  timer.StartRun("f000", false);
  timer.AddGameTime(3.0f, false);
  timer.Split("f000", 1);
  timer.Finish("ending", 1);
  timer.PauseRealTime();
  // A finished run needs no Abandon before the next start. The pause survives because it belongs
  // to the real clock and not to the run.
  timer.StartRun("f010", false);
  EXPECT_THAT(timer.splits, IsEmpty());
  EXPECT_EQ(timer.gameTime, 0.0);
  EXPECT_EQ(timer.lastSplitGame, 0.0);
  EXPECT_EQ(timer.finalRealTime, 0.0);
  EXPECT_TRUE(timer.paused);
}

// ---------------------------------------------------------------- splits

TEST_F(SpeedrunTimerTest, SplitsCarryKeysTimesAndTheGameTimeToLiveSplit) {
  timer.SetMode(2);
  timer.StartRun("f000", true);
  client.Take();
  At(40.5);
  // Written straight into the field, as AddGameTime takes a float and would blur values such as
  // 95.12.
  timer.gameTime = 40.125;
  {
    test::LogCapture log;
    timer.Split("f000", 0);
    // Log times are cut to hundredths, not rounded, so 40.125 reads 0:40.12, while LiveSplit gets
    // the full 0:00:40.125.
    EXPECT_THAT(SpeedrunLines(log), ElementsAre("speedrun: split 1 f000 real 0:40.50 game 0:40.12 (run 0:40.50 / 0:40.12)"));
  }
  At(100.0);
  timer.gameTime = 95.12;
  test::LogCapture log;
  timer.Split("f010", 2);
  // The first pair is the segment since the last split, the pair in brackets the run so far. Real:
  // 100.0 - 40.5 = 59.50. Game: 95.12 - 40.125 = 54.995, cut to 54.99.
  EXPECT_THAT(SpeedrunLines(log), ElementsAre("speedrun: split 2 f010#2 real 0:59.50 game 0:54.99 (run 1:40.00 / 1:35.12)"));
  // The game time goes out before each split, so that LiveSplit books the split with it.
  EXPECT_THAT(client.Take(), ElementsAre("setgametime 0:00:40.125", "split", "setgametime 0:01:35.120", "split"));
  ASSERT_EQ(timer.splits.size(), 2u);
  EXPECT_EQ(timer.splits[0].occurrence, 1) << "a pass below 2 is the first";
  EXPECT_EQ(timer.splits[0].Key(), "f000");
  EXPECT_EQ(timer.splits[1].Key(), "f010#2");
  EXPECT_DOUBLE_EQ(timer.splits[1].segmentReal, 59.5);
  EXPECT_DOUBLE_EQ(timer.splits[1].segmentGame, 95.12 - 40.125);
  EXPECT_DOUBLE_EQ(timer.splits[1].splitGame, 95.12);
  // splitBase is a clock reading in nanoseconds, lastSplitReal the same moment in seconds of the
  // run. They agree here because the run started at clock 0.
  EXPECT_EQ(timer.splitBase, 100 * kSecond);
  EXPECT_DOUBLE_EQ(timer.lastSplitReal, 100.0);

  timer.Abandon("done");
  timer.Split("f020", 1);
  EXPECT_THAT(timer.splits, IsEmpty()) << "no split outside a run";
}

// ---------------------------------------------------------------- finishes

TEST_F(SpeedrunTimerTest, FinishAtTheEndingFoldsTheLastWalkIntoTheLastSplit) {
  timer.SetMode(1);
  timer.StartRun("f000", true);
  // Fifteen splits, f000 to f140, each 10 s of real and 9 s of game time after the one before. The
  // last stands at 150 s real and 135 s game.
  for (int i = 0; i < 15; ++i) {
    At(10.0 * (i + 1));
    timer.gameTime = 9.0 * (i + 1);
    timer.Split(fmt::format("f{:03}", i * 10), 1);
  }
  client.Take();
  At(163.0);
  timer.gameTime = 140.0;
  timer.Finish("ending", 1);
  ASSERT_EQ(timer.splits.size(), 15u);
  const SpeedrunSplit& last = timer.splits.back();
  // The walk from the last split to the ending takes 163 - 150 = 13 s real and 140 - 135 = 5 s
  // game. Finish adds it to the last segment and moves that split's run times to the end.
  EXPECT_DOUBLE_EQ(last.segmentReal, 10.0 + 13.0);
  EXPECT_DOUBLE_EQ(last.segmentGame, 9.0 + 5.0);
  EXPECT_DOUBLE_EQ(last.splitReal, 163.0);
  EXPECT_DOUBLE_EQ(last.splitGame, 140.0);
  EXPECT_DOUBLE_EQ(timer.finalRealTime, 163.0);
  EXPECT_THAT(client.Take(), ElementsAre("setgametime 0:02:20.000")) << "no sixteenth split";
  EXPECT_EQ(timer.runState, SpeedrunRunState::Finished);
  EXPECT_TRUE(timer.startPlace.empty());
}

TEST_F(SpeedrunTimerTest, FinishWithoutSplitsTakesOneNamedAfterTheFloor) {
  timer.SetMode(1);
  timer.StartRun("f000", false);
  client.Take();
  At(7.0);
  // With no split to fold into, even the ending takes a split of its own, and LiveSplit is told to
  // split.
  timer.Finish("ending", 1);
  ASSERT_EQ(timer.splits.size(), 1u);
  EXPECT_EQ(timer.splits[0].name, "ending");
  EXPECT_EQ(SpeedrunSplitLabel(timer.splits[0], 0), "ending");
  EXPECT_THAT(client.Take(), ElementsAre("setgametime 0:00:00.000", "split"));

  // Another floor than the ending splits as well, even after splits.
  timer.StartRun("f000", false);
  timer.Split("f000", 1);
  // Folding needs the name "ending". A finish on f160 takes a second split although one is there
  // already.
  timer.Finish("f160", 1);
  EXPECT_EQ(timer.splits.size(), 2u);
}

TEST_F(SpeedrunTimerTest, FullRunsKeepStrictlyLowerBestsAndTheSmallerGolds) {
  timer.SetMode(1);
  struct Run {
    double split1Real, endReal, split1Game, endGame;
    bool newBest;
    const char* finishLine;
  };
  const Run runs[] = {
      {40.0, 100.0, 38.0, 90.0, true, "speedrun: run finished: real 1:40.00 game 1:30.00, new personal best"},
      // The same real time: a tie is no new best; the game time is lower.
      {35.0, 100.0, 36.0, 85.0, false, "speedrun: run finished: real 1:40.00 game 1:25.00"},
      {45.0, 90.0, 40.0, 95.0, true, "speedrun: run finished: real 1:30.00 game 1:35.00, new personal best"},
  };
  for (const Run& r : runs) {
    // The clock goes back to zero for each run, so the table's times are both clock readings and
    // run times.
    At(0.0);
    timer.StartRun("f000", true);
    At(r.split1Real);
    timer.gameTime = r.split1Game;
    timer.Split("f000", 1);
    At(r.endReal);
    timer.gameTime = r.endGame;
    test::LogCapture log;
    // f010 is not the ending, so Finish takes a second split itself, under the key f010#2.
    timer.Finish("f010", 2);
    // The timer is in real-time mode, so the second run is no new best, although its game time of
    // 85 beats 90. The first run counts as one because there was nothing to beat.
    EXPECT_EQ(timer.NewBest(), r.newBest) << r.endReal;
    if (&r == &runs[1]) {
      EXPECT_DOUBLE_EQ(timer.bestReal.splits[0].splitReal, 40.0) << "a tie replaces no best";
    }
    EXPECT_THAT(log.LinesStartingWith("speedrun: run finished"), ElementsAre(r.finishLine));
  }
  EXPECT_EQ(timer.attempts, 3);
  EXPECT_EQ(timer.finished, 3);
  EXPECT_DOUBLE_EQ(timer.PreviousBest(), 100.0) << "the best before the last finish";
  EXPECT_DOUBLE_EQ(timer.bestReal.total, 90.0);
  EXPECT_DOUBLE_EQ(timer.bestReal.splits[0].splitReal, 45.0);
  EXPECT_DOUBLE_EQ(timer.bestGame.total, 85.0);
  EXPECT_DOUBLE_EQ(timer.bestGame.splits[0].splitGame, 36.0);
  // Golds are kept per key and may come from different runs. Real segments of f000 are 40, 35 and
  // 45, so 35 stays; those of f010#2 are 60, 65 and 45, so 45 stays. Game segments of f010#2 are
  // 52, 49 and 55, so 49 stays.
  ASSERT_EQ(timer.goldReal.size(), 2u);
  EXPECT_EQ(timer.goldReal[0].key, "f000");
  EXPECT_DOUBLE_EQ(timer.goldReal[0].seconds, 35.0);
  EXPECT_EQ(timer.goldReal[1].key, "f010#2");
  EXPECT_DOUBLE_EQ(timer.goldReal[1].seconds, 45.0);
  EXPECT_DOUBLE_EQ(timer.goldGame[0].seconds, 36.0);
  EXPECT_DOUBLE_EQ(timer.goldGame[1].seconds, 49.0);
}

TEST_F(SpeedrunTimerTest, APartialRunChangesNoRecord) {
  timer.SetMode(2);
  timer.StartRun("f000", true);
  timer.gameTime = 50.0;
  timer.Finish("ending", 1);
  // A copy of the whole timer serves as the snapshot of its records. The partial run's 2 s of game
  // time would beat the 50 s best and gold if it were counted.
  const SpeedrunTimer before = timer;
  timer.StartRun("f030", false);
  At(3.0);
  timer.gameTime = 2.0;
  test::LogCapture log;
  timer.Finish("ending", 1);
  EXPECT_THAT(log.LinesStartingWith("speedrun: run finished"),
              ElementsAre("speedrun: run finished: real 0:03.00 game 0:02.00 (not from the start)"));
  EXPECT_EQ(timer.attempts, before.attempts);
  EXPECT_EQ(timer.finished, before.finished);
  EXPECT_EQ(timer.bestGame.total, before.bestGame.total);
  EXPECT_EQ(timer.bestReal.total, before.bestReal.total);
  ASSERT_EQ(timer.goldGame.size(), 1u);
  EXPECT_EQ(timer.goldGame[0].seconds, 50.0);
  EXPECT_FALSE(timer.NewBest());
}

// ---------------------------------------------------------------- real and game time

TEST_F(SpeedrunTimerTest, TheDateIsCutOutOfTheRealTime) {
  timer.SetMode(1);
  timer.StartRun("f000", true);
  At(10.0);
  timer.PauseRealTime();
  At(30.0);
  EXPECT_DOUBLE_EQ(timer.CurrentRealTime(), 10.0) << "frozen while paused";
  timer.PauseRealTime();  // a second pause keeps the first start
  At(52.3);
  {
    test::LogCapture log;
    timer.ResumeRealTime();
    // The pause counts from the first PauseRealTime at 10 s: 52.3 - 10 = 42.3. Had the second call
    // at 30 s restarted it, the line would say 22.3.
    EXPECT_THAT(SpeedrunLines(log), ElementsAre("speedrun: real time paused 42.3 s (Coffee with Nerith)"));
  }
  At(60.0);
  EXPECT_NEAR(timer.CurrentRealTime(), 60.0 - 42.3, 1e-9);
  // Both clocks lose the pause. With no split taken yet, the time since the last split is the time
  // since the start, 17.7 s.
  EXPECT_NEAR(timer.SinceLastSplit(), 60.0 - 42.3, 1e-9);
  EXPECT_EQ(timer.gameTime, 0.0);
  {
    test::LogCapture log;
    timer.ResumeRealTime();
    EXPECT_THAT(SpeedrunLines(log), IsEmpty()) << "not paused";
  }

  // Without a run the pause still works and logs.
  timer.Abandon("test");
  timer.PauseRealTime();
  At(61.0);
  test::LogCapture log;
  timer.ResumeRealTime();
  EXPECT_THAT(SpeedrunLines(log), ElementsAre("speedrun: real time paused 1.0 s (Coffee with Nerith)"));
}

TEST_F(SpeedrunTimerTest, ARunStartedDuringTheDateStartsItsRealTimeAtTheDatesEnd) {
  timer.SetMode(1);
  At(10.0);
  timer.PauseRealTime();
  At(20.0);
  timer.StartRun("f000", false);
  EXPECT_DOUBLE_EQ(timer.CurrentRealTime(), 0.0);
  At(30.0);
  EXPECT_DOUBLE_EQ(timer.CurrentRealTime(), 0.0);
  test::LogCapture log;
  timer.ResumeRealTime();
  // The log gives the whole pause, from 10 to 30 s, but the run loses just the part after its own
  // start at 20 s. At 35 s it stands at 5 s; taking off all 20 s would give 35 - 20 - 20 = -5.
  EXPECT_THAT(SpeedrunLines(log), ElementsAre("speedrun: real time paused 20.0 s (Coffee with Nerith)"));
  At(35.0);
  EXPECT_DOUBLE_EQ(timer.CurrentRealTime(), 5.0);
  EXPECT_DOUBLE_EQ(timer.SinceLastSplit(), 5.0);
}

TEST_F(SpeedrunTimerTest, AddGameTimeCountsOnlyIncludedTicksOfARun) {
  // True means that the tick was not counted: no run, an excluded tick (second argument true), or
  // a finished run.
  EXPECT_TRUE(timer.AddGameTime(0.5f, false)) << "no run";
  timer.SetMode(2);
  timer.StartRun("f000", true);
  EXPECT_TRUE(timer.AddGameTime(0.5f, true));
  EXPECT_FALSE(timer.AddGameTime(0.25f, false));
  EXPECT_FALSE(timer.AddGameTime(1.0f / 60.0f, false));
  // The expected sum widens the same float. A sixtieth worked out in double differs from it by
  // more than EXPECT_DOUBLE_EQ allows.
  EXPECT_DOUBLE_EQ(timer.gameTime, 0.25 + static_cast<double>(1.0f / 60.0f));
  timer.Finish("ending", 1);
  EXPECT_TRUE(timer.AddGameTime(0.5f, false));
  EXPECT_DOUBLE_EQ(timer.gameTime, 0.25 + static_cast<double>(1.0f / 60.0f));
}

TEST_F(SpeedrunTimerTest, PumpSendsTheGameTimeEveryHalfSecondAndPumpsEveryFrame) {
  timer.PumpLiveSplit();
  EXPECT_EQ(client.pumps, 1) << "pumped while idle";
  EXPECT_THAT(client.Take(), IsEmpty());
  timer.SetMode(2);
  timer.StartRun("f000", true);
  client.Take();
  timer.gameTime = 1.0;
  // The last send was the start at 0 s, so 0.499 s is just too early and 0.5 s is due. The next
  // falls due at 1.0 s, so 0.9 s sends nothing, yet the client is pumped each time.
  At(0.499);
  timer.PumpLiveSplit();
  EXPECT_THAT(client.Take(), IsEmpty());
  At(0.5);
  timer.PumpLiveSplit();
  EXPECT_THAT(client.Take(), ElementsAre("setgametime 0:00:01.000"));
  At(0.9);
  timer.PumpLiveSplit();
  EXPECT_THAT(client.Take(), IsEmpty());
  EXPECT_EQ(client.pumps, 4);

  // A null client is allowed: the timer keeps its splits and sends nothing.
  timer.SetLiveSplit(nullptr);
  timer.PumpLiveSplit();  // nothing to pump
  timer.Split("f000", 1);
  EXPECT_EQ(timer.splits.size(), 1u);
}

// ---------------------------------------------------------------- comparison

TEST_F(SpeedrunTimerTest, DeltaToBestNeedsAFullRunAndTheSameKeyAtThatPlace) {
  timer.SetMode(1);
  timer.recordsLoaded = true;  // the bests below stand for the records read
  // The total comes first, then the splits as name, pass, real and game segment, real and game run
  // time. 40 + 30 gives the 70 real, 39 + 30 the 69 game.
  timer.bestReal = {100.0, {{"f000", 1, 40.0, 39.0, 40.0, 39.0}, {"f010", 1, 30.0, 30.0, 70.0, 69.0}}};
  timer.bestGame = {90.0, {{"f000", 1, 38.0, 36.0, 38.0, 36.0}, {"f010", 2, 30.0, 30.0, 68.0, 66.0}}};
  timer.StartRun("f000", true);
  EXPECT_FALSE(timer.DeltaToBest()) << "no split yet";
  At(41.5);
  timer.gameTime = 35.0;
  timer.Split("f000", 1);
  ASSERT_TRUE(timer.DeltaToBest());
  // 41.5 s against the best's 40.0 at the same place. In game-time mode 35.0 stands against 36.0,
  // hence -1.
  EXPECT_DOUBLE_EQ(*timer.DeltaToBest(), 1.5);
  timer.SetMode(2);
  ASSERT_TRUE(timer.DeltaToBest());
  EXPECT_DOUBLE_EQ(*timer.DeltaToBest(), -1.0) << "the game-time best in game-time mode";
  At(70.0);
  timer.gameTime = 60.0;
  timer.Split("f010", 1);
  EXPECT_FALSE(timer.DeltaToBest()) << "the best's second split is f010#2";
  timer.SetMode(1);
  ASSERT_TRUE(timer.DeltaToBest());
  EXPECT_DOUBLE_EQ(*timer.DeltaToBest(), 0.0);
  timer.Split("f020", 1);
  EXPECT_FALSE(timer.DeltaToBest()) << "the best has only two splits";
  timer.Finish("ending", 1);
  ASSERT_TRUE(timer.DeltaToBest());
  // The finish made 70 s the new best, so comparing with bestReal would give 0. The delta
  // therefore uses the best from before the finish.
  EXPECT_DOUBLE_EQ(*timer.DeltaToBest(), 70.0 - 100.0) << "the whole run against the previous best";

  timer.StartRun("f030", false);
  timer.Split("f030", 1);
  EXPECT_FALSE(timer.DeltaToBest()) << "a partial run";

  SpeedrunTimer fresh([this] { return now; });
  fresh.SetMode(1);
  fresh.StartRun("f000", true);
  fresh.Split("f000", 1);
  EXPECT_FALSE(fresh.DeltaToBest()) << "no best";
  fresh.Finish("ending", 1);
  EXPECT_FALSE(fresh.DeltaToBest()) << "no previous best";
}

TEST_F(SpeedrunTimerTest, AfterTheFinishEachMeasureIsComparedWithItsOwnPreviousBest) {
  timer.SetMode(1);
  timer.recordsLoaded = true;  // the bests below stand for the records read
  timer.bestReal = {100.0, {}};
  timer.bestGame = {90.0, {}};
  timer.StartRun("f000", true);
  timer.AddGameTime(92.0f, false);
  At(95.0);
  timer.Finish("f010", 1);
  struct Case {
    int mode;
    double previous, delta;
    bool newBest;
  };
  // The real time beat its best, the game time did not; switched there and
  // back after the finish.
  const Case cases[] = {{1, 100.0, -5.0, true}, {2, 90.0, 2.0, false}, {1, 100.0, -5.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Switching between the two measures keeps a finished run; just mode 0 forgets it. Real time:
    // 95 - 100 = -5, a new best. Game time: 92 - 90 = 2, none.
    timer.SetMode(c.mode);
    EXPECT_EQ(timer.runState, SpeedrunRunState::Finished);
    EXPECT_DOUBLE_EQ(timer.PreviousBest(), c.previous);
    EXPECT_EQ(timer.NewBest(), c.newBest);
    ASSERT_TRUE(timer.DeltaToBest());
    EXPECT_NEAR(*timer.DeltaToBest(), c.delta, 1e-9);
  }
}

// ---------------------------------------------------------------- labels and times

TEST(SpeedrunLabels, PlacesInEnglish) {
  struct Case {
    const char* name;
    int pass;
    const char* label;
  };
  const Case cases[] = {
      {"f010", 2, "Loop 1 (2)"}, {"f050", 1, "Loop 7"}, {"f050", 2, "Loop 8"},  {"f050", 3, "Loop 8 (3)"},
      {"f000", 1, "Start room"}, {"f000", 2, "Start room (2)"}, {"street", 1, "street"}, {"ending", 3, "ending"},
      {"f160", 1, "Loop 15"},
  };
  // f050 holds two loops, so its second pass is Loop 8 without a number, and the bracket starts at
  // pass 3. Names that are no floor come back as they are, whatever the pass.
  for (const Case& c : cases) EXPECT_EQ(SpeedrunPlaceLabel(c.name, c.pass, 0), c.label) << c.name << " " << c.pass;
  EXPECT_EQ(SpeedrunSplitLabel({"f010", 2}, 0), "Loop 1 (2)");
  EXPECT_EQ(SpeedrunKey("f010", 2), "f010#2");
  EXPECT_EQ(SpeedrunKey("f010", 0), "f010");
}

TEST(SpeedrunLabels, RunTimes) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {3599.999, "59:59.99"},
      {3600.0, "1:00:00.00"},
      {-1.0, "0:00.00"},
      {std::numeric_limits<double>::quiet_NaN(), "0:00.00"},
      {std::numeric_limits<double>::infinity(), "0:00.00"},
      {187.259, "3:07.25"},
      {0.29, "0:00.29"},
      {61.5, "1:01.50"},
      {3725.456, "1:02:05.45"},
      {360000.0, "100:00:00.00"},
  };
  // Hundredths are cut: 3599.999 stays 59:59.99 and does not become an hour. 0.29 guards the other
  // side, as 0.29 * 100 is slightly below 29 in binary and a bare cut would show 28. Negative, NaN
  // and infinite times show as zero.
  for (const Case& c : cases) EXPECT_EQ(FormatRunTime(c.seconds), c.text) << c.seconds;
}

TEST(SpeedrunLabels, LiveSplitGameTimes) {
  EXPECT_EQ(FormatLiveSplitTime(95.12), "0:01:35.120");
  EXPECT_EQ(FormatLiveSplitTime(3725.5), "1:02:05.500");
  EXPECT_EQ(FormatLiveSplitTime(-4.0), "0:00:00.000");
  EXPECT_EQ(FormatLiveSplitTime(std::numeric_limits<double>::quiet_NaN()), "0:00:00.000");
  // Seconds that round up to the next minute carry into it.
  EXPECT_EQ(FormatLiveSplitTime(119.9996), "0:02:00.000");
  // Rounding to milliseconds must come before the split into hours, minutes and seconds. Rounding
  // the seconds alone would print 0:59:60.000 here.
  EXPECT_EQ(FormatLiveSplitTime(3599.9999), "1:00:00.000");
}

}  // namespace
}  // namespace hv::game
