// The speech runtime's loading over the fake runtime in a scratch voice
// folder. The runtime is process-wide and a success is final, so every
// scenario loads in a child process of its own and hands back what it saw:
// each load's result and log lines, the chosen variant, and what the fake
// libraries were given.
#include "voice/speech_runtime.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/speech_runtime/fake_speech_runtime.h"
#include "voice/speech_library.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::FakeCpuVariant;
using test::FakeWhisper;

// Readers of a processor with every register state on, with AVX but no
// AVX-512 state, with only SSE state, and without a brand.
CpuInfo AllRegisters() { return {"Fake CPU", 0x600e7}; }
// With 0x7 the haswell mask passes (0x7 & 0x6 is 0x6) and the zen4 mask does not (0x7 & 0xE6 is
// 0x6, not 0xE6). That makes this the reader for telling the two apart.
CpuInfo AvxOnly() { return {"Fake CPU", 0x7}; }
CpuInfo SseOnly() { return {"Fake CPU", 0x3}; }
CpuInfo Unnamed() { return {"", 0x3}; }

// One load as the child reported it. The lines are those logged during that load alone.
struct Load {
  bool ok = false;
  // The VoiceDetail as a number, since it crosses the pipe as text; tests compare it with a cast
  // of the enumerator.
  int detail = -1;
  std::vector<std::string> lines;  // "level text"
};

// What the parent rebuilds from the child's report. When the pipe or the fork fails it comes back
// empty, so tests check loads.size() before they index.
struct Outcome {
  std::vector<Load> loads;
  std::string chosen;
  test::FakeRegistration registration;
  // Files in the order the fakes noted them, one entry per load, so a library loaded twice stands
  // here twice.
  std::vector<std::string> variantsLoaded;
  std::vector<std::string> extra;  // what the scenario's `after` noted
};

// What the child does. The callbacks run in the child's copy of memory: what they change in
// captured variables is lost to the parent, and results have to travel through the notes or the
// scratch folder.
struct Scenario {
  std::map<std::string, std::string> env;
  CpuInfoReader cpu = &AllRegisters;
  // How often the same process calls LoadSpeechRuntime. More than one shows what an earlier result
  // leaves behind.
  int loads = 1;
  std::function<void()> between;                            // in the child, between loads
  std::function<void(std::vector<std::string>&)> after;     // in the child, after the loads, under a capture
};

// Runs `scenario`'s loads from `folder` in a child process; the child's
// findings come back through a pipe as tagged lines.
Outcome RunInChild(const fs::path& folder, const Scenario& scenario) {
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  // The fork copies stdio buffers too. Flushing first keeps pending test output from existing in
  // both processes and being printed twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "no fork";
    return {};
  }
  // The child must not return into the test framework, or the remaining tests would run twice. It
  // builds its report, writes it and leaves through _exit, which skips exit handlers and static
  // destructors.
  if (child == 0) {
    ::close(fds[0]);
    std::string report;
    // An exception must not climb out of the child into gtest's frames. It becomes a report line,
    // and as the "end" line is then not reached, the parent fails the test and prints the text.
    try {
      ::unsetenv("HV_VOICE_CPU");
      ::unsetenv("HV_VOICE_LOAD_STALL_MS");
      // Set after the two variables are cleared, so a value from the developer's shell cannot
      // change a scenario that does not ask for it.
      for (const auto& [name, value] : scenario.env) ::setenv(name.c_str(), value.c_str(), 1);
      for (int i = 0; i < scenario.loads; ++i) {
        // Skipped before the first load, so two loads run it once.
        if (i > 0 && scenario.between) scenario.between();
        // Loading is the mark for "not written": a load that leaves the detail alone reports this
        // value back.
        VoiceDetail detail = VoiceDetail::Loading;
        bool ok = false;
        std::vector<std::string> lines;
        {
          // The capture lives for one load, which is what ties log lines to their load. Lines
          // logged by `between` fall outside it.
          test::LogCapture capture;
          ok = LoadSpeechRuntime(folder, detail, scenario.cpu);
          lines = capture.LevelLines();
        }
        // The flag is one digit followed by one space, as the parser reads it by position: success
        // with detail 0 would be "load 1 0".
        report += "load " + std::to_string(ok ? 1 : 0) + " " + std::to_string(static_cast<int>(detail)) + "\n";
        for (const std::string& line : lines) report += "line " + line + "\n";
      }
      report += "chosen " + ChosenCpuVariant() + "\n";
      // Read once after all the loads, so a count of 1 after two loads means that the second
      // registered nothing.
      const test::FakeRegistration reg = test::RegisteredCpuVariant(folder);
      // The library name goes last because it can be empty; the two numbers before it then still
      // parse.
      report += "registered " + std::to_string(reg.count) + " " + std::to_string(reg.apiVersion) + " " +
                reg.library + "\n";
      for (const std::string& file : test::CpuVariantsLoaded(folder)) report += "variant " + file + "\n";
      if (scenario.after) {
        std::vector<std::string> notes;
        // A second capture, for what `after` itself provokes. Its log lines are appended behind
        // the notes, so in `extra` the notes come first even when a line was logged earlier.
        test::LogCapture capture;
        scenario.after(notes);
        for (const std::string& line : capture.LevelLines()) notes.push_back(line);
        for (const std::string& note : notes) report += "extra " + note + "\n";
      }
      // Proof that the report is whole. A crash, an exception or a broken write leaves it out.
      report += "end\n";
    } catch (const std::exception& e) {
      report += std::string("exception ") + e.what() + "\n";
    }
    std::size_t written = 0;
    // A pipe may take fewer bytes than offered, so the write goes on from where the last one
    // stopped. An error ends the loop, and the parent notices by the absent "end".
    while (written < report.size()) {
      const ssize_t n = ::write(fds[1], report.data() + written, report.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  // Reads up to end of file, which comes when no write end is open any more; hence the parent
  // closed its own copy first. Draining before waitpid matters as well: a report larger than the
  // pipe's buffer would block the child in write while the parent waited for its exit.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A signal or a non-zero status fails the test here, with the raw report as the hint. Parsing
  // continues, so the findings up to that point are still returned.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status << "\n"
                                                             << text;
  Outcome out;
  bool ended = false;
  for (const std::string& line : test::SplitLines(text)) {
    // Only the first space splits, so the rest keeps its own spaces: "line info voice: x" gives
    // the tag "line" and the rest "info voice: x".
    const std::size_t space = line.find(' ');
    const std::string tag = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (tag == "load") {
      Load load;
      // In a rest of "1 0" the flag is at index 0 and the detail starts at index 2.
      load.ok = rest[0] == '1';
      load.detail = std::atoi(rest.c_str() + 2);
      out.loads.push_back(load);
    } else if (tag == "line" && !out.loads.empty()) {
      // Log lines follow their "load" line in the report, so they belong to the load added last.
      out.loads.back().lines.push_back(rest);
    } else if (tag == "chosen") {
      out.chosen = rest;
    } else if (tag == "registered") {
      char library[512] = {};
      // The width 511 leaves room for the terminator in 512 bytes. With an empty name the third
      // field is not matched and the zeroed buffer yields "".
      std::sscanf(rest.c_str(), "%d %d %511s", &out.registration.count, &out.registration.apiVersion, library);
      out.registration.library = library;
    } else if (tag == "variant") {
      out.variantsLoaded.push_back(rest);
    } else if (tag == "extra") {
      out.extra.push_back(rest);
    } else if (tag == "end") {
      ended = true;
    }
  }
  // Fails with the raw text when the report broke off; a message from a caught exception shows up
  // there too.
  EXPECT_TRUE(ended) << text;
  return out;
}

// `expected` with "<folder>" standing for the folder and "<reason>" for
// the loader's own non-empty text.
bool Matches(std::string expected, const std::string& actual, const fs::path& folder) {
  for (std::size_t at; (at = expected.find("<folder>")) != std::string::npos;) {
    // 8 is the length of "<folder>"; the loop replaces every occurrence in the expected line.
    expected.replace(at, 8, folder.string());
  }
  // A single "<reason>" is supported, also 8 characters long. Without one the texts must be equal.
  const std::size_t reason = expected.find("<reason>");
  if (reason == std::string::npos) return expected == actual;
  const std::string head = expected.substr(0, reason);
  const std::string tail = expected.substr(reason + 8);
  // The strict comparison demands at least one character of reason and keeps head and tail from
  // overlapping. For "x (<reason>)" the head has 3 characters and the tail 1, so "x ()" with 4
  // fails and "x (a)" with 5 passes.
  return actual.size() > head.size() + tail.size() && actual.starts_with(head) && actual.ends_with(tail);
}

// Gives each test a voice folder of its own. Libraries are placed by the parent before the fork,
// and the child finds them on disk.
class ScratchVoiceFolder : public ::testing::Test {
 protected:
  test::ScratchDir scratch_;
  // Must stay below scratch_: members are initialised in the order of declaration, and this one
  // reads scratch_.path().
  const fs::path folder_ = scratch_.path();
};

// One folder content with what a single load must make of it. None as the detail means that the
// load succeeds.
struct FolderCase {
  const char* name;
  std::function<void(const fs::path&)> fill;
  std::map<std::string, std::string> env;
  // Compared through Matches, so it may hold "<folder>" and "<reason>". Just the last line is
  // checked in full; information lines before it are left to other tests.
  const char* lastLine;  // level and text
  VoiceDetail detail;
  const char* chosen;      // "" when none
  const char* registered;  // the file whose registration libggml.so holds, "" when none
};

void Base(const fs::path& f) { test::PlaceSpeechBase(f); }
void Variant(const fs::path& f, const char* name, FakeCpuVariant build) { test::PlaceCpuVariant(f, name, build); }

// The rows go from an empty folder through incomplete libraries to the choice among variants. The
// detail separates the two kinds of failure: CpuUnsupported when variants loaded but none scored,
// RuntimeFailed when files or registration are at fault.
const FolderCase kFolderCases[] = {
    {"EmptyFolder", [](const fs::path&) {}, {}, "error voice: cannot load libggml-base.so from <folder> (<reason>)",
     VoiceDetail::RuntimeFailed, "", ""},
    {"BaseWithoutVariant", Base, {}, "error voice: no libggml-cpu-*.so library in <folder>",
     VoiceDetail::RuntimeFailed, "", ""},
    {"FilterNamesAnAbsentVariant", Base, {{"HV_VOICE_CPU", "zen4"}},
     "error voice: no libggml-cpu-*.so library in <folder> (HV_VOICE_CPU=zen4)", VoiceDetail::RuntimeFailed, "", ""},
    {"NoGgml",
     [](const fs::path& f) {
       // The variant is in place, so libggml.so is the one thing this folder lacks.
       test::PlaceSpeechBase(f, false);
       Variant(f, "zen4", FakeCpuVariant::Score5);
     },
     {}, "error voice: cannot load libggml.so from <folder> (<reason>)", VoiceDetail::RuntimeFailed, "", ""},
    {"WhisperLacksAnExport",
     [](const fs::path& f) {
       test::PlaceSpeechBase(f, true, FakeWhisper::WithoutVadReset);
       Variant(f, "zen4", FakeCpuVariant::Score5);
     },
     {}, "error voice: missing export in libwhisper.so or libggml.so", VoiceDetail::RuntimeFailed, "", ""},
    {"HighestScoreWins",
     [](const fs::path& f) {
       Base(f);
       Variant(f, "haswell", FakeCpuVariant::Score3);
       Variant(f, "zen4", FakeCpuVariant::Score5);
     },
     {}, "info voice: whisper.cpp CPU code ggml-cpu-zen4 (score 5)", VoiceDetail::None, "zen4",
     "libggml-cpu-zen4.so"},
    {"EqualScoresTakeTheFirstByName",
     [](const fs::path& f) {
       // beta is placed first and alpha still wins, so the tie is settled by name and not by the
       // order of creation.
       Base(f);
       Variant(f, "beta", FakeCpuVariant::Score3);
       Variant(f, "alpha", FakeCpuVariant::Score3);
     },
     {}, "info voice: whisper.cpp CPU code ggml-cpu-alpha (score 3)", VoiceDetail::None, "alpha",
     "libggml-cpu-alpha.so"},
    {"AllScoresZero",
     [](const fs::path& f) {
       // Both variants load and both answer 0, which counts as "cannot run here" and not as a low
       // score.
       Base(f);
       Variant(f, "haswell", FakeCpuVariant::Score0);
       Variant(f, "zen4", FakeCpuVariant::Score0);
     },
     {}, "error voice: this CPU runs none of the 2 ggml-cpu variants in <folder>", VoiceDetail::CpuUnsupported, "",
     ""},
    {"RegistrationOfAnotherVersion",
     [](const fs::path& f) {
       // The expected line names zen4 and nothing ends up chosen, although haswell with score 3 is
       // there: a winner that does not register ends the load, without falling back to the next
       // best.
       Base(f);
       Variant(f, "haswell", FakeCpuVariant::Score3);
       Variant(f, "zen4", FakeCpuVariant::Version3);
     },
     {},
     "error voice: ggml-cpu-zen4 in <folder> loaded but did not register (ggml backend API version mismatch or no "
     "ggml_backend_init)",
     VoiceDetail::RuntimeFailed, "", ""},
    {"NoInitEntry",
     [](const fs::path& f) {
       Base(f);
       Variant(f, "icelake", FakeCpuVariant::NoInit);
     },
     {},
     "error voice: ggml-cpu-icelake in <folder> loaded but did not register (ggml backend API version mismatch or no "
     "ggml_backend_init)",
     VoiceDetail::RuntimeFailed, "", ""},
    {"OnlyVariantIsNoLibrary",
     [](const fs::path& f) {
       // The name fits the pattern, so the text file counts as a candidate and the line says 1. It
       // fails at loading, which must not be blamed on the CPU.
       Base(f);
       test::WriteFileText(f / "libggml-cpu-x.so", "not a library");
     },
     {},
     "error voice: none of the 1 ggml-cpu libraries in <folder> could be loaded (libggml-cpu-x.so: <reason>); a path "
     "or blocked or missing DLL problem, not the CPU",
     VoiceDetail::RuntimeFailed, "", ""},
    {"FilterKeepsOnlyAVariantThatDoesNotLoad",
     [](const fs::path& f) {
       // The filter works before the count: two files are present, the line speaks of 1, and the
       // loadable haswell is not taken instead.
       Base(f);
       Variant(f, "haswell", FakeCpuVariant::Score3);
       test::WriteFileText(f / "libggml-cpu-zen4.so", "not a library");
     },
     {{"HV_VOICE_CPU", "zen4"}},
     "error voice: none of the 1 ggml-cpu libraries in <folder> could be loaded (libggml-cpu-zen4.so: <reason>); a "
     "path or blocked or missing DLL problem, not the CPU (HV_VOICE_CPU=zen4)",
     VoiceDetail::RuntimeFailed, "", ""},
    {"FilterPicksALowerScore",
     [](const fs::path& f) {
       // Without the filter zen4 would win with 5 against 3.
       Base(f);
       Variant(f, "haswell", FakeCpuVariant::Score3);
       Variant(f, "zen4", FakeCpuVariant::Score5);
     },
     {{"HV_VOICE_CPU", "haswell"}}, "info voice: whisper.cpp CPU code ggml-cpu-haswell (score 3)", VoiceDetail::None,
     "haswell", "libggml-cpu-haswell.so"},
    {"NamesThatAreNoCandidates",
     [](const fs::path& f) {
       Base(f);
       // Each name misses the pattern in one way: text after the suffix, the suffix in capitals,
       // no "lib" prefix, no variant part, and another extension.
       for (const char* name : {"libggml-cpu-zen4.so.1", "libggml-cpu-zen4.SO", "ggml-cpu-zen4.so", "libggml-cpu.so",
                                "libggml-cpu-zen4.dll"}) {
         // Copies of a library that does load, so it is the name alone that keeps them out.
         fs::copy_file(f / "libggml-base.so", f / name);
       }
     },
     {}, "error voice: no libggml-cpu-*.so library in <folder>", VoiceDetail::RuntimeFailed, "", ""},
};

// Found by gtest through the argument's type; without it a failing row would be shown as raw
// bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class FolderTable : public ScratchVoiceFolder, public ::testing::WithParamInterface<FolderCase> {};

// Runs one row: fill the folder, load once in a child, then compare line, detail, choice and
// registration.
TEST_P(FolderTable, GivesItsLineAndDetail) {
  const FolderCase& c = GetParam();
  c.fill(folder_);
  Scenario scenario;
  scenario.env = c.env;
  const Outcome out = RunInChild(folder_, scenario);
  ASSERT_EQ(out.loads.size(), 1u);
  const Load& load = out.loads[0];
  // An assertion and not an expectation, because back() on an empty vector is undefined.
  ASSERT_FALSE(load.lines.empty());
  EXPECT_TRUE(Matches(c.lastLine, load.lines.back(), folder_)) << load.lines.back();
  EXPECT_EQ(load.ok, c.detail == VoiceDetail::None);
  EXPECT_EQ(load.detail, static_cast<int>(c.detail));
  EXPECT_EQ(out.chosen, c.chosen);
  EXPECT_EQ(out.registration.library, c.registered);
  // Version and count mean something only with a registration. For failing rows the empty library
  // name above is the check.
  if (*c.registered != '\0') {
    EXPECT_EQ(out.registration.apiVersion, 2);
    EXPECT_EQ(out.registration.count, 1);
  }
  // Each failure is one error line; a success has none.
  int errors = 0;
  for (const std::string& line : load.lines) errors += line.starts_with("error ") ? 1 : 0;
  EXPECT_EQ(errors, load.ok ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(VoiceFolders, FolderTable, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScratchVoiceFolder, ASuccessLogsTheCpuAndLoadsEachCandidateOnceAndTheWinnerAgain) {
  Base(folder_);
  Variant(folder_, "haswell", FakeCpuVariant::Score3);
  Variant(folder_, "zen4", FakeCpuVariant::Score5);
  // The default scenario: one load, all register states on, no variables set.
  const Outcome out = RunInChild(folder_, {});
  ASSERT_EQ(out.loads.size(), 1u);
  EXPECT_EQ(out.loads[0].lines,
            (std::vector<std::string>{"info voice: CPU Fake CPU (OS vector state XCR0 0x600e7)",
                                      "info voice: whisper.cpp CPU code ggml-cpu-zen4 (score 5)"}));
  // Two candidates give three entries: both are loaded for their score, in name order, and zen4 is
  // then loaded once more as the winner.
  EXPECT_EQ(out.variantsLoaded, (std::vector<std::string>{"libggml-cpu-haswell.so", "libggml-cpu-zen4.so",
                                                          "libggml-cpu-zen4.so"}));
}

TEST_F(ScratchVoiceFolder, AnUnnamedCpuIsSaidSo) {
  Base(folder_);
  Scenario scenario;
  scenario.cpu = &Unnamed;
  const Outcome out = RunInChild(folder_, scenario);
  ASSERT_EQ(out.loads.size(), 1u);
  ASSERT_FALSE(out.loads[0].lines.empty());
  // An empty brand is written as "unnamed", which avoids a gap in the line.
  EXPECT_EQ(out.loads[0].lines.front(), "info voice: CPU unnamed (OS vector state XCR0 0x3)");
}

// Without the OS's AVX state a variant that needs it is skipped with its
// line and never loaded (loading would run its code); a variant the table
// does not know needs nothing and wins.
TEST_F(ScratchVoiceFolder, VariantsWhoseRegistersTheOsLeavesOffAreSkippedUnloaded) {
  Base(folder_);
  Variant(folder_, "haswell", FakeCpuVariant::Score3);
  Variant(folder_, "zen4", FakeCpuVariant::Score5);
  Variant(folder_, "generic", FakeCpuVariant::Score1);
  Scenario scenario;
  // XCR0 0x3 lacks bit 0x4: 0x3 & 0x6 and 0x3 & 0xE6 both give 0x2, so haswell and zen4 fall out
  // and generic wins in spite of its score of 1.
  scenario.cpu = &SseOnly;
  const Outcome out = RunInChild(folder_, scenario);
  ASSERT_EQ(out.loads.size(), 1u);
  EXPECT_EQ(out.loads[0].lines,
            (std::vector<std::string>{
                "info voice: CPU Fake CPU (OS vector state XCR0 0x3)",
                "info voice: ggml-cpu-haswell skipped: the CPU reports its instructions but the OS does not enable "
                "their registers (XCR0 0x3, needs 0x6)",
                "info voice: ggml-cpu-zen4 skipped: the CPU reports its instructions but the OS does not enable "
                "their registers (XCR0 0x3, needs 0xe6)",
                "info voice: whisper.cpp CPU code ggml-cpu-generic (score 1)"}));
  EXPECT_EQ(out.chosen, "generic");
  EXPECT_EQ(out.registration.library, "libggml-cpu-generic.so");
  // The two entries are generic's scoring and its final load. Any haswell or zen4 entry would mean
  // that a skipped library had been opened.
  EXPECT_EQ(out.variantsLoaded,
            (std::vector<std::string>{"libggml-cpu-generic.so", "libggml-cpu-generic.so"}));
}

TEST_F(ScratchVoiceFolder, AvxWithoutAvx512StateKeepsTheAvxVariant) {
  Base(folder_);
  Variant(folder_, "haswell", FakeCpuVariant::Score3);
  Variant(folder_, "zen4", FakeCpuVariant::Score5);
  Scenario scenario;
  scenario.cpu = &AvxOnly;
  const Outcome out = RunInChild(folder_, scenario);
  EXPECT_EQ(out.chosen, "haswell");
  // zen4 would have scored higher, but it is not even loaded, as its AVX-512 bits 0xE0 are off.
  EXPECT_EQ(out.variantsLoaded, (std::vector<std::string>{"libggml-cpu-haswell.so", "libggml-cpu-haswell.so"}));
}

// Skipped variants count as loaded: the report says the CPU, not the files.
TEST_F(ScratchVoiceFolder, OnlySkippedVariantsMeanTheCpuIsUnsupported) {
  Base(folder_);
  Variant(folder_, "haswell", FakeCpuVariant::Score3);
  Scenario scenario;
  scenario.cpu = &SseOnly;
  const Outcome out = RunInChild(folder_, scenario);
  ASSERT_EQ(out.loads.size(), 1u);
  ASSERT_FALSE(out.loads[0].lines.empty());
  EXPECT_TRUE(Matches("error voice: this CPU runs none of the 1 ggml-cpu variants in <folder>",
                      out.loads[0].lines.back(), folder_))
      << out.loads[0].lines.back();
  EXPECT_EQ(out.loads[0].detail, static_cast<int>(VoiceDetail::CpuUnsupported));
  EXPECT_TRUE(out.variantsLoaded.empty());
}

TEST_F(ScratchVoiceFolder, ASecondLoadAfterSuccessReturnsAtOnceWithoutALine) {
  Base(folder_);
  Variant(folder_, "haswell", FakeCpuVariant::Score3);
  Scenario scenario;
  scenario.loads = 2;
  // The stall is logged by a load that does its work. With it set, silence from the second load
  // shows that it returned before reaching that step.
  scenario.env = {{"HV_VOICE_LOAD_STALL_MS", "1"}};
  const Outcome out = RunInChild(folder_, scenario);
  ASSERT_EQ(out.loads.size(), 2u);
  EXPECT_TRUE(out.loads[0].ok);
  EXPECT_TRUE(out.loads[1].ok);
  EXPECT_EQ(out.loads[1].detail, static_cast<int>(VoiceDetail::Loading));  // untouched
  EXPECT_TRUE(out.loads[1].lines.empty());
  EXPECT_EQ(out.registration.count, 1);
  // Both entries come from the first load, one for the score and one for the winner; a repeated
  // search would add more.
  EXPECT_EQ(out.variantsLoaded.size(), 2u);
}

TEST_F(ScratchVoiceFolder, ALoadAfterAFailureTriesAgain) {
  Base(folder_);
  Scenario scenario;
  scenario.loads = 2;
  // A plain copy for the lambda, which then captures the path by value and does not need the
  // fixture.
  const fs::path folder = folder_;
  // Runs in the child after the first load has failed. The second load can succeed only if it
  // looks through the folder again.
  scenario.between = [folder] { test::PlaceCpuVariant(folder, "haswell", FakeCpuVariant::Score3); };
  const Outcome out = RunInChild(folder_, scenario);
  ASSERT_EQ(out.loads.size(), 2u);
  EXPECT_FALSE(out.loads[0].ok);
  EXPECT_TRUE(out.loads[1].ok);
  EXPECT_EQ(out.loads[1].detail, static_cast<int>(VoiceDetail::None));
  ASSERT_FALSE(out.loads[1].lines.empty());
  EXPECT_EQ(out.loads[1].lines.back(), "info voice: whisper.cpp CPU code ggml-cpu-haswell (score 3)");
  EXPECT_EQ(out.chosen, "haswell");
}

// The same note-taker runs after a failed and after a successful load. Each run has its own
// process, so the table starts out fresh both times.
TEST_F(ScratchVoiceFolder, TheApiTableIsFilledOnlyBySuccess) {
  Base(folder_);
  Scenario scenario;
  std::function<void(std::vector<std::string>&)> noteTable = [](std::vector<std::string>& notes) {
    const WhisperApi& api = Whisper();
    notes.push_back(std::string("full ") + (api.whisper_full != nullptr ? "bound" : "null"));
    notes.push_back(std::string("register ") + (api.ggml_backend_register != nullptr ? "bound" : "null"));
    notes.push_back(std::string("reset ") + (api.whisper_vad_reset_state != nullptr ? "bound" : "null"));
  };
  // A failed load (no variant) leaves the table empty.
  scenario.after = noteTable;
  Outcome out = RunInChild(folder_, scenario);
  EXPECT_EQ(out.extra, (std::vector<std::string>{"full null", "register null", "reset null"}));
  // The first child has ended, so adding the variant now affects the second run alone.
  Variant(folder_, "haswell", FakeCpuVariant::Score3);
  out = RunInChild(folder_, scenario);
  EXPECT_EQ(out.extra, (std::vector<std::string>{"full bound", "register bound", "reset bound"}));
}

// The library's log reaches ours through the callback handed to
// whisper_log_set, at warn and without its line end.
TEST_F(ScratchVoiceFolder, TheLibrarysLogIsRoutedIntoOurs) {
  Base(folder_);
  Variant(folder_, "haswell", FakeCpuVariant::Score3);
  Scenario scenario;
  const fs::path folder = folder_;
  scenario.after = [folder](std::vector<std::string>& notes) {
    // Looked up in the child, where the library is loaded and the callback was set; the parent's
    // memory holds neither.
    test::FakeWhisperControl* control = test::WhisperControl(folder);
    if (control == nullptr || control->logCallback == nullptr) {
      notes.push_back("no callback");
      return;
    }
    notes.push_back("calls " + std::to_string(control->logSetCalls));
    notes.push_back(std::string("ours ") + (control->logCallback == &OnWhisperLog ? "yes" : "no"));
    notes.push_back(std::string("user data ") + (control->logUserData == nullptr ? "null" : "set"));
    // Called by hand in the library's place. `after` runs under a capture, so the error turns up
    // in `extra` behind the three notes, while the info text leaves no line.
    control->logCallback(GGML_LOG_LEVEL_ERROR, "failed to read the model\n", control->logUserData);
    control->logCallback(GGML_LOG_LEVEL_INFO, "loading\n", control->logUserData);
  };
  const Outcome out = RunInChild(folder_, scenario);
  EXPECT_EQ(out.extra, (std::vector<std::string>{"calls 1", "ours yes", "user data null",
                                                 "warn voice: whisper: failed to read the model"}));
}

// The bound table reaches the library's own entry points: records come back
// by value with the library's defaults.
TEST_F(ScratchVoiceFolder, TheTableCallsTheLibrary) {
  Base(folder_);
  Variant(folder_, "haswell", FakeCpuVariant::Score3);
  Scenario scenario;
  scenario.after = [](std::vector<std::string>& notes) {
    const WhisperApi& api = Whisper();
    // Records returned by value show that the table's signatures fit the library: with a wrong
    // layout the fields noted below would not match.
    const whisper_context_params context = api.whisper_context_default_params();
    notes.push_back("context " + std::to_string(context.use_gpu) + " " + std::to_string(context.dtw_n_top) + " " +
                    std::to_string(context.dtw_mem_size));
    const whisper_vad_context_params vad = api.whisper_vad_default_context_params();
    notes.push_back("vad " + std::to_string(vad.n_threads));
    const whisper_full_params full = api.whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
    // The strategy prints as its enum value, 1 for beam search.
    notes.push_back("full " + std::to_string(full.strategy) + " " + full.language + " " +
                    std::to_string(full.beam_search.beam_size) + " " + std::to_string(full.greedy.best_of));
    // A null path gives no model. The call is made for its second argument, which passes the whole
    // record by value.
    notes.push_back("model " + std::string(api.whisper_init_with_params(nullptr, context) == nullptr ? "null" : "?"));
  };
  const Outcome out = RunInChild(folder_, scenario);
  EXPECT_EQ(out.extra, (std::vector<std::string>{"context 1 -1 134217728", "vad 4", "full 1 en 5 5", "model null"}));
}

// A value of the stall variable and whether it must lead to a line. Zero, negative numbers and
// text that is no number count as no stall.
struct StallCase {
  const char* value;
  bool logged;
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << '"' << c.value << '"'; }

class LoaderStall : public ScratchVoiceFolder, public ::testing::WithParamInterface<StallCase> {};

TEST_P(LoaderStall, IsLoggedOnlyForAPositiveValue) {
  Scenario scenario;
  scenario.env = {{"HV_VOICE_LOAD_STALL_MS", GetParam().value}};
  const Outcome out = RunInChild(folder_, scenario);
  ASSERT_EQ(out.loads.size(), 1u);
  const std::vector<std::string>& lines = out.loads[0].lines;
  // The folder is empty, so the load ends at libggml-base.so, before the CPU line. That leaves the
  // error alone, or the stall line and the error.
  ASSERT_EQ(lines.size(), GetParam().logged ? 2u : 1u);
  if (GetParam().logged) {
    // The one logged value in the table is "1", so the text can be fixed.
    EXPECT_EQ(lines[0], "info voice: test loader stall of 1 ms");
  }
  EXPECT_TRUE(Matches("error voice: cannot load libggml-base.so from <folder> (<reason>)", lines.back(), folder_))
      << lines.back();
  EXPECT_EQ(out.loads[0].detail, static_cast<int>(VoiceDetail::RuntimeFailed));
}

// Named by index because gtest allows no characters such as the minus of "-5" in a test name.
INSTANTIATE_TEST_SUITE_P(Values, LoaderStall,
                         ::testing::Values(StallCase{"1", true}, StallCase{"0", false}, StallCase{"x", false},
                                           StallCase{"-5", false}),
                         [](const auto& info) { return "Value" + std::to_string(info.index); });

// --- the pieces without the runtime -----------------------------------------

TEST(RequiredXcr0, FollowsTheVariantTable) {
  // The masks add up by register set: 0x6 is SSE and AVX, 0xE6 adds the AVX-512 bits 0xE0, and
  // 0x600E6 adds the AMX bits 0x60000. Names must match exactly: "Zen4", "haswell " and the empty
  // name are unknown and need 0.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"zen4", 0xE6},          {"icelake", 0xE6},     {"skylakex", 0xE6},    {"cannonlake", 0xE6},
      {"cooperlake", 0xE6},    {"cascadelake", 0xE6}, {"haswell", 0x6},      {"ivybridge", 0x6},
      {"alderlake", 0x6},      {"piledriver", 0x6},   {"sandybridge", 0x6},  {"sapphirerapids", 0x600E6},
      {"x64", 0},              {"sse42", 0},          {"Zen4", 0},           {"", 0},
      {"haswell ", 0},
  };
  for (const auto& [name, needs] : cases) EXPECT_EQ(RequiredXcr0(name), needs) << name;
}

// The real reader against the kernel's own account of the processor.
TEST(ReadCpuInfo, AgreesWithProcCpuinfo) {
#if defined(__x86_64__) || defined(__i386__)
  std::ifstream cpuinfo("/proc/cpuinfo");
  if (!cpuinfo) GTEST_SKIP() << "no /proc/cpuinfo";
  std::string model;
  std::string flags;
  for (std::string line; std::getline(cpuinfo, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // The file repeats its keys for every processor; the first value is kept.
    if (key == "model name" && model.empty()) model = value;
    // The added spaces let " avx " match a whole word even at either end of the list, and stop
    // "avx2" from counting as "avx".
    if (key == "flags" && flags.empty()) flags = " " + value + " ";
    if (line.empty() && !model.empty()) break;
  }
  const CpuInfo info = ReadCpuInfo();
  // Some kernels or virtual machines give no model name, and then there is nothing to compare.
  if (!model.empty()) {
    EXPECT_EQ(info.brand, model);
  }
  if (!info.brand.empty()) {
    EXPECT_NE(info.brand.front(), ' ');
    EXPECT_NE(info.brand.back(), ' ');
  }
  // Linux lists avx only when it has enabled the registers, so bits 0x2 and 0x4 must then both be
  // set in XCR0.
  if (flags.find(" avx ") != std::string::npos) {
    EXPECT_EQ(info.xcr0 & 0x6, 0x6u) << std::hex << info.xcr0;
  }
#else
  // XCR0 is an x86 register; elsewhere the reader has to give an empty brand and 0.
  const CpuInfo info = ReadCpuInfo();
  EXPECT_TRUE(info.brand.empty());
  EXPECT_EQ(info.xcr0, 0u);
#endif
}

// Levels are plain numbers here: 3 (warning) and 4 (error) pass, both as "warn", and the rest are
// dropped. Trailing \r and \n are cut off, text that is empty after that leaves no line, and a
// line end inside the text comes out as a visible \n, so that one message stays one line.
TEST(OnWhisperLog, PassesWarningsAndErrorsWithoutTheirLineEnd) {
  struct Case {
    int level;
    const char* text;
    const char* line;  // null: dropped
  };
  const Case cases[] = {
      {0, "none\n", nullptr},
      {1, "debug\n", nullptr},
      {2, "info\n", nullptr},
      {3, "text\r\n", "warn voice: whisper: text"},
      {4, "failed\n\n", "warn voice: whisper: failed"},
      {5, "continued\n", nullptr},
      {3, nullptr, nullptr},
      {3, "", nullptr},
      {4, "\r\n", nullptr},
      {3, "two\nlines", "warn voice: whisper: two\\nlines"},
  };
  for (const Case& c : cases) {
    // A new capture per row, so a line from one case cannot count for the next.
    test::LogCapture capture;
    OnWhisperLog(static_cast<ggml_log_level>(c.level), c.text, nullptr);
    const std::vector<std::string> lines = capture.LevelLines();
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.level << " " << (c.text ? c.text : "(null)");
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.level;
    }
  }
}

// The result is the index of the first argument after the word, 2 in both matching rows, or -1.
// The word must stand at index 1 with at least two arguments behind it, and more are allowed.
TEST(IsVoiceCpuProbe, NeedsTheExactWordAndTwoFurtherArguments) {
  struct Case {
    std::vector<const char*> args;
    int result;
  };
  const Case cases[] = {
      {{"hv", "--voice-cpu-probe", "a", "b"}, 2},
      {{"hv", "--voice-cpu-probe", "a", "b", "c"}, 2},
      {{"hv", "--voice-cpu-probe", "a"}, -1},
      {{"hv", "--voice-cpu-probe"}, -1},
      {{"hv", "--voice-cpu-probe=1", "a", "b"}, -1},
      {{"hv", "--Voice-cpu-probe", "a", "b"}, -1},
      {{"hv", "a", "--voice-cpu-probe", "b"}, -1},
      {{"hv"}, -1},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = c.args;
    // Mirrors main's argv, which ends in a null pointer that argc does not count; hence the size
    // below is taken from c.args and not from argv.
    argv.push_back(nullptr);
    EXPECT_EQ(IsVoiceCpuProbe(static_cast<int>(c.args.size()), argv.data()), c.result)
        << c.args.size() << " arguments";
  }
}

// The same "lib" and ".so" frame the folder tests spell out in their file names; the two must
// agree for the loader to find what they place.
TEST(SpeechLibraryFileName, IsTheSystemsLibraryName) {
  EXPECT_EQ(SpeechLibraryFileName("ggml-base"), "libggml-base.so");
  EXPECT_EQ(SpeechLibraryFileName("ggml-cpu-haswell"), "libggml-cpu-haswell.so");
}

}  // namespace
}  // namespace hv
