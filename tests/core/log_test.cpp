/*
 * Checks the log by what it leaves on disk: a test points it at hv.log in a scratch folder, writes
 * through the formatted, plain or signal-safe calls, then reads the file back and compares lines.
 * The open file and the silenced flag are set by free calls and not held by an object, so each of
 * these tests opens its own log first and the silencing one turns the flag back off. The escaping
 * and level-name tests need no file and call the helpers directly.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"
#include "platform/broken_pipe.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

TEST(Log, LevelNames) {
  EXPECT_STREQ(LogLevelName(0), "debug");
  EXPECT_STREQ(LogLevelName(1), "info");
  EXPECT_STREQ(LogLevelName(2), "warn");
  EXPECT_STREQ(LogLevelName(3), "error");
  // Levels outside 0 to 3 give a placeholder and never index past the names.
  EXPECT_STREQ(LogLevelName(4), "?");
  EXPECT_STREQ(LogLevelName(-1), "?");
}

TEST(Log, EscapesLineBreaksInStringArguments) {
  EXPECT_EQ(EscapeLogText("a\r\nb\tc\x1b"), "a\\r\\nb\tc\\x1b");
}

// Outside names as the log writes them: well-formed UTF-8 as it is, what
// could break, forge or garble the line escaped.
TEST(Log, EscapeLogTextCases) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain ASCII and tab", "abc\tdef", "abc\tdef"},
      {"well-formed UTF-8", "Zo\xC3\xAB \xE4\xBD\xA0 \xF0\x9F\x98\x80", "Zo\xC3\xAB \xE4\xBD\xA0 \xF0\x9F\x98\x80"},
      {"DEL", "a\x7F", "a\\x7f"},
      {"Latin-1 byte", "caf\xE9!", "caf\\xe9!"},
      {"stray continuation", "\x80x", "\\x80x"},
      {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"overlong three bytes", "\xE0\x80\xAF", "\\xe0\\x80\\xaf"},
      {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"cut short at the end", "ab\xE4\xBD", "ab\\xe4\\xbd"},
      {"C1 next line", "a\xC2\x85" "b", "a\\u0085b"},
      {"line separator", "a\xE2\x80\xA8" "b", "a\\u2028b"},
      {"paragraph separator", "\xE2\x80\xA9", "\\u2029"},
      {"first after the C1 block", "\xC2\xA0", "\xC2\xA0"},
      {"inner zero byte", std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeLogText(c.in), c.out) << c.name;
}

// A crafted name cannot forge a line, whatever bytes it holds.
TEST(Log, ACraftedNameStaysOnItsLine) {
  test::ScratchDir dir;
  OpenLog(dir / "hv.log");
  // The text after the line feed imitates a log prefix; if the line feed got through, the file
  // would hold a third line that looks genuine.
  const std::string name = "stage\n[    1.000] error forged\xE2\x80\xA8\xFF";
  LogInfo("vfs: entry {} not found", name);
  // The formatted call escapes its argument, and this one has to escape the whole text it is
  // given; both must show the name alike.
  LogLineSignalSafe(kLogWarn, name);
  const auto lines = test::SplitLines(test::ReadFileText(dir / "hv.log"));
  ASSERT_EQ(lines.size(), 2u);
  const std::string shown = "stage\\n[    1.000] error forged\\u2028\\xff";
  EXPECT_NE(lines[0].find("vfs: entry " + shown + " not found"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(shown), std::string::npos) << lines[1];
}

TEST(Log, WritesFormattedLinesToFile) {
  test::ScratchDir dir;
  OpenLog(dir / "hv.log");
  LogInfo("test: {} and {:.1f}", std::string("name\nforged"), 2.5);
  LogLine(kLogInfo, "");
  // 7 is no known level, so the line is still written, with "?" in the level column.
  LogLine(7, "odd level");
  std::filesystem::path p = dir / "a\nb";
  LogWarn("test: path {}", p);
  // The failed open still lets go of hv.log, so the next line is missing from it and the count
  // below is four, not five.
  OpenLog(dir / "missing-folder" / "x.log");  // fails silently
  LogInfo("test: {}", "only on stderr");

  const auto lines = test::SplitLines(test::ReadFileText(dir / "hv.log"));
  ASSERT_EQ(lines.size(), 4u);
  // The level is padded to five characters before the separating space, which keeps the texts in
  // one column: "info " and "?    ".
  const std::regex line(R"(\[ *\d+\.\d{3}\] (info |warn |\?    ) .*)");
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_NE(lines[0].find("] info  test: name\\nforged and 2.5"), std::string::npos) << lines[0];
  // With an empty text the line ends in the padding of "info" and the separator, hence two spaces.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 2), "  ");
  EXPECT_NE(lines[2].find("] ?     odd level"), std::string::npos);
  EXPECT_NE(lines[3].find("test: path " + dir.path().string() + "/a\\nb"), std::string::npos) << lines[3];
}

TEST(Log, LongTextsAndInnerZeroBytes) {
  test::ScratchDir dir;
  OpenLog(dir / "hv.log");
  const std::string longText(5000, 'y');
  LogLine(kLogWarn, longText);
  LogLine(kLogInfo, std::string_view("before\0after", 12));
  const auto lines = test::SplitLines(test::ReadFileText(dir / "hv.log"));
  ASSERT_EQ(lines.size(), 2u);
  // The plain writer keeps a long text whole, unlike the signal-safe one, which cuts it.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 5000), longText);
  // A text is written only up to its first zero byte, although the view passed in is 12 bytes
  // long; "after" is lost.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 7), " before");
}

TEST(Log, SilencedLinesAreDropped) {
  test::ScratchDir dir;
  OpenLog(dir / "hv.log");
  LogInfo("test: {}", "before");
  SetLogSilenced(true);
  LogError("test: {}", "dropped");
  LogLine(kLogWarn, "dropped");
  // True here means the line needs no further attempt, not that it was written: a silenced line
  // counts as dealt with.
  EXPECT_TRUE(TryLogLine(kLogInfo, "dropped"));
  SetLogSilenced(false);
  LogInfo("test: {}", "after");
  const auto lines = test::SplitLines(test::ReadFileText(dir / "hv.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("test: before"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("test: after"), std::string::npos) << lines[1];
}

// The crash paths' writer: the same line shape, escapes, the cut at 2047
// bytes, and lines in order with the mutex-held ones around it.
TEST(Log, SignalSafeLinesMatchTheLogShape) {
  test::ScratchDir dir;
  OpenLog(dir / "hv.log");
  LogInfo("test: {}", "before");
  LogLineSignalSafe(kLogError, "crash: a\r\nb\tc\x1b");
  LogLineSignalSafe(kLogWarn, std::string(3000, 'z'));
  LogInfo("test: {}", "after");
  OpenLog(dir / "missing-folder" / "x.log");
  LogLineSignalSafe(kLogInfo, "only on stderr");

  const auto lines = test::SplitLines(test::ReadFileText(dir / "hv.log"));
  ASSERT_EQ(lines.size(), 4u);
  const std::regex line(R"(\[ *\d+\.\d{3}\] (info |warn |error) .*)");
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_NE(lines[0].find("] info  test: before"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("] error crash: a\\r\\nb\tc\\x1b"), std::string::npos) << lines[1];
  // The prefix counts towards the limit, so fewer than 2047 of the 3000 z's remain.
  EXPECT_EQ(lines[2].size(), 2047u);
  EXPECT_NE(lines[2].find("] warn  zzz"), std::string::npos);
  EXPECT_NE(lines[3].find("] info  test: after"), std::string::npos) << lines[3];
}

// A standard error whose reader has gone (`hv 2>&1 | head`): the program's
// start step keeps the next line from ending the process, and both writers
// still put their line in the log file, which they write after stderr.
TEST(Log, LinesReachTheFileWhenTheErrorStreamsReaderHasGone) {
  test::ScratchDir dir;
  // The signal disposition and standard error are changed in a child, so the test program keeps
  // its own. The child leaves through _exit, which runs no exit handlers and does not flush stdio
  // buffers copied from the parent.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    // Comes after the reset to SIG_DFL: an ignored SIGPIPE inherited from the parent would let the
    // test pass without this call doing anything.
    KeepRunningOnBrokenPipe();
    int ends[2];
    // Standard error becomes the write end of a pipe; once the read end is closed, each write to
    // it fails with EPIPE. Exit code 3 marks a failed setup.
    if (::pipe(ends) != 0 || ::dup2(ends[1], STDERR_FILENO) < 0) ::_exit(3);
    ::close(ends[0]);
    OpenLog(dir / "hv.log");
    LogInfo("test: {}", "after the reader left");
    LogLineSignalSafe(kLogWarn, "test: signal path");
    LogInfo("test: {}", "and on");
    ::_exit(0);
  }
  int status = 0;
  // A signal may interrupt the wait, which is no reason to give up on the child.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGPIPE shows up here as a signal and not an exit code, so the message names
  // it.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "wait status " << status << (WIFSIGNALED(status) ? ", ended by signal " : "")
      << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  const auto lines = test::SplitLines(test::ReadFileText(dir / "hv.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("] info  test: after the reader left"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("] warn  test: signal path"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("] info  test: and on"), std::string::npos) << lines[2];
}

TEST(Log, ConcurrentLinesNeverInterleave) {
  test::ScratchDir dir;
  OpenLog(dir / "hv.log");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) LogInfo("thread {} line {} {}", t, i, std::string(64, 'x'));
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = test::SplitLines(test::ReadFileText(dir / "hv.log"));
  // The count finds lost or split lines, the pattern below finds mixed ones; the 64 x's make each
  // line long enough for a torn write to show.
  ASSERT_EQ(lines.size(), 8u * 200u);
  const std::regex line(R"(\[ *\d+\.\d{3}\] info  thread \d line \d+ x{64})");
  for (const auto& l : lines) ASSERT_TRUE(std::regex_match(l, line)) << l;
}

TEST(Log, ExitLineIsWrittenOnceUnderRaces) {
  test::ScratchDir dir;
  OpenLog(dir / "hv.log");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back([t] { RecordExit(t, "race"); });
  for (auto& th : threads) th.join();
  // Runs after the joins, so it is certainly not first, and must add no line. The single line
  // expected below also relies on no exit having been recorded earlier in this process.
  RecordExit(99, "late");
  EXPECT_TRUE(ExitRecorded());
  const auto lines = test::SplitLines(test::ReadFileText(dir / "hv.log"));
  ASSERT_EQ(lines.size(), 1u);
  // Any of the eight threads may win, so the code itself is left open.
  EXPECT_NE(lines[0].find("exit: code "), std::string::npos);
}

}  // namespace
}  // namespace hv
