// Test helpers: scratch folders, whole-file reads and writes, and running the
// built `hv` program as a child process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::test {

// $TMPDIR when it names a folder this process may make entries in, else
// /tmp: a TMPDIR pointing nowhere (a build machine's, say) is no reason to
// fail. Tests and benchmarks make their scratch folders in it.
std::filesystem::path ScratchParent();

// A fresh empty folder in ScratchParent(), removed with its contents when the
// object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

// Removes the scratch folders that this process's death-test children made.
// A child ends without running destructors, so its folders are named after
// the test's process (found through gtest's flag for a child that runs the
// program again, or as the process a forked child started from); every test
// program calls this after each test (support/test_program). Does nothing in
// a child.
void RemoveChildScratchFolders();

std::string ReadFileText(const std::filesystem::path& path);
std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path);
void WriteFileText(const std::filesystem::path& path, std::string_view text);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

// The names in `folder` that start with `start`, sorted: a file's
// temporaries ("hv.ini.tmp" finds "hv.ini.tmp-<pid>-<n>" and a leftover
// "hv.ini.tmp"). None when the folder cannot be read.
std::vector<std::string> NamesStartingWith(const std::filesystem::path& folder, std::string_view start);

// Lines of a text, without their line breaks.
std::vector<std::string> SplitLines(std::string_view text);

// How many times `needle` stands in `text`, overlapping places included (a
// log line asserted to appear exactly once, say).
int Count(std::string_view text, std::string_view needle);

struct RunResult {
  int exitCode = -1;   // exit status, or 128 + signal number
  std::string out;     // standard output
  std::string err;     // standard error
};

struct RunOptions {
  std::filesystem::path workDir;                         // working folder (required)
  std::filesystem::path program;                         // default: the built hv
  std::map<std::string, std::optional<std::string>> env;  // set (value) or unset (nullopt)
  bool clearHvEnv = true;                                // unset every HV_ variable first
  // A headless run renders on the software Vulkan driver; under a full parallel test run its start
  // and first frame can take minutes, so the limit only catches a run that hangs.
  std::uint64_t timeLimitMs = 240000;  // then the run is ended and the test fails
  // Standard error is a pipe whose reading end is already closed (a program
  // piped into one that has quit) and the run starts with SIGPIPE at its
  // default; `err` stays empty.
  bool errorReaderGone = false;
};

// Runs the program with `args` (no shell) in a process group of its own and
// waits for it, and prints the test's largest program run's peak memory. A run still going after the time limit is ended with its
// whole group and fails the test with its output; the result then has exit
// code 128 + SIGKILL.
RunResult RunProgram(const std::vector<std::string>& args, const RunOptions& options);

// How a run that `signal` ended is said in a test's output ("hv was killed by
// signal 9: most likely out of memory ..."), empty for 0 (a normal exit). A run
// that ends so has this line added to its `err`, and the test's own error
// stream has it too, so that a failure shows why instead of a bare 137.
std::string DescribeProgramEnd(const std::filesystem::path& program, int signal);

// Prints the peak memory of the largest program run this test process has
// collected ("program run peak memory (hv): N MB"): ctest runs every test as
// a process of its own, so it is the test's heaviest run.
void ReportChildPeakMemory(const std::filesystem::path& program);

// Makes `folder` (with its parents) as a run's XDG_RUNTIME_DIR, private to
// its owner as a session's runtime folder is (mode 700), and returns it. A
// test's program run gets one of its own: the runtime folder of the session
// the tests run in holds the sockets of its desktop programs (a chat
// client's presence endpoint, the sound server), which no test run is to
// reach.
std::filesystem::path PrivateRuntimeFolder(const std::filesystem::path& folder);

// The environment of a headless run of the program in a test: no display,
// SDL's dummy video and audio drivers, `appdata` as the settings folder, a
// private runtime folder beside it ("<appdata>-runtime", made here), lavapipe
// as the Vulkan driver without its shader cache, English as the system
// language, no memory gate, and no leak report from a sanitizer build (the
// run's own end is checked by its exit line). Callers add their own
// variables to it.
std::map<std::string, std::optional<std::string>> HeadlessRunEnv(const std::filesystem::path& appdata);

// Path of the built hv executable.
std::filesystem::path HvExe();

// Puts the built hv, the message box program it starts and the OpenXR loader
// it loads (hard links, or copies) into `dir` and returns hv's path, so that a run's program folder --
// and with it the "data" folder -- is private to one test.
std::filesystem::path InstallHvCopy(const std::filesystem::path& dir);

}  // namespace hv::test
