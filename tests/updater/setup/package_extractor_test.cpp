// The package extractor's run with the stand-in helper: what it is given,
// how a failure, a second run, a missing helper and a cancel are told, and
// that the output folder's growth becomes sound progress.
#include "updater/setup/package_extractor.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/common/scratch.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/game_folder.h"
#include "vfs/game_dir/package_import.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// A staging folder with the stand-in helper installed, and a package
// holding the helper's script.
struct Extraction {
  // Declared first because staging and package are built from it, and members are initialised in
  // the order of declaration.
  test::ScratchDir dir;
  fs::path staging = dir / "staging";
  fs::path package = dir / "game.pkg";
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;

  Extraction() {
    fs::create_directories(ExtractorPath(staging).parent_path());
    fs::copy_file(HV_FAKE_EXTRACTOR, ExtractorPath(staging));
    // The hook is global and captures this object, so an Extraction must stay where it was built.
    // With two alive, the one built last receives the progress calls.
    ProgressHook = [this](std::uint64_t done, std::uint64_t total) { progress.push_back({done, total}); };
  }
  // Clears both global hooks, since they may refer to this object or to a test's locals.
  // CancelHook is set by a test itself, yet is reset here so that the next test does not inherit
  // it.
  ~Extraction() {
    ProgressHook = nullptr;
    CancelHook = nullptr;
  }
  void Script(const std::string& lines) const { test::WriteFileText(package, "HV-FAKE-EXTRACTOR-1\n" + lines); }
  // The helper leaves its arguments beside the package, in game.pkg.args, one to a line. The
  // fourth line is the helper's process id, which the cancel test uses.
  std::vector<std::string> Arguments() const { return test::SplitLines(test::ReadFileText(package.string() + ".args")); }
  // Turns a thrown error into its text, so a test can compare success and failure alike with one
  // string.
  std::string Run(const fs::path& given) const {
    try {
      RunPackageExtractor(staging, given, ExtractorPath(staging));
      return "passed";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  std::string Run() const { return Run(package); }
};

TEST(PackageExtractor, TheHelperGetsTheAbsolutePackageAndTheOutputFolder) {
  Extraction x;
  x.Script("write a.bin 10\nsay done\n");
  const fs::path before = fs::current_path();
  // A relative name resolves against the working folder, which belongs to the whole process. It is
  // put back before the first ASSERT, because a failed ASSERT leaves the test at once and would
  // skip the restoring.
  fs::current_path(x.dir.path());
  const std::string result = x.Run("game.pkg");
  fs::current_path(before);
  ASSERT_EQ(result, "passed");
  const std::vector<std::string> args = x.Arguments();
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], x.package.string());
  EXPECT_EQ(args[1], (x.staging / "CUSA58203").string());
  // Compared with the canonical form because the helper reports this path with links resolved,
  // while staging may lie behind one.
  EXPECT_EQ(fs::path(args[2]), fs::canonical(x.staging));
  EXPECT_EQ(test::ReadFileText(x.staging / "install-extraction.log"), "done\n");
  EXPECT_EQ(fs::file_size(x.staging / "CUSA58203/a.bin"), 10u);
}

TEST(PackageExtractor, FailuresCarryTheStartOfTheLog) {
  struct Case {
    std::string script;
    std::string expected;
  };
  const std::string line(99, 'L');
  std::string thousand;  // a log of 1000 characters: 10 lines of 100
  for (int i = 0; i < 10; ++i) thousand += "say " + line + "\n";
  std::string first600;
  for (int i = 0; i < 6; ++i) first600 += line + "\n";
  // The message takes at most 600 characters of the log: six lines of 99 letters and a newline.
  // With an empty log the bare prefix remains, with its trailing space, and output alone does not
  // make a run fail.
  const std::vector<Case> cases = {
      {"exit 2\n", "PKG extraction failed. "},
      {thousand + "exit 1\n", "PKG extraction failed. " + first600},
      {"say fine\nexit 0\n", "passed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.substr(0, 20));
    // Each case needs a staging folder of its own, as a log left by an earlier run makes the next
    // one fail.
    Extraction x;
    x.Script(c.script);
    EXPECT_EQ(x.Run(), c.expected);
  }
}

TEST(PackageExtractor, ALogCutInsideACharacterKeepsWholeCharacters) {
  Extraction x;
  // 599 bytes, then a two-byte character across the 600th byte.
  x.Script("say " + std::string(599, 'a') + "\xc3\xa9\nexit 3\n");
  // A cut at 600 bytes would keep \xc3 without its \xa9, so the text ends one byte earlier, at
  // 599.
  EXPECT_EQ(x.Run(), "PKG extraction failed. " + std::string(599, 'a'));
}

TEST(PackageExtractor, ASecondRunAndAMissingHelper) {
  Extraction x;
  x.Script("exit 0\n");
  ASSERT_EQ(x.Run(), "passed");
  // The first run's log is still in the staging folder, and an existing log is refused rather than
  // overwritten, even after a success.
  EXPECT_EQ(x.Run(), "Could not create extraction log.");

  Extraction y;
  fs::remove(ExtractorPath(y.staging));
  y.Script("exit 0\n");
  EXPECT_EQ(y.Run(), "Could not start the PKG extraction helper.");
  // The log is made before the start and stays.
  EXPECT_TRUE(fs::exists(y.staging / "install-extraction.log"));
}

TEST(PackageExtractor, ACancelEndsTheHelper) {
  Extraction x;
  // Would succeed after its long wait.
  x.Script("write first.bin 5\nsleep 60000\nexit 0\n");
  const fs::path first = x.staging / "CUSA58203/first.bin";
  // Waiting for first.bin makes sure the helper is running and has begun its script before the
  // cancel arrives.
  CancelHook = [&first] { return fs::exists(first); };
  EXPECT_EQ(x.Run(), "Installation cancelled.");
  const std::vector<std::string> args = x.Arguments();
  ASSERT_EQ(args.size(), 4u);
  const pid_t pid = static_cast<pid_t>(std::stol(args[3]));
  // Signal 0 sends nothing and merely asks whether the process exists. ESRCH also shows that the
  // helper was reaped, since an unreaped child would still be found.
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_EQ(errno, ESRCH);
}

TEST(PackageExtractor, ProgressNeverGoesBackNorPastTheTotal) {
  Extraction x;
  BeginProgress(1000);
  RaiseProgress(100);
  // Drops the call made for the starting value of 100, so what is recorded from here on comes from
  // the run and must begin above 100.
  x.progress.clear();
  // The output folder holds 300, 700, 400 and then 1300 bytes. The fall to 400 must not be
  // reported as a step back, nor 1300 as more than the total of 1000.
  x.Script(
      "write a.bin 300\nsleep 250\nwrite b.bin 400\nsleep 250\nremove a.bin\nsleep 250\nwrite c.bin 900\nsleep 250\n"
      "exit 0\n");
  ASSERT_EQ(x.Run(), "passed");
  ASSERT_FALSE(x.progress.empty());
  std::uint64_t last = 100;
  for (const auto& [done, total] : x.progress) {
    EXPECT_EQ(total, 1000u);
    // Strictly greater, so repeating the same value counts as a failure too.
    EXPECT_GT(done, last);
    EXPECT_LE(done, total);
    last = done;
  }
  // Progress is global; the total of 1000 must not reach the next test.
  BeginProgress(0);
}

TEST(PackageExtractor, WarningsOfTheLogBecomeInstallNotes) {
  Extraction x;
  x.Script("say unpacking\nsay warning: the update is older\nsay warning: a file was repaired\n");
  ASSERT_EQ(x.Run(), "passed");
  GameSourceCheck check;
  check.kind = SourceKind::Package;
  check.path = x.package;
  // The notes are read from the log that the run left in staging. The "warning: " prefix is cut
  // off, the order is kept, and the plain line "unpacking" gives no note.
  EXPECT_EQ(CollectInstallNotes(check, x.staging),
            (std::vector<std::string>{"the update is older", "a file was repaired"}));
}

}  // namespace
}  // namespace hv::setup
