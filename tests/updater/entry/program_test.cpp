// The program hv-updater run as a process, as the game and a user start it:
// without arguments it shows its notice and ends with 0; a command line that
// names no mode ends with 2 and writes nothing; its self-test runs every real
// case and passes, also with a standard error nobody reads any more, and
// fails with a fault planted below a case's folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "update/check/checker.h"
#include "update/release/build_settings.h"
#include "updater/selftest/run_self_test.h"
#include "updater/selftest/test_files.h"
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

// Whether this build names a real version and its release host in the
// query address (the test builds do); without, the self-test fails at that
// check after every case passed.
bool BuildIdentified() {
  return setup::BuildIdentityHolds(VersionText(), update::BuiltInReleaseQueryUrl(), update::BuildReleaseHosts().api);
}

RunOptions SelfTestOptions(const ScratchDir& dir) {
  RunOptions options = Options(dir);
  options.env["TMPDIR"] = (dir / "tmp").string();  // HV_UPDATE_MANIFEST_URL and every HV_ variable unset
  return options;
}

TEST(UpdaterProgram, TheSelfTestRunsEveryRealCaseUnprivileged) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "tmp");
  RunUnprivileged(
      [&] {
        const RunResult run = RunProgram({"--self-test", (dir / "result.txt").string()}, SelfTestOptions(dir));
        EXPECT_EQ(run.exitCode, BuildIdentified() ? 0 : 1) << run.err;
        EXPECT_EQ(ReadFileText(dir / "result.txt"),
                  BuildIdentified() ? setup::kSelfTestPassed : setup::kBuildIdentityFailure);
        EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "the scratch folder is gone";
        EXPECT_EQ(run.out, "");
      },
      {dir.path()});
}

// The updater inherits the game's standard error; a reader of it that has
// gone (the game was piped into a program that quit) ends neither the
// updater's log lines nor its run.
TEST(UpdaterProgram, TheSelfTestRunsOnWhenItsErrorStreamsReaderHasGone) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "tmp");
  RunUnprivileged(
      [&] {
        RunOptions options = SelfTestOptions(dir);
        options.errorReaderGone = true;
        const RunResult run = RunProgram({"--self-test", (dir / "result.txt").string()}, options);
        EXPECT_EQ(run.exitCode, BuildIdentified() ? 0 : 1) << run.err;
        EXPECT_EQ(ReadFileText(dir / "result.txt"),
                  BuildIdentified() ? setup::kSelfTestPassed : setup::kBuildIdentityFailure);
      },
      {dir.path()});
}

// The scratch folder's name is new each run, so the fault is planted as the
// folder appears: its second appearance (after the input checks' folder was
// removed) starts the cases, of which the uninstall cases run last and find
// an extra file in the installation that they remove whole. The watch takes
// removals too, though only creations are counted: the kernel merges two
// identical events still unread, so two creations of the same name with
// nothing queued between them would count as one on a busy machine.
TEST(UpdaterProgram, TheSelfTestFailsWithAFaultPlantedBelowACasesFolder) {
  ScratchDir dir;
  const std::filesystem::path tmp = dir / "tmp";
  std::filesystem::create_directories(tmp);
  RunUnprivileged(
      [&] {
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, tmp.c_str(), IN_CREATE | IN_DELETE | IN_ONLYDIR), 0);
        int stop[2];
        ASSERT_EQ(::pipe(stop), 0);
        int appearances = 0;
        std::thread planter([&] {
          alignas(inotify_event) char buffer[4096];
          for (;;) {
            pollfd fds[2] = {{watch, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
              const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
              at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
              if ((event->mask & IN_CREATE) == 0) continue;
              const std::string name = event->len > 0 ? event->name : "";
              if (name.rfind(setup::kSelfTestFolderPrefix, 0) != 0 || ++appearances != 2) continue;
              setup::WriteTestFile(tmp / name / "uninstall/remove-all/extra.txt", "planted");
            }
          }
        });
        const RunResult run = RunProgram({"--self-test", (dir / "result.txt").string()}, SelfTestOptions(dir));
        ASSERT_EQ(::write(stop[1], "x", 1), 1);
        planter.join();
        ::close(stop[0]);
        ::close(stop[1]);
        ::close(watch);
        EXPECT_EQ(appearances, 2);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(ReadFileText(dir / "result.txt"), "Self test failed: uninstall-full-root");
      },
      {dir.path()});
}

}  // namespace
}  // namespace hv::test
