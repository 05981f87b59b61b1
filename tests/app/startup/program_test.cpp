// The game program run as a child process: usage, bad command lines, the log
// and its previous copy, early ends and their exit codes and exit lines, also
// with a standard error that nobody reads any more.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/paths.h"
#include "core/log.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

using test::ReadFileText;
using test::RunOptions;
using test::RunProgram;
using test::ScratchDir;
using test::SplitLines;

int CountLinesContaining(const std::string& text, const std::string& needle) {
  int n = 0;
  for (const auto& l : SplitLines(text)) n += l.find(needle) != std::string::npos;
  return n;
}

TEST(Program, HelpPrintsUsageAndWritesNoLog) {
  ScratchDir dir;
  const auto exe = test::InstallHvCopy(dir / "bin");
  for (const char* h : {"--help", "-h", "/?"}) {
    RunOptions opt{dir.path(), exe};
    const auto r = RunProgram({h}, opt);
    EXPECT_EQ(r.exitCode, 0) << h;
    EXPECT_EQ(r.out.rfind("Halvane [options]\n", 0), 0u);
    EXPECT_NE(r.out.find("  --headless             no window"), std::string::npos);
    EXPECT_TRUE(r.err.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "hv.log"));
  EXPECT_FALSE(std::filesystem::exists(dir / "bin" / "data" / "hv.log"));
}

TEST(Program, BadOptionEndsWithCodeTwoAndUsageOnStderr) {
  ScratchDir dir;
  const auto exe = test::InstallHvCopy(dir / "bin");
  const auto r = RunProgram({"--headless", "--bogus"}, {dir.path(), exe});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err.rfind("Halvane: unknown option '--bogus'\n\nHalvane [options]\n", 0), 0u) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "hv.log"));
}

TEST(Program, VoiceProbeArgumentsEndAtOnce) {
  ScratchDir dir;
  const auto exe = test::InstallHvCopy(dir / "bin");
  auto r = RunProgram({"--voice-cpu-probe", "a", "b"}, {dir.path(), exe});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "bin" / "data"));
  // With fewer arguments it is just an unknown option.
  r = RunProgram({"--voice-cpu-probe", "a"}, {dir.path(), exe});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("unknown option '--voice-cpu-probe'"), std::string::npos);
}

TEST(Program, HeadlessWithoutGameFilesStopsWithOneTruthfulExitLine) {
  ScratchDir dir;
  const auto exe = test::InstallHvCopy(dir / "bin");
  const auto r = RunProgram({"--headless", "--game", "/nonexistent"}, {dir.path(), exe});
  EXPECT_EQ(r.exitCode, 1);
  const std::string log = ReadFileText(dir / "hv.log");  // a headless run logs in the working folder
  const auto lines = SplitLines(log);
  ASSERT_FALSE(lines.empty());
  const std::regex shape(R"(\[ *\d+\.\d{3}\] (debug|info |warn |error) .*)");
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, shape)) << l;

  // Phases in start-up order.
  const std::vector<std::string> order = {"hv-port version 1.1.3", "boot: data folder", "boot: crash reporting",
                                          "boot: game folder", "chunk1.psarc missing or unreadable",
                                          "boot: game archives", "exit: code 1 ("};
  std::size_t at = 0;
  for (const auto& step : order) {
    const auto pos = log.find(step, at);
    ASSERT_NE(pos, std::string::npos) << "missing or out of order: " << step << "\n" << log;
    at = pos;
  }
  EXPECT_EQ(CountLinesContaining(log, " exit: code "), 1);
  EXPECT_EQ(log.find("normal end"), std::string::npos);
  // A headless tool run keeps no previous log and prepares no data folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "hv-previous.log"));
  EXPECT_FALSE(std::filesystem::exists(dir / "bin" / "data"));
}

// `hv 2>&1 | head` after head has quit: every log line fails on standard
// error, and the run goes on to its own end with its lines and exit line in
// the log file.
TEST(Program, AnErrorStreamWhoseReaderHasGoneEndsNothing) {
  ScratchDir dir;
  const auto exe = test::InstallHvCopy(dir / "bin");
  RunOptions opt{dir.path(), exe};
  opt.errorReaderGone = true;
  const auto r = RunProgram({"--headless", "--game", "/nonexistent"}, opt);
  EXPECT_EQ(r.exitCode, 1);
  const std::string log = ReadFileText(dir / "hv.log");
  EXPECT_NE(log.find("hv-port version 1.1.3"), std::string::npos) << log;
  EXPECT_NE(log.find("chunk1.psarc missing or unreadable"), std::string::npos) << log;
  EXPECT_EQ(CountLinesContaining(log, " exit: code 1 ("), 1) << log;
}

TEST(Program, PreviousLogIsKeptOnTheNextRun) {
  ScratchDir dir;
  const auto exe = test::InstallHvCopy(dir / "bin");
  const std::vector<std::string> args = {"--headless", "--game", "/nonexistent"};
  RunOptions opt{dir.path(), exe};
  opt.env["HV_HEADLESS_USER_DATA"] = "1";  // uses the data folder, so not a tool run
  ASSERT_EQ(RunProgram(args, opt).exitCode, 1);
  const std::string first = ReadFileText(dir / "bin" / "data" / "hv.log");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first.find("user data: "), std::string::npos);
  ASSERT_EQ(RunProgram(args, opt).exitCode, 1);
  EXPECT_EQ(ReadFileText(dir / "bin" / "data" / "hv-previous.log"), first);
}

TEST(PreviousLog, CrashReportSideSeesTheOldLogBeforeItIsKept) {
  ScratchDir dir;
  const std::filesystem::path log = dir / "hv.log";
  const std::filesystem::path previous = dir / "hv-previous.log";
  test::WriteFileText(log, "the last run\n");
  test::WriteFileText(previous, "the run before\n");
  std::vector<std::string> seen;
  KeepPreviousLog(log, [&](const std::filesystem::path& path) {
    seen = {path.string(), ReadFileText(log), ReadFileText(previous)};
  });
  EXPECT_EQ(seen, (std::vector<std::string>{log.string(), "the last run\n", "the run before\n"}));
  EXPECT_EQ(ReadFileText(previous), "the last run\n");
  EXPECT_EQ(ReadFileText(log), "the last run\n");  // truncated later, when the log opens

  // No old log: the crash-report side is still asked first, nothing is
  // copied, and the copy of the run before goes (it is not the last run's).
  std::filesystem::remove(log);
  seen.clear();
  EXPECT_FALSE(KeepPreviousLog(log, [&](const std::filesystem::path& path) { seen = {path.string()}; }).copyError);
  EXPECT_EQ(seen, std::vector<std::string>{log.string()});
  EXPECT_FALSE(std::filesystem::exists(previous));
}

// The disk is full: the copy fails, and the last run's log is moved over
// hv-previous.log instead, so the next start still reads the last run's log
// and nothing of the run before. Only when the move fails too is the older
// copy removed.
TEST(PreviousLog, FailedCopyLeavesNoOlderLogToSpeakForTheLastRun) {
  ScratchDir dir;
  const std::filesystem::path log = dir / "hv.log";
  const std::filesystem::path previous = dir / "hv-previous.log";
  test::WriteFileText(log, "the last run\n");
  test::WriteFileText(previous, "the run before\ncrash: in the run before\n");
  std::vector<std::string> copied;
  const CopyFileFunction failingCopy = [&](const std::filesystem::path& from, const std::filesystem::path& to,
                                           std::error_code& ec) {
    copied = {from.string(), to.string()};
    ec = std::make_error_code(std::errc::no_space_on_device);
  };
  const PreviousLogResult result = KeepPreviousLog(log, {}, failingCopy);
  EXPECT_EQ(copied, (std::vector<std::string>{log.string(), previous.string()}));
  EXPECT_EQ(result.copyError, std::errc::no_space_on_device);
  EXPECT_FALSE(result.moveError);
  EXPECT_TRUE(result.Kept());
  EXPECT_EQ(ReadFileText(previous), "the last run\n");
  EXPECT_FALSE(std::filesystem::exists(log)) << "moved, not copied; the log opens anew";

  // hv-previous.log is an empty folder, which the move cannot replace: the
  // move fails, and the path is cleared as when there is nothing to keep.
  test::WriteFileText(log, "the last run\n");
  std::filesystem::remove(previous);
  std::filesystem::create_directories(previous);
  const PreviousLogResult blocked = KeepPreviousLog(log, {}, failingCopy);
  EXPECT_EQ(blocked.copyError, std::errc::no_space_on_device);
  EXPECT_TRUE(blocked.moveError);
  EXPECT_FALSE(blocked.Kept());
  EXPECT_FALSE(std::filesystem::exists(previous));
  EXPECT_EQ(ReadFileText(log), "the last run\n");
}

// A forked child standing for the copy of the game that started first: it
// starts its log at `log` and writes `first`, tells whether it holds the
// log's lock, and writes `last` and ends once let go.
class FirstCopy {
 public:
  FirstCopy(const std::filesystem::path& log, const std::vector<std::string>& first, const std::string& last) {
    if (::pipe(started_) != 0 || ::pipe(go_) != 0) return;
    pid_ = ::fork();
    if (pid_ != 0) {
      ::close(started_[1]);
      ::close(go_[0]);
      return;
    }
    ::close(started_[0]);
    ::close(go_[1]);
    const LogStart start = StartLog(log, true, {});
    for (const std::string& line : first) LogInfo("{}", line);
    char c = start.lock.Held() ? 'y' : 'n';
    if (::write(started_[1], &c, 1) != 1) ::_exit(2);
    // Goes on when the parent writes or closes its end.
    (void)!::read(go_[0], &c, 1);
    LogInfo("{}", last);
    ::_exit(0);
  }
  FirstCopy(const FirstCopy&) = delete;
  FirstCopy& operator=(const FirstCopy&) = delete;
  // Whatever the test's checks do, the child is let go and reaped.
  ~FirstCopy() { LetGo(); }

  bool Forked() const { return pid_ > 0; }
  // Waits until the child has started its log: 'y' when it holds the lock,
  // 'n' when not, 0 when it sent nothing.
  char Started() {
    char held = 0;
    if (::read(started_[0], &held, 1) != 1) held = 0;
    ::close(started_[0]);
    return held;
  }
  // Lets the child write its last line and end; its wait status.
  int LetGo() {
    if (pid_ > 0 && go_[1] >= 0) {
      ::close(go_[1]);
      go_[1] = -1;
      ::waitpid(pid_, &status_, 0);
    }
    return status_;
  }

 private:
  int started_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
  int status_ = -1;
};

// Two copies of one install share the log path. The first copy holds the
// log and goes on writing there while this process, the second copy, runs
// its log start step.
TEST(LogStart, SecondCopyLogsBesideTheLogARunningCopyHolds) {
  ScratchDir dir;
  const std::filesystem::path log = dir / "hv.log";
  const std::filesystem::path previous = dir / "hv-previous.log";
  test::WriteFileText(log, "the last run\n");

  // Lines long enough that the first copy's write position lies well past
  // anything the second copy writes.
  std::vector<std::string> startLines;
  for (int i = 0; i < 8; ++i) {
    startLines.push_back(fmt::format("first copy: started, line {} of the first copy's start", i));
  }
  FirstCopy first(log, startLines, "first copy: still running");
  ASSERT_TRUE(first.Forked());
  EXPECT_EQ(first.Started(), 'y') << "the first copy holds the log's lock";
  const std::string previousAtSecondStart = ReadFileText(previous);
  ASSERT_EQ(previousAtSecondStart, "the last run\n");

  std::vector<std::filesystem::path> crashSideAsked;
  int waits = 0;
  const LogStart second = StartLog(
      log, true, [&](const std::filesystem::path& path) { crashSideAsked.push_back(path); }, {},
      [&waits] { return ++waits < 3; });
  EXPECT_EQ(waits, 3) << "the held lock was tried again while the wait went on";
  LogInfo("second copy: started");
  OpenLog(dir / "missing" / "closed.log");  // the open fails, which closes the second copy's log
  const int status = first.LetGo();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_TRUE(second.anotherCopyHoldsLog);
  EXPECT_FALSE(second.lock.Held());
  EXPECT_EQ(second.path, dir / fmt::format("hv-{}.log", ::getpid()));
  EXPECT_TRUE(crashSideAsked.empty()) << "the running copy's log is not the last run's";
  EXPECT_EQ(ReadFileText(previous), previousAtSecondStart);

  const std::string firstLog = ReadFileText(log);
  EXPECT_EQ(firstLog.find('\0'), std::string::npos) << "the running copy's log was cut under it";
  EXPECT_EQ(CountLinesContaining(firstLog, "first copy: started, line "), 8) << firstLog;
  EXPECT_EQ(CountLinesContaining(firstLog, "first copy: still running"), 1) << firstLog;
  EXPECT_EQ(CountLinesContaining(firstLog, "second copy"), 0) << firstLog;

  const auto own = SplitLines(ReadFileText(second.path));
  ASSERT_EQ(own.size(), 2u);
  EXPECT_NE(own[0].find(fmt::format("log: another running copy of the game writes {}; this copy logs to "
                                    "hv-{}.log and leaves hv.log and hv-previous.log as they are",
                                    log.string(), ::getpid())),
            std::string::npos)
      << own[0];
  EXPECT_NE(own[1].find("second copy: started"), std::string::npos);
}

// The start that undoes an interrupted update starts the game again and
// then ends: the new copy waits for the ending copy to let go of the log and
// then logs there, with the ending copy's whole log kept as the previous one.
TEST(LogStart, ACopyThatEndsWhileTheNextStartWaitsLeavesItTheLog) {
  ScratchDir dir;
  const std::filesystem::path log = dir / "hv.log";
  const std::filesystem::path previous = dir / "hv-previous.log";

  FirstCopy ending(log, {"ending copy: restarting the game"}, "ending copy: exit");
  ASSERT_TRUE(ending.Forked());
  ASSERT_EQ(ending.Started(), 'y');

  // The first wait lets the ending copy finish.
  int waits = 0;
  int status = -1;
  const LogStart next = StartLog(log, true, {}, {}, [&] {
    if (++waits == 1) status = ending.LetGo();
    return waits < 100;
  });
  LogInfo("next copy: started");
  OpenLog(dir / "missing" / "closed.log");  // closes the next copy's log
  if (waits == 0) status = ending.LetGo();
  EXPECT_EQ(waits, 1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(next.lock.Held());
  EXPECT_FALSE(next.anotherCopyHoldsLog);
  EXPECT_EQ(next.path, log);
  const std::string kept = ReadFileText(previous);
  EXPECT_EQ(CountLinesContaining(kept, "ending copy: restarting the game"), 1) << kept;
  EXPECT_EQ(CountLinesContaining(kept, "ending copy: exit"), 1) << kept;
  const std::string now = ReadFileText(log);
  EXPECT_EQ(now.find("ending copy"), std::string::npos) << now;
  EXPECT_EQ(CountLinesContaining(now, "next copy: started"), 1) << now;
}

TEST(Program, LogTicksPrefix) {
  ScratchDir dir;
  const auto exe = test::InstallHvCopy(dir / "bin");
  struct Case {
    const char* value;
    bool prefix;
  };
  for (const Case c : {Case{"1", true}, Case{"10", true}, Case{"yes", false}, Case{"0", false}}) {
    RunOptions opt{dir.path(), exe};
    opt.env["HV_LOG_TICKS"] = c.value;
    RunProgram({"--headless", "--game", "/nonexistent"}, opt);
    const auto lines = SplitLines(ReadFileText(dir / "hv.log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].find("] info  #0 hv-port version") != std::string::npos, c.prefix) << c.value;
  }
}

TEST(Program, HeadlessOnlyRefusesWindowedRuns) {
  struct Case {
    const char* value;
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {"1", {"--game", "/nonexistent"}, 3},
      {"00", {"--game", "/nonexistent"}, 3},
      {"yes", {"--game", "/nonexistent"}, 3},
      {"0", {"--game", "/nonexistent"}, 1},  // allowed: goes on to the missing game files
      {"", {"--game", "/nonexistent"}, 1},
      {"1", {"--headless", "--game", "/nonexistent"}, 1},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const auto exe = test::InstallHvCopy(dir / "bin");
    RunOptions opt{dir.path(), exe};
    opt.env["HV_HEADLESS_ONLY"] = c.value;
    opt.env["DISPLAY"] = std::nullopt;  // never show a message box
    opt.env["WAYLAND_DISPLAY"] = std::nullopt;
    const auto r = RunProgram(c.args, opt);
    EXPECT_EQ(r.exitCode, c.exitCode) << "'" << c.value << "'";
    if (c.exitCode == 3) {
      EXPECT_NE(r.err.find("refused: HV_HEADLESS_ONLY set and this run would open a window\n"), std::string::npos);
      const std::string log = ReadFileText(dir / "bin" / "data" / "hv.log");
      EXPECT_NE(log.find("error refused: HV_HEADLESS_ONLY set, run would open a window"), std::string::npos);
      EXPECT_EQ(log.find("exit: code"), std::string::npos);  // ends before the exit hook exists
    }
  }
}

TEST(Program, DataFolderThatIsAFileEndsTheStart) {
  ScratchDir dir;
  const auto exe = test::InstallHvCopy(dir / "bin");
  test::WriteFileText(dir / "bin" / "data", "not a folder");
  RunOptions opt{dir.path(), exe};
  opt.env["HV_HEADLESS_USER_DATA"] = "1";
  const auto r = RunProgram({"--headless", "--log", (dir / "x.log").string(), "--game", "/nonexistent"}, opt);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Halvane cannot prepare its data folder:\n" + (dir / "bin" / "data").string() +
                       "\nUser data destination must be a real directory: '"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFileText(dir / "x.log").find("exit: code"), std::string::npos);
}

TEST(Program, GameFolderNameCannotForgeLogLines) {
  ScratchDir dir;
  const auto exe = test::InstallHvCopy(dir / "bin");
  const auto r =
      RunProgram({"--headless", "--game", "/no\n[    0.000] info  exit: code 0 (normal end)"}, {dir.path(), exe});
  EXPECT_EQ(r.exitCode, 1);
  const std::string log = ReadFileText(dir / "hv.log");
  // Every line is a real log line, and only one of them is an exit line.
  const std::regex exitLine(R"(\[ *\d+\.\d{3}\] info  exit: code .*)");
  int exits = 0;
  for (const auto& l : SplitLines(log)) {
    EXPECT_EQ(l.rfind("[", 0), 0u) << l;
    exits += std::regex_match(l, exitLine);
  }
  EXPECT_EQ(exits, 1) << log;
}

}  // namespace
}  // namespace hv
