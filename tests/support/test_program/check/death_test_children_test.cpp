// Death tests' children in every test program: the scratch folders they make
// are gone when their test ends, and they run the program that started them
// even when its file has been replaced since (a build relinking it). Each
// test runs this program again with a variable that makes it the run to look
// at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/env.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv::test {
namespace {

constexpr const char* kLeaverRun = "HV_SCRATCH_LEAVER_RUN";
constexpr const char* kReplacedRun = "HV_REPLACED_PROGRAM_RUN";

// Every entry left in `dir`, with the entries inside a folder.
std::vector<std::string> EntriesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec))
    names.push_back(std::filesystem::relative(entry.path(), dir).string());
  return names;
}

class ScratchLeaverTest : public ::testing::Test {
 protected:
  // A "threadsafe" death test's child makes the fixture again.
  ScratchDir fixtureDir_;
};

TEST_F(ScratchLeaverTest, ChildrenLeaveNoScratchFolderBehind) {
  if (EnvIsSet(kLeaverRun)) {
    WriteFileText(fixtureDir_ / "parent.txt", "the test's own");
    // A child run again that logs into a capture and exits at once.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
          LogCapture log;
          LogInfo("a line of the child");
          ScratchDir own;
          WriteFileText(own / "child.txt", "the child's own");
          std::_Exit(log.Contains("a line of the child") && std::filesystem::exists(fixtureDir_.path()) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A forked child that dies by a signal.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_DEATH(
        {
          ScratchDir own;
          WriteFileText(own / "child.txt", "the child's own");
          std::abort();
        },
        "");
    return;
  }
  ScratchDir tmp;
  RunOptions options;
  options.workDir = tmp.path();
  options.program = std::filesystem::read_symlink("/proc/self/exe");
  options.env["TMPDIR"] = tmp.path().string();
  options.env[kLeaverRun] = "1";
  const RunResult run = RunProgram({"--gtest_filter=ScratchLeaverTest.ChildrenLeaveNoScratchFolderBehind"}, options);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.out, "[       OK ] ScratchLeaverTest.ChildrenLeaveNoScratchFolderBehind"), 1) << run.out;
  EXPECT_THAT(EntriesIn(tmp.path()), ::testing::IsEmpty()) << "left in the run's TMPDIR " << tmp.path();
}

TEST(DeathTestChildren, RunTheProgramThatStartedThemWhenItsFileIsReplaced) {
  if (EnvIsSet(kReplacedRun)) {
    // What a link of the program leaves at its path for a while: a file
    // that is not yet a program.
    const std::filesystem::path self = GetEnv(kReplacedRun);
    std::filesystem::remove(self);
    WriteFileText(self, "being linked");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(7), ::testing::ExitedWithCode(7), "");
    return;
  }
  ScratchDir dir;
  // A link of its own to this program, so that the run can replace it.
  const std::filesystem::path program = dir / "program";
  std::error_code ec;
  std::filesystem::create_hard_link(std::filesystem::read_symlink("/proc/self/exe"), program, ec);
  if (ec) std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), program);
  RunOptions options;
  options.workDir = dir.path();
  options.program = program;
  options.env[kReplacedRun] = program.string();
  const RunResult run =
      RunProgram({"--gtest_filter=DeathTestChildren.RunTheProgramThatStartedThemWhenItsFileIsReplaced"}, options);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.out, "[       OK ] DeathTestChildren.RunTheProgramThatStartedThemWhenItsFileIsReplaced"), 1)
      << run.out;
  EXPECT_EQ(ReadFileText(program), "being linked");
}

}  // namespace
}  // namespace hv::test
