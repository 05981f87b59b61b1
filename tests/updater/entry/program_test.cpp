// The program hv-updater run as a process, as the game and a user start it:
// without arguments it shows its notice and ends with 0; a command line that
// names no mode ends with 2 and writes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/vulkan/xvfb.h"
#include "x11_player.h"

namespace hv::test {
namespace {

const std::filesystem::path kUpdater = HV_UPDATER_EXE;

RunOptions Options(const ScratchDir& dir) {
  RunOptions options;
  options.workDir = dir.path();
  options.program = kUpdater;
  options.timeLimitMs = 120000;
  return options;
}

TEST(UpdaterProgram, CommandLinesThatNameNoModeEndWithTwoAndNoOutput) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--game-update"},
      {"--preview"},
      {"--install", "a", "b"},
      {"--check-update", "a", "b"},
      {"--verify-integrity"},
      {""},
  };
  ScratchDir dir;
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult run = RunProgram(args, Options(dir));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

TEST(UpdaterProgram, TheRangeTestNeedsTheTestHooks) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root has the test hooks off with HV_UPDATE_TEST=1";
  ScratchDir dir;
  RunOptions options = Options(dir);
  options.env["HV_UPDATE_TEST"] = "1";
  const RunResult run = RunProgram({"--range-test", "http://127.0.0.1:1/p", "index", "folder", "result.txt"}, options);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "result.txt"));
}

// A program that carries no integrity stamp (the test build) is refused,
// with the message alone in the result file.
TEST(UpdaterProgram, AnUnstampedProgramFailsItsIntegrityCheck) {
  ScratchDir dir;
  const RunResult run = RunProgram({"--verify-integrity", (dir / "result.txt").string()}, Options(dir));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFileText(dir / "result.txt"), "This setup file is damaged or was modified. Please download it again.");
}

TEST(UpdaterProgram, WithoutADisplayTheNoticeGoesToStandardError) {
  ScratchDir dir;
  RunOptions options = Options(dir);
  options.env["DISPLAY"] = std::nullopt;
  options.env["WAYLAND_DISPLAY"] = std::nullopt;
  const RunResult run = RunProgram({}, options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, testing::HasSubstr("Halvane PC Zeda Setup: This is the updater of Halvane PC Zeda. The game "
                                          "starts it when you choose Update the game in the PC settings.\n"));
}

TEST(UpdaterProgram, WithoutArgumentsTheNoticeIsShownUntilClosed) {
  std::optional<XvfbDisplay> server;
  std::string why;
  if (!server.emplace().Start(&why)) GTEST_SKIP() << why;
  // A user at the display (watching before the program starts) waits for the
  // box and presses Return. A box that never appears or is never answered
  // ends the server, so the program's box call returns and the test fails
  // instead of hanging.
  auto user = std::make_unique<X11Player>(server->Name());
  ASSERT_TRUE(user->Connected());
  std::future<bool> answered = std::async(std::launch::async, [&server, &user] {
    const bool pressed = user->WaitForWindow("Halvane PC Zeda Setup", 60000) && user->PressKey("Return");
    user.reset();
    if (!pressed) server.reset();
    return pressed;
  });
  ScratchDir dir;
  const RunResult run = RunProgram({}, Options(dir));
  ASSERT_TRUE(answered.get()) << "no box titled 'Halvane PC Zeda Setup' appeared; the program said: " << run.err;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  // The box was shown, so nothing fell back to standard error.
  EXPECT_THAT(run.err, testing::Not(testing::HasSubstr("This is the updater")));
}

}  // namespace
}  // namespace hv::test
