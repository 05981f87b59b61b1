// Evidence of how the previous run ended: log lines matched by the program's
// own fixed message starts only, crash dumps weighed by their time against the
// marker's, error reports matched by process id; and the start failure report.
#include "app/start_evidence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "guard_test_support.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using test::GuardLog;
using test::LogLineText;
using test::ScratchDir;
using test::WriteFileText;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(LogLineParse, FieldsOfTheProgramLog) {
  struct Case {
    std::string line;
    // nullopt means that the whole line must be refused; the message is then not compared.
    std::optional<double> seconds;
    std::string message;
  };
  // The level is padded to five characters and followed by a space, hence the two spaces after
  // "info". "#42 " is cut off as a frame field because a number follows the "#"; "#x " has none
  // and stays part of the message.
  const Case cases[] = {
      {"[    1.250] info  crash: x", 1.25, "crash: x"},
      {"[12345.678] error vulkan: device lost at present", 12345.678, "vulkan: device lost at present"},
      {"[    0.000] warn  #42 hang: the start", 0.0, "hang: the start"},      // frame field of HV_LOG_TICKS
      {"[    0.000] debug #x crash: y", 0.0, "#x crash: y"},                 // not a frame field
      {"[    0.000] info  ", 0.0, ""},
      {"    0.000] info  crash: x", std::nullopt, ""},                        // no "["
      {"[  abc] info  crash: x", std::nullopt, ""},                           // no time
      {"[    1.000] fatal crash: x", std::nullopt, ""},                       // no known level
      {"[1.0] info", std::nullopt, ""},                                       // too short
      {"crash: x", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseLogLine(c.line);
    // An assert, because the checks below read through both optionals and may do so only when the
    // two agree on holding a value.
    ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.line;
    if (!parsed) continue;
    EXPECT_DOUBLE_EQ(parsed->seconds, *c.seconds) << c.line;
    EXPECT_EQ(parsed->message, c.message) << c.line;
  }
}

TEST(LogLineParse, OnlyTheProgramsOwnMessageStartsAreEvidence) {
  struct Case {
    const char* message;
    bool crash;
    bool ownExit;
  };
  // What counts is how a message starts, not what it contains. "crash: access violation" is
  // evidence, while "game files found at /games/x crash: y" only carries a folder name that looks
  // like it. "device lost" needs a component tag such as "vulkan: " directly before it.
  const Case cases[] = {
      {"crash: access violation at 0x0", true, false},
      {"fatal: out of memory", true, false},
      {"hang: the start has waited 30 s in 'device', dump /d/hv-crash-1-hang.dmp", true, false},
      {"vulkan: device lost at HV_TEST_CRASH", true, false},
      {"d3d12 backend: device lost at present: the DirectX 12 device was removed (0x887a0006, DXGI_ERROR_DEVICE_HUNG)",
       true, false},
      {"exit: code 0 (normal end)", false, true},
      {"exit: code -1 (exit without a recorded code)", false, true},
      // Text from outside inside the program's messages.
      {"game files found at /games/x crash: y", false, false},
      {"vfs: /mnt/a hang: b missing or unreadable", false, false},
      {"display: adapter 'GPU device lost at birth'", false, false},
      {"vfs: mounted /home/p/ DEVICE_REMOVED /chunk1.psarc", false, false},
      {"input: pad 'DXGI_ERROR_DEVICE_HUNG' connected", false, false},
      {"game files found at /x exit: code 0 (normal end)", false, false},
      {"Device: device lost at x", false, false},  // not a component tag
      // The note about a foreign exit is not the game's own exit.
      {"exit: the process ended inside start step 'window' without the game's own exit", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCrashEvidenceMessage(c.message), c.crash) << c.message;
    // A line with code -1 passes here as well. Whether it stands for a real end of the game is
    // settled later, by the scan of the whole log.
    EXPECT_EQ(IsOwnExitMessage(c.message), c.ownExit) << c.message;
  }
}

// An exit() from a library or the driver inside a start step: the exit
// handlers note it, then log an exit line of their own ("exit: code -1"),
// which then is no sign of the game's own exit.
TEST(PreviousLogScan, ForeignExitInsideAStepIsNotTheGamesOwnExit) {
  // The note starts with "exit: " just like the game's own exit line, so the two can be told apart
  // only by what follows: "code" or "the process ended inside start step".
  const std::string note =
      "exit: the process ended inside start step 'device' without the game's own exit (exit() from a library or "
      "the driver); no dump is possible";
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> lines;  // level, message
    // Stays true beside a foreign exit, because the exit handlers' line is still an exit line; the
    // two flags below take its weight away.
    bool exitLogged;
    bool foreignExit;
    bool unrecordedExit = false;
  };
  // The code alone does not decide: "code -1 (closed by the player)" is a recorded exit and counts
  // as the game's own, while "code -1 (exit without a recorded code)" sets unrecordedExit.
  const Case cases[] = {
      {"own exit", {{"info", "start: device ..."}, {"info", "exit: code 0 (normal end)"}}, true, false},
      {"foreign exit, then the exit handlers' line",
       {{"info", "start: device ..."}, {"error", note}, {"info", "exit: code -1 (exit without a recorded code)"}},
       true, true, true},
      {"foreign exit alone", {{"error", note}}, false, true},
      {"the note's text inside another message",
       {{"info", "vfs: /mnt/" + note}, {"info", "exit: code 0 (normal end)"}}, true, false},
      // An exit() outside a start step (Streamline's or DirectX 12's first
      // frames): only the exit hook's line, which is not the game's own.
      {"the exit hook's line alone", {{"info", "exit: code -1 (exit without a recorded code)"}}, true, false, true},
      {"a recorded exit with code -1", {{"info", "exit: code -1 (closed by the player)"}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    double t = 0.5;
    // t grows before it is used, so the lines are stamped 1.5, 2.5, 3.5 and so on.
    for (const auto& [level, message] : c.lines) text += LogLineText(t += 1.0, level, message) + "\n";
    std::istringstream log(text);
    const CrashEvidence e = ScanPreviousLog(log);
    EXPECT_FALSE(e.found);
    EXPECT_EQ(e.exitLogged, c.exitLogged);
    EXPECT_EQ(e.foreignExit, c.foreignExit);
    EXPECT_EQ(e.unrecordedExit, c.unrecordedExit);
    // An exit line is needed but not enough: either a foreign or an unrecorded exit cancels it.
    EXPECT_EQ(EndedByOwnExit(e), c.exitLogged && !c.foreignExit && !c.unrecordedExit);
  }
}

// Marker, previous log and dumps share one scratch folder here, and the search for error reports
// is replaced by a list the test supplies. A test writes only the pieces it needs; what it leaves
// out is simply absent from the folder.
class CrashEvidenceTest : public testing::Test {
 protected:
  // The number after "pid" is what error reports are matched by; 4660 is 0x1234.
  void WriteMarker(const std::string& text = "2\npid 4660\nhv.exe is starting DirectX 12.\n") {
    WriteFileText(marker_, text);
  }
  void WriteLog(const std::vector<std::string>& messages) {
    std::string text;
    double t = 0.5;
    for (const auto& m : messages) text += LogLineText(t += 1.0, "info", m) + "\n";
    WriteFileText(log_, text);
  }
  // A dump written `offset` after the marker.
  void WriteDump(const std::string& name, std::chrono::milliseconds offset) {
    WriteFileText(dir_ / name, "dump");
    // The dump's time is set from the marker's, so WriteMarker has to come first.
    test::SetTimeRelativeTo(dir_ / name, marker_, offset);
  }
  CrashEvidence Find(std::vector<std::string> records = {}) {
    EvidenceServices s;
    s.queryEvents = [this, records](double hours, int max) {
      // Noting each query lets a test show that no search took place, which an empty result alone
      // would not.
      queries_.emplace_back(hours, max);
      return records;
    };
    return FindCrashEvidence(marker_, log_, dir_.path(), s);
  }

  // Has to stay above marker_ and log_: members are initialised in the order they are declared,
  // and both paths are built from this folder.
  ScratchDir dir_;
  std::filesystem::path marker_ = dir_ / "d3d12-starting.txt";
  std::filesystem::path log_ = dir_ / "hv-previous.log";
  std::vector<std::pair<double, int>> queries_;
};

TEST_F(CrashEvidenceTest, OwnExitLineWithoutEvidence) {
  WriteMarker();
  WriteLog({"hv-port version 1.1.3 (linux), Vantry Engine", "exit: code 0 (normal end)"});
  const CrashEvidence e = Find();
  EXPECT_FALSE(e.found);
  EXPECT_TRUE(e.exitLogged);
  EXPECT_EQ(e.text, "none (that start logged its own exit)");
}

TEST_F(CrashEvidenceTest, FirstEvidenceLineIsQuotedWhole) {
  WriteMarker();
  // The second message is the first evidence, so it is quoted with its time 2.5 and "crash: later"
  // is not. The scan still reads on to the end, or the exit line in fourth place would be missed.
  WriteLog({"rendering api: DirectX 12", "vulkan: device lost at present", "crash: later", "exit: code -1 (x)"});
  const CrashEvidence e = Find();
  EXPECT_TRUE(e.found);
  EXPECT_TRUE(e.exitLogged);
  EXPECT_EQ(e.text, "hv-previous.log: " + LogLineText(2.5, "info", "vulkan: device lost at present"));
  // Evidence in the log settles the matter before the error reports are asked.
  EXPECT_THAT(queries_, IsEmpty());
}

TEST_F(CrashEvidenceTest, PathsInTheLogNeitherInventNorHideACrash) {
  WriteMarker();
  // The first two messages carry "crash: " and "exit: code 0" inside a path and must count for
  // nothing. Only the third starts with a known text, so the quote has time 3.5 and no exit is
  // seen.
  WriteLog({"game files found at /games/ crash: /x", "vfs: /a exit: code 0 (normal end) missing or unreadable",
            "hang: the start has waited 30 s in 'window', dump not written"});
  const CrashEvidence e = Find();
  EXPECT_TRUE(e.found);
  EXPECT_FALSE(e.exitLogged);
  EXPECT_EQ(e.text, "hv-previous.log: " + LogLineText(3.5, "info",
                                                      "hang: the start has waited 30 s in 'window', dump not written"));
}

TEST_F(CrashEvidenceTest, NothingFoundWithoutLog) {
  WriteMarker();
  const CrashEvidence e = Find();
  EXPECT_FALSE(e.found);
  EXPECT_FALSE(e.exitLogged);
  // A missing log is no error; it gives the same kind of answer as a log without evidence, but not
  // the text for a start that logged its own exit.
  EXPECT_EQ(e.text, "none (no dump, no crash, hang or lost device line, no Windows error report)");
}

TEST_F(CrashEvidenceTest, DumpCountsFromTwoSecondsBeforeTheMarker) {
  struct Case {
    std::chrono::milliseconds offset;
    bool found;
  };
  // The limit itself still counts: 2000 ms before the marker is found, 2001 ms is not. There is no
  // such limit just after the marker, as 5000 ms shows.
  for (const Case c : {Case{-2001ms, false}, Case{-3000ms, false}, Case{-2000ms, true}, Case{-1000ms, true},
                       Case{5000ms, true}}) {
    // A new folder for each case, or the dump of an earlier case could be found in a later one.
    ScratchDir dir;
    const auto marker = dir / "d3d12-starting.txt";
    WriteFileText(marker, "2\npid 1\n");
    WriteFileText(dir / "hv-crash-20240101-1-x.dmp", "dump");
    test::SetTimeRelativeTo(dir / "hv-crash-20240101-1-x.dmp", marker, c.offset);
    EvidenceServices s;
    s.queryEvents = [](double, int) { return std::vector<std::string>{}; };
    const CrashEvidence e = FindCrashEvidence(marker, dir / "none.log", dir.path(), s);
    EXPECT_EQ(e.found, c.found) << c.offset.count();
    if (c.found) { EXPECT_EQ(e.text, "dump hv-crash-20240101-1-x.dmp"); }
  }
}

TEST_F(CrashEvidenceTest, OnlyCrashDumpFilesCount) {
  // The three names each miss one thing: the ending, the "hv-crash-" start, and an ending that is
  // last in the name. All have the marker's own time, so only the name can rule them out.
  WriteMarker();
  WriteDump("hv-crash-1.txt", 0ms);
  WriteDump("crash-1.dmp", 0ms);
  WriteDump("hv-crash-1.dmp.old", 0ms);
  EXPECT_FALSE(Find().found);
  WriteDump("hv-crash-2-hang.dmp", 0ms);
  EXPECT_EQ(Find().text, "dump hv-crash-2-hang.dmp");
}

// With --settings or --log elsewhere the marker (beside hv.ini) and the dumps
// (in the log's folder) are in different folders: the dump folder counts.
TEST_F(CrashEvidenceTest, DumpsAreLookedForInTheDumpFolder) {
  WriteMarker();
  ScratchDir dumps;
  WriteFileText(dumps / "hv-crash-x.dmp", "dump");
  test::SetTimeRelativeTo(dumps / "hv-crash-x.dmp", marker_, 1000ms);
  EvidenceServices s;
  s.queryEvents = [](double, int) { return std::vector<std::string>{}; };
  const CrashEvidence e = FindCrashEvidence(marker_, log_, dumps.path(), s);
  EXPECT_TRUE(e.found);
  EXPECT_EQ(e.text, "dump hv-crash-x.dmp");

  // A dump beside the marker alone is not one the crash handler wrote.
  ScratchDir empty;
  WriteDump("hv-crash-y.dmp", 1000ms);
  EXPECT_FALSE(FindCrashEvidence(marker_, log_, empty.path(), s).found);
}

TEST_F(CrashEvidenceTest, ErrorReportNamingTheProcess) {
  WriteMarker("2\npid 4660\n");  // 0x1234
  struct Case {
    std::string record;
    bool found;
  };
  // The id matches in decimal or in hex with 0x, with or without a field name, but only as a whole
  // number. 0x12345 and 46601 begin with the id and 14660 ends with it; a plain text search would
  // take all three.
  const Case cases[] = {
      {"event 1000 at 2024-01-01T00:00:00Z: AppName=hv.exe; ProcessId=0x1234;", true},
      {"event 1000 at t: hv.exe; 0x1234;", true},
      {"event 1000 at t: ProcessId=4660;", true},
      {"event 1000 at t: ProcessId=0x12345;", false},  // a longer number
      {"event 1000 at t: ProcessId=14660;", false},
      {"event 1000 at t: ProcessId=46601;", false},
      {"event 1000 at t: ProcessId=0x1235;", false},
  };
  for (const auto& c : cases) {
    // The first record never matches, so the search has to go past it, and the text must quote the
    // record that matched.
    const CrashEvidence e = Find({"event 1001 at t: other=1;", c.record});
    EXPECT_EQ(e.found, c.found) << c.record;
    if (c.found) { EXPECT_EQ(e.text, "Windows error report " + c.record); }
  }
  // A query asks for at most 8 records.
  EXPECT_EQ(queries_.back().second, 8);
}

TEST_F(CrashEvidenceTest, NoProcessIdNoReportSearch) {
  // The "pid" line has no number. Were that read as process 0, the record passed below would
  // match, so the search must not start at all.
  WriteMarker("2\nhv.exe is starting DirectX 12.\npid\n");
  Find({"ProcessId=0;"});
  EXPECT_THAT(queries_, IsEmpty());
}

TEST_F(CrashEvidenceTest, ReportSearchCoversTheMarkersAge) {
  WriteMarker();
  struct Case {
    std::chrono::seconds age;
    double hours;
  };
  // The span is the marker's age plus 0.05 hours: 3600 s gives 1.05. A marker from the future
  // counts as age 0, and 60 days, which are 1440 hours, are cut to 720.
  for (const Case c : {Case{3600s, 1.05}, Case{0s, 0.05}, Case{-3600s, 0.05}, Case{3600s * 24 * 60, 720.0}}) {
    queries_.clear();
    EvidenceServices s;
    // The clock is derived from the marker's file time, so the age is exact however long the test
    // takes.
    s.now = [&] { return std::filesystem::last_write_time(marker_) + c.age; };
    s.queryEvents = [this](double hours, int max) {
      queries_.emplace_back(hours, max);
      return std::vector<std::string>{};
    };
    FindCrashEvidence(marker_, log_, dir_.path(), s);
    ASSERT_EQ(queries_.size(), 1u);
    EXPECT_NEAR(queries_[0].first, c.hours, 1e-9) << c.age.count();
  }
}

TEST(ErrorReports, ThisSystemKeepsNone) { EXPECT_THAT(QueryApplicationErrorEvents(48.0, 4), IsEmpty()); }

TEST(StartFailureReport, HeadlessRunWritesOnlyTheErrorLine) {
  GuardLog log;
  Options options;
  options.headless = true;
  const std::filesystem::path logPath = "/logs/hv.log";
  int boxes = 0;
  // The box is passed in as a function, so the test can count calls without opening a window.
  const StartFailureReporter reporter(options, logPath, [&](const std::string&, const std::string&) { ++boxes; });
  reporter.Report("No window can be opened: no display.", std::string(kGraphicsAdvice));
  EXPECT_EQ(boxes, 0);
  // The advice is left out of the log line; it belongs to the box alone.
  EXPECT_THAT(log.Lines(), ElementsAre("error startup failed: No window can be opened: no display."));
}

TEST(StartFailureReport, OneBoxWithAdviceAndTheLogsAbsolutePath) {
  GuardLog log;
  Options options;
  // A relative path on purpose: the box has to show it in full, joined to the current folder, so
  // that the player can find the file.
  const std::filesystem::path logPath = "hv.log";
  std::vector<std::pair<std::string, std::string>> boxes;
  const StartFailureReporter reporter(options, logPath, [&](const std::string& title, const std::string& text) {
    boxes.emplace_back(title, text);
  });
  reporter.Report("The graphics device could not be set up (Vulkan).", "Update the driver.");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "Halvane could not start");
  // Message, advice and the place of the log are set apart by blank lines, in this order.
  EXPECT_EQ(boxes[0].second, "The graphics device could not be set up (Vulkan).\n\nUpdate the driver.\n\nDetails are in " +
                                 (std::filesystem::current_path() / "hv.log").string() +
                                 "; please attach that file when you report this.");
  EXPECT_EQ(log.Count("error startup failed: The graphics device could not be set up (Vulkan)."), 1);
}

TEST(ThirdPartyModules, SameListIsLoggedOnce) {
  GuardLog log;
  LogThirdPartyModules();
  // Can be 0, since an earlier call in the same process may have logged the same list already.
  // That is why the checks below compare with this count and do not expect 1.
  const int first = log.Count("third party: ");
  LogThirdPartyModules();
  EXPECT_LE(first, 1);
  EXPECT_EQ(log.Count("third party: "), first);
  // Without a preloaded library this process has no injected tool.
  if (std::getenv("LD_PRELOAD") == nullptr) {
    EXPECT_EQ(log.Count("info third party: none"), first);
  }
}

}  // namespace
}  // namespace hv
