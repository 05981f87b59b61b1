// The crash handler, each case in a child process (tests/core/crash/
// crash_child): the lines of hv.log in order, the dumps beside it, how the
// child ends, and the dumps read back with a reader of the published layout.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "minidump_reader.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"

namespace hv::test {
namespace {

#if defined(__SANITIZE_THREAD__)
// GCC defines the macro under its thread sanitizer. With true, the tests that crash or hang the
// child, and those that run the program, skip; the third party race is the one that still runs.
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// AddressSanitizer would otherwise put its own handlers on fault signals and print its own report.
// With these set to 0 the signals stay with the handler under test, so the log lines and exit
// codes match the tables. Builds without the sanitizer ignore the variable.
const char* const kAsanOptions = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0";
// A pattern piece, to be followed by the build name and kDumpName. The folder is left to ".*", so
// a test that cares about the exact path compares it separately.
const std::string kDump = R"(, dump .*hv-crash-)";
// Date, time and extension, as in 20240131-235959.dmp. The patterns are matched against whole
// lines or names, so a name with "-hang" or a pid after the time does not fit this one.
const std::string kDumpName = R"([0-9]{8}-[0-9]{6}\.dmp)";

// What one child run left behind, gathered by RunChild after the child has ended.
struct ChildRun {
  RunResult result;
  std::vector<std::string> lines;  // "level text" from the install line on
  std::vector<std::filesystem::path> dumps;
  // Taken from the child's own log line. It stays 0 when that line is missing, and the checks
  // against thread and process ids then fail.
  long pid = 0;
};

// "[    0.001] error crash: x" -> "error crash: x"
std::string LevelLine(const std::string& line) {
  // The spaces after the level are padding and are dropped: "[    0.001] warn  hang: x" becomes
  // "warn hang: x". The regex is static, so it is compiled once and not for each line.
  static const std::regex kLine(R"(^\[ *[0-9]+\.[0-9]{3}\] (\w+) +(.*)$)");
  std::smatch m;
  // A line of another shape is kept with a prefix, not dropped, so it breaks the comparison and
  // its text shows up in the failure message.
  if (!std::regex_match(line, m, kLine)) return "unparsed: " + line;
  return m[1].str() + " " + m[2].str();
}

// Looks at the folder itself and not below it. The iterator gives entries in no fixed order, so
// the paths are sorted. A folder that does not exist makes the iterator throw.
std::vector<std::filesystem::path> Dumps(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".dmp") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Reduces the raw log to the part the tests compare, from the install line on, and picks out the
// child's pid on the way. Without an install line the result is empty.
std::vector<std::string> LogLevelLines(const std::string& text, long* pid) {
  std::vector<std::string> lines;
  bool installed = false;
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = LevelLine(raw);
    // The pid differs from run to run, so it goes to the caller and the line stays out of the
    // result. The child logs it before installing the handler, so this test must come ahead of the
    // check on `installed`.
    if (std::sscanf(line.c_str(), "info child: pid %ld", pid) == 1) continue;
    // The flag is set before the push below, so the install line itself becomes element 0 and the
    // patterns start with it.
    if (line.rfind("info crash reporting: build", 0) == 0) installed = true;
    if (installed) lines.push_back(line);
  }
  return lines;
}

// Runs the child to its end and then reads its log and dumps. `args` follows the child's command
// line: case, dump folder, build and, for "filter", a library. With fewer than two entries
// args.at(1) throws.
ChildRun RunChild(const std::filesystem::path& workDir, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {}) {
  RunOptions options;
  options.workDir = workDir;
  options.program = HV_CRASH_CHILD;
  // Copied before ASAN_OPTIONS is set, so a value for that name from the caller would be
  // overwritten.
  for (const auto& [name, value] : env) options.env[name] = value;
  // Without AddressSanitizer's own alternate signal stacks: the threads
  // must have the program's.
  options.env["ASAN_OPTIONS"] = std::string(kAsanOptions) + ":use_sigaltstack=0";
  ChildRun run;
  run.result = RunProgram(args, options);
  // With an empty folder argument the child opens hv.log in its working folder, which is workDir,
  // so log and dumps are looked for there.
  const std::filesystem::path folder = args.at(1).empty() ? workDir : std::filesystem::path(args.at(1));
  run.lines = LogLevelLines(ReadFileText(folder / "hv.log"), &run.pid);
  run.dumps = Dumps(folder);
  return run;
}

// Compares line by line, in order, with patterns that must match the whole line. A wrong count
// ends only this helper and not the calling test, so a caller that goes on to index the lines has
// to check their number itself.
void ExpectLines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
  ASSERT_EQ(lines.size(), patterns.size()) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
        << "line " << i << ": " << lines[i] << "\n  expected: " << patterns[i];
  }
}

// A dump that cannot be read is recorded as a failure and an empty Minidump is returned, so the
// caller goes on to its own checks without touching an empty optional.
Minidump ReadDump(const std::filesystem::path& path) {
  std::string error;
  const std::optional<Minidump> dump = ReadMinidump(ReadFileBytes(path), error);
  EXPECT_TRUE(dump.has_value()) << path << ": " << error;
  return dump.value_or(Minidump{});
}

// The GNU build id that readelf prints for a file.
std::string ReadelfBuildId(const std::filesystem::path& file) {
  const ScratchDir dir;
  RunOptions options;
  options.workDir = dir.path();
  options.program = "/usr/bin/readelf";
  const RunResult result = RunProgram({"-n", file.string()}, options);
  std::smatch m;
  static const std::regex kId(R"(Build ID: ([0-9a-f]+))");
  // Empty when the output has no build id line, also when readelf printed nothing.
  return std::regex_search(result.out, m, kId) ? m[1].str() : std::string();
}

// ---------------------------------------------------------------- the table

struct Case {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  // The child's <case> argument.
  const char* action;
  std::vector<std::string> lines;  // patterns after the install line
  int dumps;
  // What the runner reports as exitCode: SIGSEGV is signal 11, so 128 + 11 = 139. SIGHUP is signal
  // 1 and gives 129.
  int end;  // exit code, 128 + signal for a signal
};

// Puts a backslash before each character that has a meaning in a regex, so a path can stand inside
// a pattern: "a.b+c" becomes "a\.b\+c". In the replacement "$&" is the matched character.
std::string Escape(const std::string& text) { return std::regex_replace(text, std::regex(R"([.()+*?\[\]^$|{}\\])"), R"(\$&)"); }

// The expected log, dump count and end for the child's single crash cases. The table is built at
// the first call and kept, so the returned reference stays valid.
const std::vector<Case>& Cases() {
  // The crash lines give the signal in hex, 0xb being 11. The logged code and the process's end
  // can differ: "exit5" ends with 5 but logs -1, as nothing recorded a code. In "third" the child
  // publishes 600 characters and the line must hold the first 511.
  static const std::vector<Case> cases = {
      {"NullWrite", "null",
       {"error crash: unhandled exception 0xb at 0x0 \\(SIGSEGV\\)" + kDump + "b7x-" + kDumpName,
        "info exit: code 139 \\(crash\\)"},
       1, 139},
      {"SecondCrashWritesNoDump", "second",
       {"error crash: first" + kDump + "b7x-" + kDumpName,
        "error crash: unhandled exception 0xb at 0x0 \\(SIGSEGV\\) \\(dump already written\\)",
        "info exit: code 139 \\(crash\\)"},
       1, 139},
      {"EndlessRecursion", "recursion",
       {"error crash: unhandled exception 0xb at 0x[0-9a-f]+ \\(SIGSEGV\\)" + kDump + "b7x-" + kDumpName,
        "info exit: code 139 \\(crash\\)"},
       1, 139},
      {"EndlessRecursionOnAWorker", "workerrecursion",
       {"error crash: unhandled exception 0xb at 0x[0-9a-f]+ \\(SIGSEGV\\)" + kDump + "b7x-" + kDumpName,
        "info exit: code 139 \\(crash\\)"},
       1, 139},
      {"Abort", "abort", {"error crash: abort\\(\\)" + kDump + "b7x-" + kDumpName, "info exit: code 3 \\(abort\\)"}, 1,
       3},
      {"UncaughtException", "throw",
       {"error terminate: uncaught exception: x",
        "error crash: std::terminate \\(C\\+\\+ std::runtime_error: x\\)" + kDump + "b7x-" + kDumpName,
        "info exit: code 3 \\(terminate\\)"},
       1, 3},
      {"PureVirtualCall", "purecall",
       {"error crash: pure virtual function call" + kDump + "b7x-" + kDumpName,
        "info exit: code 3 \\(pure virtual call\\)"},
       1, 3},
      {"ExitWithoutCode", "exit5", {"info exit: code -1 \\(exit without a recorded code\\)"}, 0, 5},
      {"RecordedNormalEnd", "normal", {"info exit: code 0 \\(normal end\\)"}, 0, 0},
      {"ConsoleClose", "sighup",
       {"warn exit: console control event 2 \\(console close\\)", "info exit: code 129 \\(console control event\\)"}, 0,
       128 + 1},
      {"FaultHoldingTheLogMutex", "logmutex",
       {"error crash: unhandled exception 0xb at 0x[0-9a-f]+ \\(SIGSEGV\\)" + kDump + "b7x-" + kDumpName,
        "info exit: code 139 \\(crash\\)"},
       1, 139},
      {"FileMappingCutShort", "cutmap",
       {"error crash: unhandled exception 0xb at 0x0 \\(SIGSEGV\\)" + kDump + "b7x-" + kDumpName,
        "info exit: code 139 \\(crash\\)"},
       1, 139},
      {"ThirdPartyTextCut", "third",
       {"error crash: unhandled exception 0xb at 0x0 \\(SIGSEGV\\)" + kDump + "b7x-" + kDumpName,
        "error crash: third party: " + std::string(511, 't'), "info exit: code 139 \\(crash\\)"},
       1, 139},
  };
  return cases;
}

class CrashCase : public ::testing::TestWithParam<Case> {};

// Runs one row of the table in a fresh folder, then checks the end of the process, the complete
// log from the install line on, and the dumps on disk.
TEST_P(CrashCase, LinesDumpsAndEnd) {
  if (kThreadSanitizer) GTEST_SKIP() << "the crash cases run in the ASan build";
  const Case& c = GetParam();
  const ScratchDir dir;
  const ChildRun run = RunChild(dir.path(), {c.action, dir.path().string(), "b7x"});
  EXPECT_EQ(run.result.exitCode, c.end) << run.result.err;
  // The install line is the same for the whole table but holds the scratch folder, so it is built
  // here and escaped; the row's own patterns follow it.
  std::vector<std::string> patterns = {"info crash reporting: build b7x, dumps to " + Escape(dir.path().string())};
  patterns.insert(patterns.end(), c.lines.begin(), c.lines.end());
  ExpectLines(run.lines, patterns);
  ASSERT_EQ(run.dumps.size(), static_cast<std::size_t>(c.dumps));
  for (const auto& path : run.dumps) {
    const Minidump dump = ReadDump(path);
    // The dump holds one thread even when the process has more, as in "workerrecursion", where the
    // main thread waits in join while the worker overflows its stack.
    EXPECT_EQ(dump.threads.size(), 1u);
    // The crash line names this very file.
    EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [&](const std::string& line) {
      // The patterns accept any folder and time. Here the full path of the file on disk must
      // appear in a line, so a dump logged under another name fails.
      return line.find(", dump " + path.string()) != std::string::npos;
    }));
  }
}

// The row's name replaces the index, giving names such as
// Crash/CrashCase.LinesDumpsAndEnd/NullWrite.
INSTANTIATE_TEST_SUITE_P(Crash, CrashCase, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The main thread faults and, just before its dump is written, a second
// thread aborts: the second logs its line, waits for the first's dump and
// line and leaves the end to it. The dump is whole, its line names it, and
// the exit line and code are the first crash's.
TEST(CrashDump, ASecondThreadCrashingWaitsForTheFirstDump) {
  if (kThreadSanitizer) GTEST_SKIP() << "the crash cases run in the ASan build";
  const ScratchDir dir;
  const ChildRun run = RunChild(dir.path(), {"twocrashes", dir.path().string(), "b7x"});
  EXPECT_EQ(run.result.exitCode, 139) << run.result.err;
  // The abort line comes first although the main thread faulted first: the child's start hook
  // holds back the first dump until the second thread sleeps, and the first crash logs its line
  // once its dump is written.
  ExpectLines(run.lines, {"info crash reporting: build b7x, dumps to .*", "error crash: abort\\(\\) \\(dump already written\\)",
                          "error crash: unhandled exception 0xb at 0x0 \\(SIGSEGV\\)" + kDump + "b7x-" + kDumpName,
                          "info exit: code 139 \\(crash\\)"});
  ASSERT_EQ(run.dumps.size(), 1u);
  // Guards the index below, since a wrong count inside ExpectLines does not stop this test.
  ASSERT_EQ(run.lines.size(), 4u);
  EXPECT_NE(run.lines[2].find(", dump " + run.dumps[0].string()), std::string::npos);
  const Minidump dump = ReadDump(run.dumps[0]);
  ASSERT_TRUE(dump.exception.has_value());
  // On Linux the main thread's id equals the process id, so the pid from the log is enough to tell
  // the two threads apart.
  EXPECT_EQ(dump.exception->threadId, static_cast<std::uint32_t>(run.pid));  // the main thread's crash
}

// ---------------------------------------------------------------- the dump's contents

TEST(CrashDump, NullWriteDumpFollowsTheLayout) {
  if (kThreadSanitizer) GTEST_SKIP() << "the crash cases run in the ASan build";
  const ScratchDir dir;
  const ChildRun run = RunChild(dir.path(), {"null", dir.path().string(), "b7x"});
  ASSERT_EQ(run.dumps.size(), 1u);
  const Minidump dump = ReadDump(run.dumps[0]);
  // Only the low 16 bits are the format's version; the upper half may hold a value of the writer's
  // own.
  EXPECT_EQ(dump.version & 0xffff, 0xa793u);
  // A superset check: the writer may add further streams, but these must be present.
  EXPECT_THAT(dump.streamTypes, ::testing::IsSupersetOf({3u, 4u, 5u, 6u, 7u, 0x47670009u}));
  EXPECT_EQ(dump.architecture, 9);  // AMD64
  EXPECT_EQ(dump.processId, static_cast<std::uint32_t>(run.pid));
  ASSERT_TRUE(dump.exception.has_value());
  EXPECT_EQ(dump.exception->code, 11u);  // SIGSEGV
  EXPECT_EQ(dump.exception->address, 0u);
  EXPECT_EQ(dump.exception->threadId, static_cast<std::uint32_t>(run.pid));  // the main thread
  EXPECT_EQ(dump.exception->contextSize, 1232u);
  ASSERT_EQ(dump.threads.size(), 1u);
  const DumpThread& thread = dump.threads[0];
  EXPECT_EQ(thread.id, static_cast<std::uint32_t>(run.pid));
  EXPECT_GT(thread.stackSize, 0u);
  // The saved stack must contain the stack pointer, from its start up to but not including its
  // end, or a debugger could not walk the frames from it.
  EXPECT_GE(thread.rsp, thread.stackStart);
  EXPECT_LT(thread.rsp, thread.stackStart + thread.stackSize);
  EXPECT_EQ(dump.memoryRanges, 1u);
  // The test program's module, with the build id readelf prints.
  const std::string child = std::filesystem::canonical(HV_CRASH_CHILD).string();
  // The module must carry the path with symbolic links resolved, as the kernel's maps give it, so
  // the child's path is made canonical before the comparison.
  const auto module = std::find_if(dump.modules.begin(), dump.modules.end(),
                                   [&](const DumpModule& m) { return m.name == child; });
  ASSERT_NE(module, dump.modules.end());
  const std::string buildId = ReadelfBuildId(child);
  // Without this, a file without a build id would compare equal to a module without one, and the
  // check below would prove nothing.
  ASSERT_FALSE(buildId.empty());
  EXPECT_EQ(module->buildId, buildId);
  // The faulting write sits in the child program itself, so the instruction pointer must fall
  // inside that module's range.
  EXPECT_GE(thread.rip, module->base);
  EXPECT_LT(thread.rip, module->base + module->size);
  EXPECT_NE(dump.maps.find(child), std::string::npos);
}

// Both arguments are empty strings: the build is then called "dev", the folder is logged as ".",
// and the log and the dump land in the working folder.
TEST(CrashDump, EmptyFolderAndBuild) {
  if (kThreadSanitizer) GTEST_SKIP() << "the crash cases run in the ASan build";
  const ScratchDir dir;
  const ChildRun run = RunChild(dir.path(), {"null", "", ""});
  EXPECT_EQ(run.result.exitCode, 139);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines[0], "info crash reporting: build dev, dumps to .");
  ASSERT_EQ(run.dumps.size(), 1u);
  EXPECT_TRUE(std::regex_match(run.dumps[0].filename().string(), std::regex("hv-crash-dev-" + kDumpName)));
  // The dump is named without a folder in front, so the pattern is spelled out and kDump is not
  // used.
  ExpectLines(run.lines, {"info crash reporting: build dev, dumps to \\.",
                          "error crash: unhandled exception 0xb at 0x0 \\(SIGSEGV\\), dump hv-crash-dev-" + kDumpName,
                          "info exit: code 139 \\(crash\\)"});
}

// The child's library takes over SIGSEGV before the check for "video", and the child resets the
// signal to its default before the one for "audio". A third check, for "pads", finds nothing
// changed and must log nothing. The null write at the end shows that the handler is really back in
// place.
TEST(CrashFilter, ReplacedAndRemovedHandlersAreReportedAndPutBack) {
  if (kThreadSanitizer) GTEST_SKIP() << "the crash cases run in the ASan build";
  const ScratchDir dir;
  const ChildRun run = RunChild(dir.path(), {"filter", dir.path().string(), "b7x", HV_CRASH_FILTER_LIBRARY});
  EXPECT_EQ(run.result.exitCode, 139) << run.result.err;
  ExpectLines(run.lines,
              {"info crash reporting: build b7x, dumps to .*",
               "warn crash reporting: the unhandled exception filter was replaced during video \\(by " +
                   Escape(HV_CRASH_FILTER_LIBRARY) + "\\); the game's is set again",
               "warn crash reporting: the unhandled exception filter was replaced during audio \\(removed\\); the "
               "game's is set again",
               "error crash: unhandled exception 0xb at 0x0 \\(SIGSEGV\\)" + kDump + "b7x-" + kDumpName,
               "info exit: code 139 \\(crash\\)"});
  EXPECT_EQ(run.dumps.size(), 1u);
}

// ---------------------------------------------------------------- hang dumps

TEST(HangDump, MainThreadFromTheWatchdogAndSameSecondReplaces) {
  if (kThreadSanitizer) GTEST_SKIP() << "the crash cases run in the ASan build";
  const ScratchDir dir;
  const ChildRun run = RunChild(dir.path(), {"hang", dir.path().string(), "b7x"});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  // The child prints the path returned by each WriteHangDump call on a line of its own, so the log
  // and the folder can be compared with what the caller was told.
  const std::vector<std::string> paths = SplitLines(run.result.out);
  ASSERT_EQ(paths.size(), 2u);
  // The child returns 0 from main without recording a code, so the process ends with 0 while the
  // log says -1.
  ExpectLines(run.lines, {"info crash reporting: build b7x, dumps to .*",
                          "warn hang: first, dump " + Escape(paths[0]), "warn hang: second, dump " + Escape(paths[1]),
                          "info exit: code -1 \\(exit without a recorded code\\)"});
  for (const std::string& path : paths) {
    EXPECT_TRUE(std::regex_match(std::filesystem::path(path).filename().string(),
                                 std::regex(R"(hv-crash-b7x-[0-9]{8}-[0-9]{6}-hang\.dmp)")));
  }
  // Two dumps in the same second share a name: the second replaced the first.
  const std::set<std::string> distinct(paths.begin(), paths.end());
  // The clock may tick between the two calls: two different names mean two files, equal names mean
  // one. Counting distinct paths covers both without depending on the time.
  ASSERT_EQ(run.dumps.size(), distinct.size());
  const Minidump dump = ReadDump(paths[1]);
  // A hang has no fault behind it, so the dump carries no exception, only the thread.
  EXPECT_FALSE(dump.exception.has_value());
  ASSERT_EQ(dump.threads.size(), 1u);
  const DumpThread& main = dump.threads[0];
  EXPECT_EQ(main.id, static_cast<std::uint32_t>(run.pid));
  // The main thread's registers came with the signal it was sent.
  EXPECT_EQ(main.contextSize, 1232u);
  EXPECT_GE(main.rsp, main.stackStart);
  EXPECT_LT(main.rsp, main.stackStart + main.stackSize);
}

// Another copy of the game dumped in the same second: its file is left byte
// for byte and this copy's dump takes a name of its own, with its pid after
// the time. The other copy's names are made for every second the child may
// run in, so no clock reading decides the result.
TEST(HangDump, AnotherProcesssDumpOfTheSameSecondIsLeftWhole) {
  if (kThreadSanitizer) GTEST_SKIP() << "the crash cases run in the ASan build";
  const ScratchDir dir;
  const std::string kOther = "other copy's dump";
  std::set<std::filesystem::path> others;
  const std::time_t now = std::time(nullptr);
  // From two seconds back to two minutes ahead, 123 seconds in all. A child that dumped later than
  // that would find its plain name free and the test would fail.
  for (std::time_t second = now - 2; second <= now + 120; ++second) {
    std::tm t{};
    ::localtime_r(&second, &t);
    char name[64];
    std::snprintf(name, sizeof(name), "hv-crash-b7x-%04d%02d%02d-%02d%02d%02d-hang.dmp", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // A set, because local time can repeat when the clock is set back; its size is then still the
    // number of files.
    others.insert(dir / name);
    WriteFileText(dir / name, kOther);
  }
  const ChildRun run = RunChild(dir.path(), {"hang", dir.path().string(), "b7x"});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  for (const std::filesystem::path& other : others) EXPECT_EQ(ReadFileText(other), kOther) << other;
  const std::vector<std::string> paths = SplitLines(run.result.out);
  ASSERT_EQ(paths.size(), 2u);
  ExpectLines(run.lines, {"info crash reporting: build b7x, dumps to .*",
                          "warn hang: first, dump " + Escape(paths[0]), "warn hang: second, dump " + Escape(paths[1]),
                          "info exit: code -1 \\(exit without a recorded code\\)"});
  // The plain name is taken, so the pid stands between the time and "-hang". The pid comes from
  // the child's log, which ties the file to this very process.
  const std::regex own("hv-crash-b7x-[0-9]{8}-[0-9]{6}-" + std::to_string(run.pid) + R"(-hang\.dmp)");
  for (const std::string& path : paths) {
    EXPECT_EQ(others.count(path), 0u) << path;
    EXPECT_TRUE(std::regex_match(std::filesystem::path(path).filename().string(), own)) << path;
    const Minidump dump = ReadDump(path);
    ASSERT_EQ(dump.threads.size(), 1u);
    EXPECT_EQ(dump.threads[0].id, static_cast<std::uint32_t>(run.pid));
  }
  // This copy's second dump of one second still replaces its first.
  const std::set<std::string> distinct(paths.begin(), paths.end());
  // The foreign files plus one or two of the child's own, depending on whether its dumps fell into
  // the same second.
  EXPECT_EQ(run.dumps.size(), others.size() + distinct.size());
}

// A file mapping cut short (reading it raises SIGBUS) while the watchdog
// writes a hang dump: the game goes on, and the dump is whole, lists the file
// without a build id and still has the others' ids.
TEST(HangDump, AFileMappingCutShortLeavesTheDumpWhole) {
  if (kThreadSanitizer) GTEST_SKIP() << "the crash cases run in the ASan build";
  const ScratchDir dir;
  const ChildRun run = RunChild(dir.path(), {"cutmaphang", dir.path().string(), "b7x"});
  // Exit code 0 also shows that the SIGBUS raised by reading the file did not end the process.
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  const std::vector<std::string> paths = SplitLines(run.result.out);
  ASSERT_EQ(paths.size(), 1u);
  ExpectLines(run.lines, {"info crash reporting: build b7x, dumps to .*", "warn hang: cut, dump " + Escape(paths[0]),
                          "info exit: code -1 \\(exit without a recorded code\\)"});
  ASSERT_EQ(run.dumps.size(), 1u);
  const Minidump dump = ReadDump(paths[0]);
  ASSERT_EQ(dump.threads.size(), 1u);
  // The file's folder is resolved first, as the module list is compared by the mapped path, which
  // has no symbolic links in it.
  const std::string cut = (std::filesystem::canonical(dir.path()) / "data.bin").string();
  const auto cutModule = std::find_if(dump.modules.begin(), dump.modules.end(),
                                      [&](const DumpModule& m) { return m.name == cut; });
  ASSERT_NE(cutModule, dump.modules.end());
  // Its pages can no longer be read, so there is no id to find; the module must be listed all the
  // same.
  EXPECT_EQ(cutModule->buildId, "");
  const std::string child = std::filesystem::canonical(HV_CRASH_CHILD).string();
  const auto childModule = std::find_if(dump.modules.begin(), dump.modules.end(),
                                        [&](const DumpModule& m) { return m.name == child; });
  ASSERT_NE(childModule, dump.modules.end());
  EXPECT_EQ(childModule->buildId, ReadelfBuildId(child));
}

// The child cannot create hv.log in the locked folder either, so RunChild, which reads that file,
// is not used and the lines are looked for on the standard error output.
TEST(HangDump, UnwritableFolderSaysNotWritten) {
  if (kThreadSanitizer) GTEST_SKIP() << "the crash cases run in the ASan build";
  const ScratchDir dir;
  const std::filesystem::path folder = dir / "locked";
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0555);
  // Permission bits do not stop root, so the child has to run without root's rights for the folder
  // to count as unwritable.
  RunUnprivileged([&] {
    RunOptions options;
    options.workDir = dir.path();
    options.program = HV_CRASH_CHILD;
    options.env["ASAN_OPTIONS"] = kAsanOptions;
    const RunResult result = RunProgram({"hang", folder.string(), "b7x"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // This is the raw line, not passed through LevelLine, so the padding after "warn" is still
    // there.
    EXPECT_THAT(result.err, ::testing::HasSubstr("warn  hang: first, dump not written\n"));
    EXPECT_THAT(result.err, ::testing::HasSubstr("warn  hang: second, dump not written\n"));
  });
  EXPECT_TRUE(Dumps(folder).empty());
}

// ---------------------------------------------------------------- local time in the names

// The names of dumps of build b7x with `suffix` for every second from `from`
// to two minutes after it, in the time zone `zone` (a TZ value) as
// localtime_r reads it. The test's own zone is put back after.
std::set<std::string> NamesInZone(const char* zone, const char* suffix, std::time_t from) {
  const char* own = std::getenv("TZ");
  // Copied at once, since setenv may invalidate the pointer from getenv. An unset TZ is kept apart
  // from an empty one because the two can select different zones, and the end of the function
  // restores whichever it was.
  const std::optional<std::string> saved = own ? std::optional<std::string>(own) : std::nullopt;
  ::setenv("TZ", zone, 1);
  ::tzset();
  std::set<std::string> names;
  // Both ends count, so 121 seconds are tried. TZ values have the sign reversed: in "XYZ-5" local
  // time is five hours ahead, so 12:00:00 UTC gives a name with 170000.
  for (std::time_t second = from; second <= from + 120; ++second) {
    std::tm t{};
    ::localtime_r(&second, &t);
    char name[64];
    std::snprintf(name, sizeof(name), "hv-crash-b7x-%04d%02d%02d-%02d%02d%02d%s.dmp", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, suffix);
    names.insert(name);
  }
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  return names;
}

struct ZoneCase {
  const char* action;
  // What stands between the time and ".dmp": "-hang" for a hang dump, empty for a crash dump.
  const char* suffix;
  int end;
};

class ZoneChange : public ::testing::TestWithParam<ZoneCase> {};

// The child installs the handler in UTC and then moves to UTC+5: the hang
// dump (an ordinary thread) is named by the local time it is written at, and
// so is the crash dump (a signal handler) once the zone was read again. The
// names are made for every second the child may run in, so no clock reading
// decides the result.
TEST_P(ZoneChange, TheNameHasTheLocalTimeOfTheDump) {
  if (kThreadSanitizer) GTEST_SKIP() << "the crash cases run in the ASan build";
  const ZoneCase& c = GetParam();
  const ScratchDir dir;
  // Read before the child starts, with two seconds to spare. The names reach 120 seconds past it,
  // so the dump has to be written within about 118 seconds from here.
  const std::time_t from = std::time(nullptr) - 2;
  // TZ is set for the child alone, which gives it a known zone at the install whatever the zone of
  // the machine.
  const ChildRun run = RunChild(dir.path(), {c.action, dir.path().string(), "b7x"}, {{"TZ", "UTC0"}});
  EXPECT_EQ(run.result.exitCode, c.end) << run.result.err;
  ASSERT_EQ(run.dumps.size(), 1u) << run.result.err;
  const std::string name = run.dumps[0].filename().string();
  // A dump named by the zone of the install would be five hours off and so far outside the two
  // minutes of names.
  EXPECT_EQ(NamesInZone("XYZ-5", c.suffix, from).count(name), 1u) << name << " is not a time of UTC+5 near now";
}

INSTANTIATE_TEST_SUITE_P(Zone, ZoneChange,
                         ::testing::Values(ZoneCase{"zonehang", "-hang", 0}, ZoneCase{"zonecrash", "", 139}),
                         [](const auto& info) { return std::string(info.param.action); });

// ---------------------------------------------------------------- third party text

// One thread keeps publishing while another writes the crash dump: the line
// holds one whole text (and ThreadSanitizer finds no race).
TEST(ThirdParty, PublishingWhileACrashDumpIsWritten) {
  // There is no skip here: the child calls WriteCrashDump itself and takes no fault, so the test
  // also runs under ThreadSanitizer and the child ends with 0.
  const ScratchDir dir;
  const ChildRun run = RunChild(dir.path(), {"thirdrace", dir.path().string(), "b7x"});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  // The two texts differ in length, 12 and 13 characters, so a mix such as the start of one with
  // the tail of the other fails the pattern.
  ExpectLines(run.lines, {"info crash reporting: build b7x, dumps to .*", "error crash: race" + kDump + "b7x-" + kDumpName,
                          "error crash: third party: (overlay-a\\.so|overlay-bb\\.so)",
                          "info exit: code -1 \\(exit without a recorded code\\)"});
}

// ---------------------------------------------------------------- the program

struct ProgramCase {
  // Serves three times: as the value of HV_TEST_CRASH, as the text of the marker line in the log
  // and as the test's name.
  const char* value;
  std::vector<std::string> lines;  // after "crash test: <value>"
  int end;
};

class ProgramCrash : public ::testing::TestWithParam<ProgramCase> {};

// Here the handler is tried inside the program and not the child: options.program keeps its
// default, and the environment variable selects the crash.
TEST_P(ProgramCrash, OneDumpBesideTheLog) {
  if (kThreadSanitizer) GTEST_SKIP() << "the program runs in the ASan build";
  const ProgramCase& c = GetParam();
  const ScratchDir dir;
  RunOptions options;
  options.workDir = dir.path();
  options.env["HV_TEST_CRASH"] = c.value;
  options.env["ASAN_OPTIONS"] = kAsanOptions;
  const RunResult result = RunProgram({"--headless"}, options);
  EXPECT_EQ(result.exitCode, c.end) << result.err;
  std::vector<std::string> lines;
  bool started = false;
  for (const std::string& raw : SplitLines(ReadFileText(dir / "hv.log"))) {
    const std::string line = LevelLine(raw);
    // What the program logs while starting is not of interest, so collecting begins after this
    // marker, which itself is left out. If the marker is missing, `lines` stays empty and the
    // comparison fails.
    if (line == std::string("info crash test: ") + c.value) {
      started = true;
      continue;
    }
    if (started) lines.push_back(line);
  }
  ExpectLines(lines, c.lines);
  // The program's dump belongs in the working folder, where its log was read from.
  const auto dumps = Dumps(dir.path());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(ReadDump(dumps[0]).threads.size(), 1u);
}

// The program names its dump without a folder, and its build name is not known here, so lower case
// letters and digits are accepted. It is built from kDumpName, which is defined earlier in the
// same source and so is already initialised.
const std::string kProgramDump = R"(, dump hv-crash-[0-9a-z]+-)" + kDumpName;

// Only "access" ends by the signal, with 139; the other four end with 3 and differ in the reason
// on the exit line. "terminate" has no exception in flight, so its crash line names no type, while
// "throw" must show the type and the text.
INSTANTIATE_TEST_SUITE_P(
    Program, ProgramCrash,
    ::testing::Values(
        ProgramCase{"access",
                    {"error crash: unhandled exception 0xb at 0x0 \\(SIGSEGV\\)" + kProgramDump,
                     "info exit: code 139 \\(crash\\)"},
                    139},
        ProgramCase{"throw",
                    {"error terminate: uncaught exception: crash test: .*",
                     "error crash: std::terminate \\(C\\+\\+ std::system_error: crash test: .*\\)" + kProgramDump,
                     "info exit: code 3 \\(terminate\\)"},
                    3},
        ProgramCase{"terminate",
                    {"error terminate: called with no active exception", "error crash: std::terminate" + kProgramDump,
                     "info exit: code 3 \\(terminate\\)"},
                    3},
        ProgramCase{"abort", {"error crash: abort\\(\\)" + kProgramDump, "info exit: code 3 \\(abort\\)"}, 3},
        ProgramCase{"purecall",
                    {"error crash: pure virtual function call" + kProgramDump, "info exit: code 3 \\(pure virtual call\\)"},
                    3}),
    [](const auto& info) { return std::string(info.param.value); });

}  // namespace
}  // namespace hv::test
