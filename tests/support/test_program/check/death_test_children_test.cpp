// Death tests' children in every test program: they run the program that
// started them even when its file has been replaced since (a build relinking
// it). Each test runs this program again with a variable that makes it the
// run to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/env.h"
#include "support/common/scratch.h"

namespace hv::test {
namespace {

constexpr const char* kReplacedRun = "HV_REPLACED_PROGRAM_RUN";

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
