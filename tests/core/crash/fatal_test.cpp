// The fatal exit and the out-of-memory box at the end of a process, each
// case in tests/core/crash/fatal_child: the lines of hv.log in order, the
// box the child recorded, what ran at the end and how the child ended.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "display/scoped_env.h"
#include "minidump_reader.h"
#include "support/common/scratch.h"
#include "core/crash/out_of_memory.h"

namespace hv::test {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

const std::string kDumpName = R"(hv-crash-b7x-[0-9]{8}-[0-9]{6}\.dmp)";

std::string Escape(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.()+*?\[\]^$|{}\\])"), R"(\$&)");
}

struct Box {
  std::string flags;
  std::string title;
  std::string text;
};

struct FatalRun {
  RunResult result;
  std::vector<std::string> lines;  // "level text" after the install line
  std::vector<Box> boxes;
  long pid = 0;
};

FatalRun RunFatalChild(const std::filesystem::path& workDir, const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env = {}) {
  RunOptions options;
  options.workDir = workDir;
  options.program = HV_FATAL_CHILD;
  options.env = env;
  options.env["ASAN_OPTIONS"] = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0";
  // No box of the system's may reach a screen.
  options.env["DISPLAY"] = std::nullopt;
  options.env["WAYLAND_DISPLAY"] = std::nullopt;
  FatalRun run;
  run.result = RunProgram(args, options);
  static const std::regex kLine(R"(^\[ *[0-9]+\.[0-9]{3}\] (\w+) +(.*)$)");
  bool installed = false;
  for (const std::string& raw : SplitLines(ReadFileText(workDir / "hv.log"))) {
    std::smatch m;
    const std::string line = std::regex_match(raw, m, kLine) ? m[1].str() + " " + m[2].str() : "unparsed: " + raw;
    if (std::sscanf(line.c_str(), "info child: pid %ld", &run.pid) == 1) continue;
    if (installed) run.lines.push_back(line);
    if (line.rfind("info crash reporting: build b7x", 0) == 0) installed = true;
  }
  for (int i = 1; std::filesystem::exists(workDir / ("box-" + std::to_string(i) + ".txt")); ++i) {
    const std::string record = ReadFileText(workDir / ("box-" + std::to_string(i) + ".txt"));
    const std::size_t first = record.find('\n');
    const std::size_t second = record.find('\n', first + 1);
    run.boxes.push_back({record.substr(0, first), record.substr(first + 1, second - first - 1),
                         record.substr(second + 1)});
  }
  return run;
}

void ExpectLines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
  ASSERT_EQ(lines.size(), patterns.size()) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
        << "line " << i << ": " << lines[i] << "\n  expected: " << patterns[i];
  }
}

std::string FatalBoxText(const std::string& folder) {
  return "Halvane stopped: device lost\n\nThe log and a crash dump were written to:\n" + folder +
         "\n\nPlease send hv.log and the .dmp file with your report.";
}

// ---------------------------------------------------------------- without a box

struct EndCase {
  const char* name;
  const char* action;
  std::vector<std::string> lines;  // patterns; "<dir>" is the dump folder
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class FatalEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(FatalEnd, LinesInOrderNoBoxAndNothingRunsAfterwards) {
  if (kThreadSanitizer) GTEST_SKIP() << "the fatal cases run in the ASan build";
  const EndCase& c = GetParam();
  const ScratchDir dir;
  const FatalRun run = RunFatalChild(dir.path(), {c.action, dir.path().string(), "nobox"});
  EXPECT_EQ(run.result.exitCode, 3) << run.result.err;
  std::vector<std::string> patterns;
  for (const std::string& line : c.lines) {
    patterns.push_back(std::regex_replace(line, std::regex("<dir>"), Escape(dir.path().string())));
  }
  ExpectLines(run.lines, patterns);
  EXPECT_TRUE(run.boxes.empty());
  // Neither the exit hook nor the static destructor ran.
  EXPECT_EQ(run.result.out, "");
}

const std::string kFatalLine = "error fatal: device lost";
const std::string kCrashLine = "error crash: device lost, dump <dir>/" + kDumpName;
const std::string kExitLine = "info exit: code 3 \\(fatal error\\)";

INSTANTIATE_TEST_SUITE_P(
    Fatal, FatalEnd,
    ::testing::Values(EndCase{"Main", "fatal", {kFatalLine, kCrashLine, kExitLine}},
                      EndCase{"ThirdPartyText",
                              "third",
                              {kFatalLine, kCrashLine, "error crash: third party: overlay\\.so", kExitLine}},
                      EndCase{"WorkerThread", "thread", {kFatalLine, kCrashLine, kExitLine}}),
    [](const auto& info) { return std::string(info.param.name); });

// The child's exit hook and static destructor do write when the process
// ends normally, so their absence above means something.
TEST(Fatal, ExitHookAndStaticDestructorRunAtANormalEnd) {
  if (kThreadSanitizer) GTEST_SKIP() << "the fatal cases run in the ASan build";
  const ScratchDir dir;
  const FatalRun run = RunFatalChild(dir.path(), {"return", dir.path().string(), "nobox"});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_THAT(run.result.out, ::testing::HasSubstr("atexit hook ran\n"));
  EXPECT_THAT(run.result.out, ::testing::HasSubstr("static destructor ran\n"));
}

// The dump describes the thread that called Fatal, not the main thread.
// This one runs under ThreadSanitizer too; the process ends with _exit, so a
// report shows only in the error output.
TEST(Fatal, FromAWorkerThreadTheDumpIsThatThreads) {
  const ScratchDir dir;
  const FatalRun run = RunFatalChild(dir.path(), {"thread", dir.path().string(), "nobox"});
  EXPECT_EQ(run.result.exitCode, 3) << run.result.err;
  EXPECT_THAT(run.result.err, ::testing::Not(::testing::HasSubstr("ThreadSanitizer")));
  std::vector<std::filesystem::path> dumps;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().extension() == ".dmp") dumps.push_back(entry.path());
  }
  ASSERT_EQ(dumps.size(), 1u);
  std::string error;
  const std::optional<Minidump> dump = ReadMinidump(ReadFileBytes(dumps[0]), error);
  ASSERT_TRUE(dump.has_value()) << error;
  ASSERT_EQ(dump->threads.size(), 1u);
  EXPECT_NE(dump->threads[0].id, 0u);
  EXPECT_NE(dump->threads[0].id, static_cast<std::uint32_t>(run.pid));
}

// ---------------------------------------------------------------- with the box

struct BoxCase {
  const char* name;
  const char* action;
  const char* folder;     // the dump folder setting under the scratch folder; "" = none
  const char* box;        // the child's box mode
  const char* crashLine;  // after "error crash: device lost"; "<dir>" is the scratch folder
  const char* shown;      // the folder the box names; "<dir>" is the scratch folder; null: no box recorded
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class FatalBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(FatalBox, TextNamesTheFolderAndTheEndFollows) {
  if (kThreadSanitizer) GTEST_SKIP() << "the fatal cases run in the ASan build";
  const BoxCase& c = GetParam();
  const ScratchDir dir;
  std::filesystem::create_directory(dir / "dumps");
  // The working folder as the child sees it.
  const std::string base = std::filesystem::canonical(dir.path()).string();
  const std::string folder = std::string(c.folder).empty() ? std::string() : base + "/" + c.folder;
  const FatalRun run = RunFatalChild(dir.path(), {c.action, folder, c.box});
  EXPECT_EQ(run.result.exitCode, 3) << run.result.err;
  std::vector<std::string> patterns;
  if (std::string_view(c.action) == "after-dump") patterns.push_back("error crash: earlier, dump .*");
  patterns.push_back(kFatalLine);
  patterns.push_back("error crash: device lost" +
                     std::regex_replace(std::string(c.crashLine), std::regex("<dir>"), Escape(base)));
  patterns.push_back(kExitLine);
  ExpectLines(run.lines, patterns);
  if (c.shown == nullptr) {
    EXPECT_TRUE(run.boxes.empty());
  } else {
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].flags, "16");  // the error icon
    EXPECT_EQ(run.boxes[0].title, "Halvane");
    EXPECT_EQ(run.boxes[0].text,
              FatalBoxText(std::regex_replace(std::string(c.shown), std::regex("<dir>"), base)));
  }
  EXPECT_EQ(run.result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Fatal, FatalBox,
    ::testing::Values(
        // The setting as it is, since this call wrote no dump.
        BoxCase{"AfterAnEarlierDump", "after-dump", "dumps/", "record", " \\(dump already written\\)",
                "<dir>/dumps/"},
        // The folder of the fresh dump.
        BoxCase{"FreshDump", "fatal", "dumps/", "record", ", dump <dir>/dumps/hv-crash-.*", "<dir>/dumps"},
        // No dump could be written: the box still names the setting.
        BoxCase{"NoDumpWritten", "fatal", "missing", "record", ", dump not written", "<dir>/missing"},
        // Dumps in the working folder: the box names it in full.
        BoxCase{"WorkingFolder", "fatal", "", "record", ", dump hv-crash-.*", "<dir>"},
        // A box that cannot be shown changes nothing that follows.
        BoxCase{"BoxNotShown", "fatal", "dumps", "refuse", ", dump <dir>/dumps/hv-crash-.*", "<dir>/dumps"},
        BoxCase{"NoDisplay", "fatal", "dumps", "system", ", dump <dir>/dumps/hv-crash-.*", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- an uncaught std::bad_alloc

struct OutOfMemoryCase {
  const char* name;
  const char* headroomMb;
  bool box;
};
void PrintTo(const OutOfMemoryCase& c, std::ostream* os) { *os << c.name; }

class UncaughtBadAlloc : public ::testing::TestWithParam<OutOfMemoryCase> {};

TEST_P(UncaughtBadAlloc, TerminateLinesThenTheBoxWhenMemoryIsShort) {
  if (kThreadSanitizer) GTEST_SKIP() << "the fatal cases run in the ASan build";
  const OutOfMemoryCase& c = GetParam();
  const ScratchDir dir;
  const std::map<std::string, std::optional<std::string>> german = {
      {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", "de_DE.UTF-8"}};
  const FatalRun run =
      RunFatalChild(dir.path(), {"bad_alloc", dir.path().string(), "record", c.headroomMb, "x11"}, german);
  EXPECT_EQ(run.result.exitCode, 3) << run.result.err;
  ExpectLines(run.lines, {"error terminate: uncaught exception: std::bad_alloc",
                          "error crash: std::terminate \\(C\\+\\+ std::bad_alloc: std::bad_alloc\\), dump " +
                              Escape(dir.path().string()) + "/" + kDumpName,
                          "info exit: code 3 \\(terminate\\)"});
  if (!c.box) {
    EXPECT_TRUE(run.boxes.empty());
    return;
  }
  ScopedEnv env;
  env.Unset("LC_ALL").Unset("LC_MESSAGES").Set("LANG", "de_DE.UTF-8");
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].flags, "16");
  EXPECT_EQ(run.boxes[0].title, "Halvane");
  EXPECT_EQ(run.boxes[0].text, OutOfMemoryText());
  EXPECT_THAT(run.boxes[0].text, ::testing::HasSubstr("Arbeitsspeicher"));
}

INSTANTIATE_TEST_SUITE_P(Fatal, UncaughtBadAlloc,
                         ::testing::Values(OutOfMemoryCase{"ShortOfMemory", "100", true},
                                           OutOfMemoryCase{"EnoughMemory", "500", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hv::test
