// The speedrun's records file and run log on disk, in a scratch folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/extras/speedrun_timer.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv::game {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The records file's layout written out by hand, for a best of two splits.
constexpr std::string_view kComments =
    "; Halvane port speedrun records (Extras > Speedrun timer), seconds. Real time: the wall clock from getting "
    "control to\n"
    "; the ending, everything included. Game time: unpaused play without the stage loads after a game over.\n"
    "\n";
constexpr std::string_view kExampleBody =
    "[stats]\n"
    "attempts = 12\n"
    "finished = 3\n"
    "\n"
    "[best_real]\n"
    "total = 95.120\n"
    "splits = f000:40.500:40.100,f010#2:95.120:93.870\n"
    "\n"
    "[best_game]\n"
    "total = 93.870\n"
    "splits = f000:40.500:40.100,f010#2:95.120:93.870\n"
    "\n"
    "[gold_real]\n"
    "f000 = 40.500\n"
    "f010#2 = 54.620\n"
    "\n"
    "[gold_game]\n"
    "f000 = 40.100\n"
    "f010#2 = 53.770\n";
constexpr std::string_view kEmptyBody =
    "[stats]\n"
    "attempts = 0\n"
    "finished = 0\n"
    "\n"
    "[best_real]\n"
    "total = 0.000\n"
    "splits = \n"
    "\n"
    "[best_game]\n"
    "total = 0.000\n"
    "splits = \n"
    "\n"
    "[gold_real]\n"
    "\n"
    "[gold_game]\n";

std::vector<SpeedrunSplit> ExampleSplits() {
  return {{"f000", 1, 40.5, 40.1, 40.5, 40.1}, {"f010", 2, 54.62, 53.77, 95.12, 93.87}};
}

void FillExample(SpeedrunTimer& timer) {
  timer.attempts = 12;
  timer.finished = 3;
  timer.bestReal = {95.12, ExampleSplits()};
  timer.bestGame = {93.87, ExampleSplits()};
  timer.goldReal = {{"f000", 40.5}, {"f010#2", 54.62}};
  timer.goldGame = {{"f000", 40.1}, {"f010#2", 53.77}};
}

class SpeedrunRecordsTest : public ::testing::Test {
 protected:
  SpeedrunRecordsTest() : timer([this] { return now; }) { timer.SetRecordsFolder(dir.path()); }
  std::filesystem::path Records() const { return dir / "speedrun.ini"; }
  std::filesystem::path History() const { return dir / "speedrun_history.txt"; }
  // Starts a run over a records file that cannot be read: the attempt
  // counts, and one error line says no records are written over the file.
  // The run's warnings are returned.
  std::vector<std::string> StartRunOverUnreadableRecords() {
    timer.SetMode(1);
    test::LogCapture log;
    timer.StartRun("f000", true);
    EXPECT_EQ(timer.attempts, 1);
    EXPECT_THAT(log.Lines("error"), ElementsAre(AllOf(HasSubstr("speedrun.ini"),
                                                      HasSubstr(" cannot be read: this run writes no records over it"))));
    return log.Lines("warn");
  }

  test::ScratchDir dir;
  std::int64_t now = 0;
  SpeedrunTimer timer;
};

TEST_F(SpeedrunRecordsTest, WritesTheLayoutByteForByte) {
  FillExample(timer);
  timer.SaveRecords();
  EXPECT_EQ(test::ReadFileText(Records()), std::string(kComments) + std::string(kExampleBody));
  EXPECT_TRUE(test::NamesStartingWith(dir.path(), "speedrun.ini.tmp").empty());
}

TEST_F(SpeedrunRecordsTest, NoBestWritesZeroTotalsAndEmptySplitsAndReadsBackAsNone) {
  timer.SaveRecords();
  EXPECT_EQ(test::ReadFileText(Records()), std::string(kComments) + std::string(kEmptyBody));
  FillExample(timer);
  test::LogCapture log;
  timer.LoadRecords();
  EXPECT_TRUE(timer.recordsLoaded);
  EXPECT_EQ(timer.bestReal.total, 0.0);
  EXPECT_THAT(timer.bestReal.splits, IsEmpty());
  EXPECT_EQ(timer.bestGame.total, 0.0);
  EXPECT_THAT(timer.goldReal, IsEmpty());
  EXPECT_EQ(timer.attempts, 0);
  EXPECT_EQ(timer.Best(), 0.0);
  EXPECT_THAT(log.LinesStartingWith("speedrun: "),
              ElementsAre("speedrun: records read (0 attempts, 0 finished, best real none, best game none)"));
}

TEST_F(SpeedrunRecordsTest, WriteReadWriteGivesTheSameBytes) {
  FillExample(timer);
  timer.SaveRecords();
  const std::string first = test::ReadFileText(Records());
  SpeedrunTimer again;
  again.SetRecordsFolder(dir.path());
  test::LogCapture log;
  again.LoadRecords();
  EXPECT_THAT(log.LinesStartingWith("speedrun: "),
              ElementsAre("speedrun: records read (12 attempts, 3 finished, best real 1:35.12, best game 1:33.87)"));
  ASSERT_EQ(again.bestGame.splits.size(), 2u);
  EXPECT_EQ(again.bestGame.splits[1].Key(), "f010#2");
  again.SaveRecords();
  EXPECT_EQ(test::ReadFileText(Records()), first);
}

// The reading rules, one line each, in one file with CR LF line ends.
TEST_F(SpeedrunRecordsTest, ReadsTheLooseForm) {
  test::WriteFileText(Records(),
                      "; a comment\r\n"
                      "[best_real]\r\n"
                      " \ttotal =  95.5 \t\r\n"
                      "total 96.5\r\n"
                      "splits = f000:40.5:40.1,,bad,f010#2:95.12:93.87\r\n"
                      "[stats]\r\n"
                      "attempts = twelve\r\n"
                      "finished = 2\r\n"
                      "attempts = 12abc\r\n"
                      "[Stats]\r\n"
                      "finished = 3\r\n"
                      "[gold_game\r\n"
                      "f000 = 40.1\r\n"
                      "f000 = 39.0\r\n"
                      "[best_game]\r\n"
                      "total = \r\n"
                      "colour = blue\r\n"
                      "[other]\r\n"
                      "total = 1\r\n");
  test::LogCapture log;
  timer.LoadRecords();
  EXPECT_DOUBLE_EQ(timer.bestReal.total, 95.5);
  ASSERT_EQ(timer.bestReal.splits.size(), 2u);
  const SpeedrunSplit& second = timer.bestReal.splits[1];
  EXPECT_EQ(second.name, "f010");
  EXPECT_EQ(second.occurrence, 2);
  EXPECT_NEAR(second.segmentReal, 54.62, 1e-9);
  EXPECT_NEAR(second.segmentGame, 53.77, 1e-9);
  EXPECT_DOUBLE_EQ(timer.bestReal.splits[0].segmentReal, 40.5) << "the first segment is its split";
  EXPECT_EQ(timer.attempts, 12);
  EXPECT_EQ(timer.finished, 2) << "[Stats] is another section";
  ASSERT_EQ(timer.goldGame.size(), 2u) << "a header without ']' names the rest of the line";
  EXPECT_EQ(timer.goldGame[0].seconds, 40.1) << "a repeated key is appended; lookups find the first";
  EXPECT_EQ(timer.bestGame.total, 0.0);
  EXPECT_THAT(log.Lines("warn"), ElementsAre("speedrun: speedrun.ini line 'attempts = twelve' ignored",
                                             "speedrun: speedrun.ini line 'total = ' ignored"));
}

TEST_F(SpeedrunRecordsTest, ABadNumberInASplitsListKeepsTheSplitsBeforeIt) {
  test::WriteFileText(Records(), "[best_game]\nsplits = f000:1:2,f010:x:3,f020:5:6\n");
  test::LogCapture log;
  timer.LoadRecords();
  ASSERT_EQ(timer.bestGame.splits.size(), 1u);
  EXPECT_EQ(timer.bestGame.splits[0].name, "f000");
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("speedrun: speedrun.ini line 'splits = f000:1:2,f010:x:3,f020:5:6' ignored"));
}

// A time no run could beat or replace (not finite, below 0) is a number
// that does not read, wherever it stands: a total, either time of a split,
// a gold. 0 and ordinary times stay.
TEST_F(SpeedrunRecordsTest, TimesThatAreNotFiniteOrBelowZeroAreDropped) {
  struct Case {
    std::string value;
    bool kept;
    double seconds;  // when kept
  };
  const Case cases[] = {
      {"nan", false, 0.0}, {"-nan", false, 0.0},      {"inf", false, 0.0}, {"-infinity", false, 0.0},
      {"-1", false, 0.0},  {"-0.001", false, 0.0},    {"1.5", true, 1.5},  {"0", true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::vector<std::string> lines = {"total = " + c.value, "splits = f000:" + c.value + ":2",
                                            "splits = f000:1:" + c.value, "f000 = " + c.value};
    test::LogCapture log;
    timer.ReadRecordsText("[best_real]\n" + lines[0] + "\n" + lines[1] + "\n[best_game]\n" + lines[2] +
                          "\n[gold_real]\n" + lines[3] + "\n");
    if (!c.kept) {
      EXPECT_EQ(timer.bestReal.total, 0.0);
      EXPECT_THAT(timer.bestReal.splits, IsEmpty());
      EXPECT_THAT(timer.bestGame.splits, IsEmpty());
      EXPECT_THAT(timer.goldReal, IsEmpty());
      std::vector<std::string> warnings;
      for (const std::string& line : lines) warnings.push_back("speedrun: speedrun.ini line '" + line + "' ignored");
      EXPECT_EQ(log.Lines("warn"), warnings);
      continue;
    }
    EXPECT_EQ(timer.bestReal.total, c.seconds);
    ASSERT_EQ(timer.bestReal.splits.size(), 1u);
    EXPECT_EQ(timer.bestReal.splits[0].splitReal, c.seconds);
    ASSERT_EQ(timer.bestGame.splits.size(), 1u);
    EXPECT_EQ(timer.bestGame.splits[0].splitGame, c.seconds);
    ASSERT_EQ(timer.goldReal.size(), 1u);
    EXPECT_EQ(timer.goldReal[0].seconds, c.seconds);
    EXPECT_THAT(log.Lines("warn"), IsEmpty());
  }
}

// A records file holding such times still takes the next full run as the
// new best and its segments as the golds, and they are saved in place of
// the bad ones.
TEST_F(SpeedrunRecordsTest, ARunBeatsRecordsWhoseTimesDidNotRead) {
  test::WriteFileText(Records(),
                      "[best_real]\ntotal = nan\nsplits = f000:nan:1\n"
                      "[best_game]\ntotal = -3\n"
                      "[gold_real]\nf000 = -1\n"
                      "[gold_game]\nf000 = nan\n");
  timer.SetMode(1);
  timer.StartRun("f000", true);
  now = 40'000'000'000;
  timer.gameTime = 38.0;
  timer.Split("f000", 1);
  now = 50'000'000'000;
  timer.gameTime = 45.0;
  timer.Finish("ending", 1);
  EXPECT_TRUE(timer.NewBest());
  EXPECT_DOUBLE_EQ(timer.bestReal.total, 50.0);
  EXPECT_DOUBLE_EQ(timer.bestGame.total, 45.0);
  ASSERT_EQ(timer.goldReal.size(), 1u);
  EXPECT_DOUBLE_EQ(timer.goldReal[0].seconds, 50.0);
  ASSERT_EQ(timer.goldGame.size(), 1u);
  EXPECT_DOUBLE_EQ(timer.goldGame[0].seconds, 45.0);
  const std::string saved = test::ReadFileText(Records());
  EXPECT_THAT(saved, AllOf(HasSubstr("[best_real]\ntotal = 50.000\nsplits = f000:50.000:45.000\n"),
                           HasSubstr("[gold_real]\nf000 = 50.000\n"), HasSubstr("[gold_game]\nf000 = 45.000\n")));
  EXPECT_EQ(saved.find("nan"), std::string::npos);
}

// A best is kept in whole milliseconds cut off like the shown hundredths: a
// run of 59.9996 s shows 0:59.99 after a restart too, and a run that shows
// the same is no new best, in the same session or after a restart.
TEST_F(SpeedrunRecordsTest, ABestReadBackShowsWhatTheRunShowedAndASlowerRunDoesNotBeatIt) {
  const auto start = [this](SpeedrunTimer& t) {
    t.SetMode(1);
    now = 0;
    t.StartRun("f000", true);
  };
  const auto finish = [this](SpeedrunTimer& t, std::int64_t endNs) {
    now = endNs;
    t.gameTime = 50.0;
    t.Finish("ending", 1);
  };
  start(timer);
  finish(timer, 59'999'600'000);
  EXPECT_TRUE(timer.NewBest());
  EXPECT_EQ(FormatRunTime(timer.bestReal.total), "0:59.99");
  EXPECT_THAT(test::ReadFileText(Records()), HasSubstr("[best_real]\ntotal = 59.999\n"));
  // A run that shows the same is no new best in the same session either.
  start(timer);
  finish(timer, 59'999'300'000);
  EXPECT_FALSE(timer.NewBest());

  SpeedrunTimer restarted([this] { return now; });
  restarted.SetRecordsFolder(dir.path());
  start(restarted);  // reads the records
  EXPECT_EQ(FormatRunTime(restarted.bestReal.total), "0:59.99");
  finish(restarted, 59'999'800'000);
  EXPECT_FALSE(restarted.NewBest());
}

// The run counts are never below 0; one that does not fit, or is below 0,
// is dropped with the warning.
TEST_F(SpeedrunRecordsTest, RunCountsReadFromZeroToTheLargest) {
  struct Case {
    std::string value;
    bool kept;
    std::int32_t count;  // when kept
  };
  const Case cases[] = {
      {"0", true, 0}, {"2147483647", true, 2147483647}, {"-1", false, 0}, {"-2147483648", false, 0},
      {"2147483648", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    test::LogCapture log;
    timer.ReadRecordsText("[stats]\nattempts = " + c.value + "\nfinished = " + c.value + "\n");
    EXPECT_EQ(timer.attempts, c.kept ? c.count : 0);
    EXPECT_EQ(timer.finished, c.kept ? c.count : 0);
    if (c.kept) {
      EXPECT_THAT(log.Lines("warn"), IsEmpty());
    } else {
      EXPECT_THAT(log.Lines("warn"), ElementsAre("speedrun: speedrun.ini line 'attempts = " + c.value + "' ignored",
                                                 "speedrun: speedrun.ini line 'finished = " + c.value + "' ignored"));
    }
  }
}

// Counts at the largest value stay there through more full runs.
TEST_F(SpeedrunRecordsTest, RunCountsStopAtTheLargest) {
  test::WriteFileText(Records(), "[stats]\nattempts = 2147483647\nfinished = 2147483647\n");
  timer.SetMode(1);
  timer.StartRun("f000", true);
  EXPECT_EQ(timer.attempts, 2147483647);
  now = 10'000'000'000;
  timer.Finish("ending", 1);
  EXPECT_EQ(timer.attempts, 2147483647);
  EXPECT_EQ(timer.finished, 2147483647);
  EXPECT_THAT(test::ReadFileText(Records()), HasSubstr("[stats]\nattempts = 2147483647\nfinished = 2147483647\n"));
}

TEST_F(SpeedrunRecordsTest, AMissingFileOrFolderGivesEmptyRecordsSilently) {
  FillExample(timer);
  test::LogCapture log;
  timer.LoadRecords();
  EXPECT_EQ(timer.attempts, 0);
  EXPECT_EQ(timer.bestReal.total, 0.0);
  timer.SetRecordsFolder({});
  FillExample(timer);
  timer.LoadRecords();
  EXPECT_EQ(timer.attempts, 0);
  timer.SaveRecords();
  timer.AppendHistory();
  EXPECT_THAT(log.LinesStartingWith("speedrun: "), IsEmpty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(SpeedrunRecordsTest, RecordsThatCannotBeReadAreNeverWrittenOver) {
  // A folder where the file should be stands for any file that cannot be
  // read; the run's fresh records must not replace it.
  std::filesystem::create_directory(Records());
  test::WriteFileText(Records() / "kept", "x");
  EXPECT_THAT(StartRunOverUnreadableRecords(), IsEmpty());
  EXPECT_TRUE(std::filesystem::is_directory(Records()));
  EXPECT_TRUE(test::NamesStartingWith(dir.path(), "speedrun.ini.tmp").empty());
  // A new folder is written again.
  test::ScratchDir other;
  timer.SetRecordsFolder(other.path());
  timer.SaveRecords();
  EXPECT_TRUE(std::filesystem::is_regular_file(other / "speedrun.ini"));
}

// A read that fails with an input/output error (a failing disk or share) is
// one more file that cannot be read, not a crash: /proc/self/mem read from
// its start gives EIO.
TEST_F(SpeedrunRecordsTest, ARecordsFileWhoseReadFailsIsKeptAndNotWrittenOver) {
  std::filesystem::create_symlink("/proc/self/mem", Records());
  StartRunOverUnreadableRecords();
  timer.SaveRecords();
  EXPECT_TRUE(std::filesystem::is_symlink(Records()));
  EXPECT_EQ(std::filesystem::read_symlink(Records()), "/proc/self/mem");
}

// The records that could not be read may hold a faster best than the run
// just finished: it is no new personal best.
TEST_F(SpeedrunRecordsTest, AFullRunOverUnreadableRecordsIsNoNewBest) {
  std::filesystem::create_directory(Records());
  StartRunOverUnreadableRecords();
  now += 60'000'000'000;
  timer.Finish("ending", 1);
  EXPECT_EQ(timer.runState, SpeedrunRunState::Finished);
  EXPECT_FALSE(timer.NewBest());
  EXPECT_EQ(timer.PreviousBest(), 0.0);
}

// A second full run in the same session over records that could not be
// read: the first run's time is all the timer holds, not the best (the file
// may hold a faster one), so it is no previous best, no gap is shown against
// it (live or at the finish) and the second run is no new best either.
TEST_F(SpeedrunRecordsTest, ASecondFullRunOverUnreadableRecordsHasNoBestToCompareWith) {
  std::filesystem::create_directory(Records());
  StartRunOverUnreadableRecords();
  now += 30'000'000'000;
  timer.Split("f010", 1);
  now += 30'000'000'000;
  timer.Finish("ending", 1);
  ASSERT_EQ(timer.runState, SpeedrunRunState::Finished);

  timer.StartRun("f000", true);
  EXPECT_EQ(timer.attempts, 2);
  now += 40'000'000'000;
  timer.Split("f010", 1);
  EXPECT_EQ(timer.DeltaToBest(), std::nullopt);
  now += 40'000'000'000;
  timer.Finish("ending", 1);
  ASSERT_EQ(timer.runState, SpeedrunRunState::Finished);
  EXPECT_EQ(timer.PreviousBest(), 0.0);
  EXPECT_EQ(timer.DeltaToBest(), std::nullopt);
  EXPECT_FALSE(timer.NewBest());
}

TEST_F(SpeedrunRecordsTest, AnUnwritableFolderWarnsAndKeepsTheRecordsInMemory) {
  test::WriteFileText(dir / "file", "not a folder");
  const std::filesystem::path folder = dir / "file" / "records";
  timer.SetRecordsFolder(folder);
  FillExample(timer);
  test::LogCapture log;
  timer.SaveRecords();
  EXPECT_THAT(log.Lines("warn"), ElementsAre("speedrun: cannot write " + (folder / "speedrun.ini").string()));
  EXPECT_EQ(timer.attempts, 12);
  EXPECT_DOUBLE_EQ(timer.bestReal.total, 95.12);
}

TEST_F(SpeedrunRecordsTest, TheFolderIsCreatedForTheRecords) {
  timer.SetRecordsFolder(dir / "a" / "b");
  timer.SaveRecords();
  EXPECT_TRUE(std::filesystem::exists(dir / "a" / "b" / "speedrun.ini"));
}

TEST_F(SpeedrunRecordsTest, RecordsAreReadOnceAtTheFirstStartAndSavedByFullRuns) {
  FillExample(timer);
  timer.SaveRecords();
  timer.attempts = 0;
  timer.SetMode(1);
  {
    test::LogCapture log;
    timer.StartRun("f000", false);
    EXPECT_EQ(log.LinesStartingWith("speedrun: records read").size(), 1u);
  }
  EXPECT_EQ(timer.attempts, 12) << "read, and a partial run is no attempt";
  timer.Abandon("test");
  timer.attempts = 40;
  {
    test::LogCapture log;
    timer.StartRun("f000", true);
    EXPECT_THAT(log.LinesStartingWith("speedrun: records read"), IsEmpty()) << "read only once";
  }
  EXPECT_EQ(timer.attempts, 41);
  EXPECT_NE(test::ReadFileText(Records()).find("attempts = 41\n"), std::string::npos)
      << "a full start counts its attempt on disk";
  timer.Abandon("test");
  timer.SetRecordsFolder(dir.path());
  EXPECT_FALSE(timer.recordsLoaded);
  timer.StartRun("f000", true);
  EXPECT_EQ(timer.attempts, 42) << "read again after the folder was set";

  // The finish of a full run saves the counters, the bests and the golds.
  now = 50'000'000'000;
  timer.gameTime = 45.0;
  timer.Finish("ending", 1);
  SpeedrunTimer reader;
  reader.SetRecordsFolder(dir.path());
  reader.LoadRecords();
  EXPECT_EQ(reader.finished, 4);
  EXPECT_DOUBLE_EQ(reader.bestReal.total, 50.0);
  EXPECT_DOUBLE_EQ(reader.bestGame.total, 45.0);
  ASSERT_EQ(reader.goldGame.size(), 3u);
  EXPECT_EQ(reader.goldGame[2].key, "ending");
}

// Two copies of the game open on one records folder: each one's runs count
// and compare with what the other wrote since, at its start and its finish,
// and neither writes its stale records over the other's.
TEST_F(SpeedrunRecordsTest, ACopyLeftOpenKeepsTheRecordsAnotherCopyWrote) {
  SpeedrunTimer other([this] { return now; });
  other.SetRecordsFolder(dir.path());
  timer.SetMode(1);
  other.SetMode(1);
  timer.LoadRecords();  // no records yet

  // The other copy finishes a full run of 90 s.
  other.StartRun("f000", true);
  now += 60'000'000'000;
  other.Split("f010", 1);
  now += 30'000'000'000;
  other.Finish("ending", 1);
  ASSERT_TRUE(other.NewBest());

  // This copy starts a full run: the other's run is counted with it.
  timer.StartRun("f000", true);
  EXPECT_EQ(timer.attempts, 2);
  EXPECT_EQ(timer.finished, 1);
  EXPECT_DOUBLE_EQ(timer.bestReal.total, 90.0);
  now += 70'000'000'000;
  timer.Split("f010", 1);

  // While it runs, the other copy finishes a faster run of 80 s with one
  // more split.
  other.StartRun("f000", true);
  EXPECT_EQ(other.attempts, 3);
  now += 50'000'000'000;
  other.Split("f010", 1);
  now += 10'000'000'000;
  other.Split("f020", 1);
  now += 20'000'000'000;
  other.Finish("ending", 1);
  ASSERT_TRUE(other.NewBest());

  // This copy's slower run of 150 s measures against the other's 80 s.
  timer.Finish("ending", 1);
  EXPECT_DOUBLE_EQ(timer.PreviousBest(), 80.0);
  EXPECT_FALSE(timer.NewBest());

  SpeedrunTimer reader;
  reader.SetRecordsFolder(dir.path());
  reader.LoadRecords();
  EXPECT_EQ(reader.attempts, 3);
  EXPECT_EQ(reader.finished, 3);
  EXPECT_DOUBLE_EQ(reader.bestReal.total, 80.0);
  ASSERT_EQ(reader.bestReal.splits.size(), 2u);
  EXPECT_EQ(reader.bestReal.splits[1].name, "f020");
  // The walk to the ending belongs to the last split.
  ASSERT_EQ(reader.goldReal.size(), 2u);
  EXPECT_EQ(reader.goldReal[0].key, "f010");
  EXPECT_DOUBLE_EQ(reader.goldReal[0].seconds, 50.0);
  EXPECT_EQ(reader.goldReal[1].key, "f020");
  EXPECT_DOUBLE_EQ(reader.goldReal[1].seconds, 30.0);
}

TEST_F(SpeedrunRecordsTest, EveryFinishAppendsOneLineToTheRunLog) {
  test::WriteFileText(History(), "earlier line\n");
  timer.SetMode(2);
  timer.StartRun("f000", true);
  now = 40'500'000'000;
  timer.gameTime = 40.1;
  timer.Split("f000", 1);
  now = 95'120'000'000;
  timer.gameTime = 93.87;
  timer.Split("f010", 2);
  timer.Finish("ending", 1);
  const std::string before = test::ReadFileText(Records());
  timer.StartRun("f030", false);
  timer.Finish("ending", 1);

  const std::vector<std::string> lines = test::SplitLines(test::ReadFileText(History()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier line");
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*))");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[1], match, stamp)) << lines[1];
  EXPECT_EQ(match[1].str(), "full real 1:35.12 game 1:33.87  f000 0:40.50 / 0:40.10 | f010#2 0:54.62 / 0:53.77");
  ASSERT_TRUE(std::regex_match(lines[2], match, stamp)) << lines[2];
  EXPECT_EQ(match[1].str(), "partial real 0:00.00 game 0:00.00  ending 0:00.00 / 0:00.00");
  EXPECT_EQ(test::ReadFileText(History()).find('\r'), std::string::npos);
  EXPECT_EQ(test::ReadFileText(Records()), before) << "the partial run left the records alone";
}

}  // namespace
}  // namespace hv::game
