// Log copies beside crash dumps, over a scratch log folder whose file times
// are set by hand; and for real: a crashed run of the program, then a second
// start.
#include "update/report/log_copies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "support/common/scratch.h"
#include "update/report/report_files.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::ReadFileText;
using test::ScratchDir;

constexpr std::size_t kMiB = 1048576;

enum class Named { kNowhere, kHead, kTail };

struct CopyCase {
  const char* label;
  bool log;                                  // a log exists at all
  std::size_t logSize;                       // bytes of the log, roughly
  Named named;                               // where the log names the dump
  const char* suffix;                        // "" or "-hang"
  int dumpAfterLogSeconds;                   // dump's time minus the log's
  std::optional<std::string> crashLogBefore; // an existing crash log
  bool copied;
};

class LogCopies : public ::testing::TestWithParam<CopyCase> {};

TEST_P(LogCopies, CopyOnlyForTheDumpsTheLogBelongsTo) {
  const CopyCase& c = GetParam();
  const ScratchDir dir;
  const std::string dumpName = std::string("hv-crash-dev-20260101-120000") + c.suffix + ".dmp";
  const fs::path dump = dir / dumpName;
  const fs::path log = dir / "hv.log";
  test::WriteFileText(dump, "MDMP");
  if (c.crashLogBefore) test::WriteFileText(CrashLogOf(dump), *c.crashLogBefore);

  std::string text;
  if (c.log) {
    const std::string line = "error crash: unhandled exception, dump " + dumpName + "\n";
    if (c.named == Named::kHead) text += line;
    text += std::string(c.logSize, 'x');
    if (c.named == Named::kTail) text += line;
    text += "info  exit: code 139 (crash)\n";
    test::WriteFileText(log, text);
    const auto logTime = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(log, logTime);
    fs::last_write_time(dump, logTime + std::chrono::seconds(c.dumpAfterLogSeconds));
  }

  CopyLogToCrashDumps(log);

  if (c.crashLogBefore) {
    EXPECT_EQ(ReadFileText(CrashLogOf(dump)), *c.crashLogBefore);
  } else if (c.copied) {
    EXPECT_TRUE(ReadFileText(CrashLogOf(dump)) == text) << "the copy is not the whole log";
  } else {
    EXPECT_FALSE(fs::exists(CrashLogOf(dump)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogCopies,
    ::testing::Values(
        CopyCase{"NoLogYet", false, 0, Named::kNowhere, "", 0, std::nullopt, false},
        CopyCase{"LogNamesNoDump", true, 100, Named::kNowhere, "", 0, std::nullopt, false},
        CopyCase{"ExistingCrashLogIsKept", true, 100, Named::kTail, "", 0, std::string("the crashed run\n"), false},
        CopyCase{"NamedOnlyBeforeTheLast4MiB", true, 5 * kMiB, Named::kHead, "", 0, std::nullopt, false},
        CopyCase{"NamedInTheTailOfABigLog", true, 5 * kMiB, Named::kTail, "", 0, std::nullopt, true},
        CopyCase{"Dump61sAfterTheLog", true, 100, Named::kTail, "", 61, std::nullopt, false},
        CopyCase{"Dump60sAfterTheLog", true, 100, Named::kTail, "", 60, std::nullopt, true},
        CopyCase{"DumpLongBeforeTheLog", true, 100, Named::kTail, "", -3600, std::nullopt, true},
        CopyCase{"HangDump61sAfterTheLog", true, 100, Named::kTail, "-hang", 61, std::nullopt, false},
        CopyCase{"HangDump60sAfterTheLog", true, 100, Named::kTail, "-hang", 60, std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A second running copy of the game logs to hv-<pid>.log beside hv.log: a
// dump that only such a log names gets that log as its crash log, by the
// same rules.
struct OtherLogCase {
  const char* label;
  const char* otherLog;      // the file name of the log that names the dump
  int dumpAfterLogSeconds;   // dump's time minus that log's
  bool copied;
};

class OtherCopysLog : public ::testing::TestWithParam<OtherLogCase> {};

TEST_P(OtherCopysLog, CopiedWhenItNamesTheDump) {
  const OtherLogCase& c = GetParam();
  const ScratchDir dir;
  const fs::path dump = dir / "hv-crash-dev-20250101-120000.dmp";
  test::WriteFileText(dump, "MDMP");
  test::WriteFileText(dir / "hv.log", "info  start\ninfo  exit: code 0 (quit)\n");
  const std::string other = "info  start\nerror crash: unhandled exception 0xb at 0x0 (SIGSEGV), dump " +
                            dump.string() + "\ninfo  exit: code 139 (crash)\n";
  test::WriteFileText(dir / c.otherLog, other);
  const auto logTime = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(dir / c.otherLog, logTime);
  fs::last_write_time(dump, logTime + std::chrono::seconds(c.dumpAfterLogSeconds));

  CopyLogToCrashDumps(dir / "hv.log");

  if (c.copied) {
    EXPECT_TRUE(ReadFileText(CrashLogOf(dump)) == other) << "the copy is not the other copy's whole log";
    EXPECT_EQ(LogOfCrashDump(dir / "hv.log", dump), dir / c.otherLog);
  } else {
    EXPECT_FALSE(fs::exists(CrashLogOf(dump)));
    EXPECT_EQ(LogOfCrashDump(dir / "hv.log", dump), std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OtherCopysLog,
                         ::testing::Values(OtherLogCase{"NamesTheDump", "hv-4242.log", 0, true},
                                           OtherLogCase{"Dump61sAfterIt", "hv-4242.log", 61, false},
                                           OtherLogCase{"NotACopysLogName", "hv-4242a.log", 0, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(LogCopies, LogThatIsAFolderCopiesNothing) {
  const ScratchDir dir;
  fs::create_directory(dir / "hv.log");
  test::WriteFileText(dir / "hv-crash-dev-20260101-120000.dmp", "MDMP");
  CopyLogToCrashDumps(dir / "hv.log");
  EXPECT_FALSE(fs::exists(dir / "hv-crash-dev-20260101-120000.log"));
}

// The copy creates its file exclusively: a crash log that appears between
// the check and the copy stays as it is.
TEST(LogCopies, CopyNeverReplacesAFile) {
  const ScratchDir dir;
  test::WriteFileText(dir / "hv.log", "this run\n");
  test::WriteFileText(dir / "crash.log", "written meanwhile\n");
  EXPECT_FALSE(CopyToNewFile(dir / "hv.log", dir / "crash.log"));
  EXPECT_EQ(ReadFileText(dir / "crash.log"), "written meanwhile\n");

  EXPECT_TRUE(CopyToNewFile(dir / "hv.log", dir / "new.log"));
  EXPECT_EQ(ReadFileText(dir / "new.log"), "this run\n");
  // A missing source leaves no file behind.
  EXPECT_FALSE(CopyToNewFile(dir / "missing.log", dir / "other.log"));
  EXPECT_FALSE(fs::exists(dir / "other.log"));
}

// The program crashes in a scratch installation; the next start keeps the
// crashed run's log beside the dump before it moves the log away.
TEST(LogCopies, CrashedRunsLogStaysBesideItsDump) {
  const ScratchDir dir;
  const fs::path exe = test::InstallHvCopy(dir / "bin");
  test::RunOptions options{dir.path(), exe};
  options.env["HV_HEADLESS_USER_DATA"] = "1";  // logs in the data folder, like a player's run
  options.env["ASAN_OPTIONS"] = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0";
  options.env["HV_TEST_CRASH"] = "access";
  const std::vector<std::string> args = {"--headless", "--game", "/nonexistent"};
  const test::RunResult crashed = test::RunProgram(args, options);
  EXPECT_EQ(crashed.exitCode, 139) << crashed.err;
  const fs::path data = dir / "bin" / "data";
  const std::string crashedLog = ReadFileText(data / "hv.log");
  const std::vector<fs::path> dumps = ListCrashDumps(data);
  ASSERT_EQ(dumps.size(), 1u) << crashedLog;

  options.env["HV_TEST_CRASH"] = std::nullopt;
  const test::RunResult next = test::RunProgram(args, options);
  EXPECT_EQ(next.exitCode, 1) << next.err;
  EXPECT_TRUE(ReadFileText(CrashLogOf(dumps[0])) == crashedLog);
  EXPECT_NE(ReadFileText(data / "hv.log"), crashedLog);
}

}  // namespace
}  // namespace hv
