// The LiveSplit export: its two text helpers and the splits file on disk.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/extras/speedrun_timer.h"
#include "platform/child_process.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv::game {
namespace {

using ::testing::ElementsAre;

// Hours carry no leading zero and the fraction has three digits: 3725.5 s is 1 h, 2 min and 5.5 s,
// so "1:02:05.500". A time below 0 gives zero. The rounding has to come before the split into
// minutes and seconds: 59.9996 rounds to 60.000 and must carry to "0:01:00.000", not show 60
// seconds.
TEST(LiveSplitFormats, GameTimeForTheServer) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {95.12, "0:01:35.120"}, {-3.0, "0:00:00.000"}, {3725.5, "1:02:05.500"}, {59.9996, "0:01:00.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLiveSplitTime(c.seconds), c.text) << c.seconds;
}

// The splits file uses seven decimals, so one unit is 100 ns, and at least two hour digits. 360000
// s is 100 hours and widens the field instead of wrapping. 59.99999999 lies a tenth of a unit
// below the minute and carries into it.
TEST(LiveSplitFormats, SplitsFileTime) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {95.12, "00:01:35.1200000"},   {3725.5, "01:02:05.5000000"}, {-2.0, "00:00:00.0000000"},
      {0.0, "00:00:00.0000000"},     {360000.0, "100:00:00.0000000"},
      {0.00000005, "00:00:00.0000000"},  // half a unit: ties go to the even 0
      {0.00000015, "00:00:00.0000002"},  // and from 1.5 to 2
      {59.99999999, "00:01:00.0000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLssTime(c.seconds), c.text) << c.seconds;
}

TEST(LiveSplitFormats, XmlEscape) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  // The apostrophe passes unchanged, and "a&&b" shows that each ampersand is replaced once,
  // without escaping the output again.
  const Case cases[] = {
      {"&", "&amp;"},   {"<", "&lt;"},     {">", "&gt;"},         {"\"", "&quot;"},
      {"'", "'"},       {"Loop 1 (2)", "Loop 1 (2)"}, {"a&&b", "a&amp;&amp;b"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(XmlEscape(c.text), c.escaped) << c.text;
}

// The segment times stay at their defaults: the expected files take their cumulative times from
// the split fields and their segment bests from the golds.
SpeedrunSplit MakeSplit(const char* name, int occurrence, double splitReal, double splitGame) {
  SpeedrunSplit split;
  split.name = name;
  split.occurrence = occurrence;
  split.splitReal = splitReal;
  split.splitGame = splitGame;
  return split;
}

// A timer with records: the best game run and the best real run differ, and
// the golds lack a key.
class SplitsFileTest : public ::testing::Test {
 protected:
  // The clock stands still because these records are set by hand, not run.
  SplitsFileTest() : timer([] { return std::int64_t{0}; }) {
    // SetRecordsFolder would clear recordsLoaded, so the folder and the flag are set directly.
    timer.recordsFolder = scratch.path();
    timer.recordsLoaded = true;
    timer.attempts = 7;
    // The second visit to f010 has the key "f010#2", which neither gold list holds, so its best
    // segment must come out as zero.
    timer.bestGame = {95.12, {MakeSplit("f000", 1, 11.5, 10.25), MakeSplit("f010", 1, 61.0, 50.5),
                              MakeSplit("f010", 2, 101.0, 95.12)}};
    // This run has two splits where the game run has three, so the number of segments alone tells
    // which run was written.
    timer.bestReal = {90.0, {MakeSplit("f000", 1, 10.0, 12.0), MakeSplit("f010", 1, 90.0, 80.0)}};
    timer.goldGame = {{"f000", 9.75}, {"f010", 40.0}};
    // The order is the reverse of goldGame's, so golds matched by position instead of by key would
    // give wrong times.
    timer.goldReal = {{"f010", 41.5}, {"f000", 9.5}};
  }
  std::string WrittenFile() { return test::ReadFileText(scratch / "speedrun_pb.lss"); }

  // Declared before the timer, so the folder exists when the constructor body asks for its path
  // and is destroyed after the timer.
  test::ScratchDir scratch;
  SpeedrunTimer timer;
};

// The attempt count of 7 is the fixture's, so this head fits only files written from the fixture's
// own timer.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Run version=\"1.7.0\">\n"
    "  <GameIcon />\n"
    "  <GameName>Halvane</GameName>\n"
    "  <CategoryName>Any% (PC port)</CategoryName>\n"
    "  <Metadata>\n"
    "    <Run id=\"\" />\n"
    "    <Platform usesEmulator=\"False\">PC</Platform>\n"
    "    <Region>\n"
    "    </Region>\n"
    "    <Variables />\n"
    "  </Metadata>\n"
    "  <Offset>00:00:00</Offset>\n"
    "  <AttemptCount>7</AttemptCount>\n"
    "  <AttemptHistory />\n"
    "  <Segments>\n";
constexpr const char* kTail =
    "  </Segments>\n"
    "  <AutoSplitterSettings />\n"
    "</Run>\n";

// The name goes in as given, so a caller must pass it already escaped. Times are ordered real
// before game, as in the file.
std::string Segment(const char* name, const char* splitReal, const char* splitGame, const char* goldReal,
                    const char* goldGame) {
  return std::string("    <Segment>\n      <Name>") + name +
         "</Name>\n"
         "      <Icon />\n"
         "      <SplitTimes>\n"
         "        <SplitTime name=\"Personal Best\">\n"
         "          <RealTime>" + splitReal + "</RealTime>\n"
         "          <GameTime>" + splitGame + "</GameTime>\n"
         "        </SplitTime>\n"
         "      </SplitTimes>\n"
         "      <BestSegmentTime>\n"
         "        <RealTime>" + goldReal + "</RealTime>\n"
         "        <GameTime>" + goldGame + "</GameTime>\n"
         "      </BestSegmentTime>\n"
         "      <SegmentHistory />\n"
         "    </Segment>\n";
}

TEST_F(SplitsFileTest, GameTimeModeWritesTheBestGameRunByteForByte) {
  timer.SetMode(2);
  timer.WriteLiveSplitFile();
  const std::string expected =
      std::string(kHead) +
      Segment("Start room", "00:00:11.5000000", "00:00:10.2500000", "00:00:09.5000000", "00:00:09.7500000") +
      Segment("Loop 1", "00:01:01.0000000", "00:00:50.5000000", "00:00:41.5000000", "00:00:40.0000000") +
      Segment("Loop 1 (2)", "00:01:41.0000000", "00:01:35.1200000", "00:00:00.0000000", "00:00:00.0000000") +
      kTail;
  EXPECT_EQ(WrittenFile(), expected);
  EXPECT_EQ(WrittenFile().find('\r'), std::string::npos);
}

// The golds are the same as in game time mode, since they are looked up by split key and don't
// depend on the run chosen.
TEST_F(SplitsFileTest, RealTimeModeWritesTheBestRealRun) {
  timer.SetMode(1);
  timer.WriteLiveSplitFile();
  const std::string expected =
      std::string(kHead) +
      Segment("Start room", "00:00:10.0000000", "00:00:12.0000000", "00:00:09.5000000", "00:00:09.7500000") +
      Segment("Loop 1", "00:01:30.0000000", "00:01:20.0000000", "00:00:41.5000000", "00:00:40.0000000") + kTail;
  EXPECT_EQ(WrittenFile(), expected);
}

TEST_F(SplitsFileTest, ALabelWithAnAmpersandIsEscaped) {
  // A place outside the run's floor table is labelled with its own name.
  timer.SetMode(2);
  timer.bestGame.splits[1].name = "R&D <lab>";
  timer.WriteLiveSplitFile();
  EXPECT_NE(WrittenFile().find("      <Name>R&amp;D &lt;lab&gt;</Name>\n"), std::string::npos);
}

TEST_F(SplitsFileTest, NoBestWritesNothingAndKeepsAnOlderFile) {
  timer.SetMode(2);
  // An empty best has no splits. The first write must create no file, and the second, below, must
  // not truncate one that is already there.
  timer.bestGame = {};
  timer.WriteLiveSplitFile();
  EXPECT_FALSE(std::filesystem::exists(scratch / "speedrun_pb.lss"));
  {
    std::FILE* f = std::fopen((scratch / "speedrun_pb.lss").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("older", f);
    std::fclose(f);
  }
  timer.WriteLiveSplitFile();
  EXPECT_EQ(WrittenFile(), "older");
  // No records folder: nothing is written even with a best.
  SpeedrunTimer noFolder([] { return std::int64_t{0}; });
  noFolder.SetMode(2);
  // Mode 2 exports bestGame, so a filled one leaves the absent folder as the reason that nothing
  // is written.
  noFolder.bestGame = timer.bestReal;
  noFolder.WriteLiveSplitFile();
  EXPECT_EQ(WrittenFile(), "older");
}

// A folder standing at the file's name cannot be replaced by it: the write
// fails, says so, and leaves what was there and no temporary.
TEST_F(SplitsFileTest, AFailedWriteWarnsAndKeepsWhatWasThere) {
  timer.SetMode(2);
  std::filesystem::create_directory(scratch / "speedrun_pb.lss");
  // The file inside shows that the folder was neither removed nor emptied by the failed write.
  test::WriteFileText(scratch / "speedrun_pb.lss" / "kept", "x");
  test::LogCapture log;
  timer.WriteLiveSplitFile();
  EXPECT_THAT(log.Lines("warn"), ElementsAre("speedrun: cannot write " + (scratch / "speedrun_pb.lss").string()));
  EXPECT_EQ(test::ReadFileText(scratch / "speedrun_pb.lss" / "kept"), "x");
  EXPECT_TRUE(test::NamesStartingWith(scratch.path(), "speedrun_pb.lss.tmp").empty());
}

TEST_F(SplitsFileTest, AFinishedFullRunWritesTheFile) {
  // Nanoseconds, captured by reference, so adding 2'000'000'000 moves the timer's clock on by 2 s.
  std::int64_t now = 0;
  SpeedrunTimer live([&now] { return now; });
  live.SetRecordsFolder(scratch.path());
  live.SetMode(2);
  live.StartRun("f000", true);
  now += 2'000'000'000;
  // Game time has to be added before the split, which records the total so far: 1.5 s, written as
  // 00:00:01.5000000.
  live.AddGameTime(1.5f, false);
  live.Split("f010", 1);
  live.Finish("ending", 1);
  const std::string text = WrittenFile();
  EXPECT_NE(text.find("<AttemptCount>1</AttemptCount>"), std::string::npos);
  EXPECT_NE(text.find("<Name>Loop 1</Name>"), std::string::npos);
  EXPECT_NE(text.find("<GameTime>00:00:01.5000000</GameTime>"), std::string::npos);
}

// Records that stand but cannot be read (a folder at their name) keep the
// older splits file too: a finished run writes none over it.
TEST_F(SplitsFileTest, AFinishedRunOverUnreadableRecordsKeepsTheOlderFile) {
  std::filesystem::create_directory(scratch / "speedrun.ini");
  test::WriteFileText(scratch / "speedrun_pb.lss", "older splits");
  std::int64_t now = 0;
  SpeedrunTimer live([&now] { return now; });
  live.SetRecordsFolder(scratch.path());
  live.SetMode(2);
  // StartRun also reports the unreadable records, but at the error level, so the warn list below
  // holds just the line about the splits file.
  test::LogCapture log;
  live.StartRun("f000", true);
  now += 2'000'000'000;
  live.AddGameTime(1.5f, false);
  live.Split("f010", 1);
  live.Finish("ending", 1);
  EXPECT_EQ(WrittenFile(), "older splits");
  EXPECT_TRUE(test::NamesStartingWith(scratch.path(), "speedrun_pb.lss.tmp").empty());
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("speedrun: records unread, " + (scratch / "speedrun_pb.lss").string() + " left as it is"));
}

// An outside XML reader sees the same segments: Python's standard parser.
TEST_F(SplitsFileTest, PythonsXmlReaderReadsTheSameNamesAndTimes) {
  timer.SetMode(2);
  // Renaming the split changes its key too, so f010's golds no longer match and this segment's
  // best times are expected as zero.
  timer.bestGame.splits[1].name = "R&D \"x\" 'y'";
  timer.WriteLiveSplitFile();
  const std::filesystem::path out = scratch / "parsed.txt";
  // With -c, sys.argv[0] is "-c" itself, so the splits file's path arrives as sys.argv[1].
  const std::string script =
      "import sys, xml.etree.ElementTree as ET\n"
      "run = ET.parse(sys.argv[1]).getroot()\n"
      "print(run.findtext('AttemptCount'))\n"
      "for s in run.find('Segments'):\n"
      "    print('|'.join([s.findtext('Name'), s.findtext('SplitTimes/SplitTime/RealTime'),\n"
      "                    s.findtext('SplitTimes/SplitTime/GameTime'), s.findtext('BestSegmentTime/RealTime'),\n"
      "                    s.findtext('BestSegmentTime/GameTime')]))\n";
  const ProcessRunResult run = RunProcessToFile("/usr/bin/python3", {"-c", script, (scratch / "speedrun_pb.lss").string()},
                                                {}, out, nullptr, 60000);
  // Checked apart from the exit code, so an interpreter that did not start is told from a script
  // that failed, whose output is then shown.
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.exitCode, 0) << test::ReadFileText(out);
  // The name comes back with its plain ampersand and quotes, which shows that the parser undoes
  // the escaping exactly.
  EXPECT_EQ(test::ReadFileText(out),
            "7\n"
            "Start room|00:00:11.5000000|00:00:10.2500000|00:00:09.5000000|00:00:09.7500000\n"
            "R&D \"x\" 'y'|00:01:01.0000000|00:00:50.5000000|00:00:00.0000000|00:00:00.0000000\n"
            "Loop 1 (2)|00:01:41.0000000|00:01:35.1200000|00:00:00.0000000|00:00:00.0000000\n");
}

}  // namespace
}  // namespace hv::game
