#include "updater/update/game_restart.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "updater/win_updater/failure_dialog.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// A recording "hv": writes its arguments (each ended by a NUL byte), its
// working folder, its ids and its process id into record/, then says "done"
// through the FIFO record/done (waiting there until the test reads) and
// exits with 3.
constexpr char kRecorder[] = R"(#!/bin/sh
out="$(dirname "$0")/record"
: > "$out/args"
for a in "$@"; do printf '%s\0' "$a" >> "$out/args"; done
pwd > "$out/cwd"
id -u > "$out/uid"
id -G > "$out/groups"
echo $$ > "$out/pid"
echo done > "$out/done"
exit 3
)";

class GameRestartTest : public testing::Test {
 protected:
  void SetUp() override {
    // Readable by the user that an elevated restart drops to.
    ::chmod(dir_.path().c_str(), 0755);
    state_.installDir = dir_ / "install";
    fs::create_directories(state_.installDir / "record");
    ::chmod(state_.installDir.c_str(), 0755);
    ::chmod((state_.installDir / "record").c_str(), 0777);
    ASSERT_EQ(::mkfifo((state_.installDir / "record/done").c_str(), 0666), 0);
    ::chmod((state_.installDir / "record/done").c_str(), 0666);
  }

  void InstallRecorder() {
    test::WriteFileText(state_.installDir / "hv", kRecorder);
    ::chmod((state_.installDir / "hv").c_str(), 0755);
  }

  // Waits (at most 60 s) for the recorder's "done"; false when it never came.
  bool AwaitDone() {
    const int fd = ::open((state_.installDir / "record/done").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::string got;
    for (int rounds = 0; rounds < 600 && got.find('\n') == std::string::npos; ++rounds) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[16];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return got == "done\n";
  }

  std::vector<std::string> RecordedArguments() const {
    const std::string text = test::ReadFileText(state_.installDir / "record/args");
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
      out.push_back(text.substr(start, end - start));
    }
    return out;
  }

  test::ScratchDir dir_;
  win_updater::State state_;
};

TEST(JoinArgumentsTest, QuotesWhatNeedsIt) {
  EXPECT_EQ(JoinArguments({"a", "b c"}), "a \"b c\"");
  EXPECT_EQ(JoinArguments({}), "");
  EXPECT_EQ(JoinArguments({"", "x"}), "\"\" x");
}

TEST_F(GameRestartTest, TheGameGetsTheArgumentsInItsFolderAndTheProbeSeesItsEnd) {
  InstallRecorder();
  state_.extraArgs = {"--headless", "two words", "", "a \"quote\"", "back\\slash\\"};
  const RestartResult result = RestartGame(state_, false);
  ASSERT_TRUE(result.started);
  ASSERT_NE(result.process, nullptr);
  const ExitProbe probe = HandleExitProbe(result.process);
  EXPECT_EQ(probe(), std::nullopt) << "the recorder waits for the test to read";
  ASSERT_TRUE(AwaitDone());
  // The recorder has said its last word and ends; the wait leaves it
  // unreaped, so that the probe takes its code.
  const pid_t recorder = static_cast<pid_t>(std::stol(test::ReadFileText(state_.installDir / "record/pid")));
  siginfo_t ended{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(recorder), &ended, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(probe(), std::optional<int>(3));
  EXPECT_EQ(probe(), std::optional<int>(3)) << "the same code on every later call";
  EXPECT_EQ(RecordedArguments(), state_.extraArgs);
  EXPECT_EQ(test::ReadFileText(state_.installDir / "record/cwd"), fs::canonical(state_.installDir).string() + "\n");
}

TEST_F(GameRestartTest, AMissingGameDoesNotStart) {
  const RestartResult result = RestartGame(state_, false);
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.process, nullptr);
  const ExitProbe probe = FailedStartProbe();
  EXPECT_EQ(probe(), std::optional<int>(1));
  EXPECT_EQ(probe(), std::optional<int>(1));
  EXPECT_FALSE(RestartGame(state_, true).started);
}

// Root with another real user (as a program started setuid root would be):
// the game runs as that user, with no process kept.
TEST_F(GameRestartTest, AnElevatedUpdaterStartsTheGameAsTheRealUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take another real user";
  InstallRecorder();
  state_.extraArgs = {"x y"};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 10;
    if (::setresgid(65534, 0, 0) == 0 && ::setresuid(65534, 0, 0) == 0) {
      const RestartResult result = RestartGame(state_, true);
      code = result.started && result.process == nullptr ? 0 : 11;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(AwaitDone());
  EXPECT_EQ(test::ReadFileText(state_.installDir / "record/uid"), "65534\n");
  EXPECT_EQ(test::ReadFileText(state_.installDir / "record/groups"), "65534\n");
  EXPECT_EQ(RecordedArguments(), state_.extraArgs);
}

// The end of a run uses these: a failed outcome shows the dialog, the
// restart starts the installation's game.
TEST_F(GameRestartTest, TheStateHooksShowTheDialogAndRestart) {
  InstallRecorder();
  state_.extraArgs = {"--from-hook"};
  FillFinishHooks(state_);
  ASSERT_TRUE(state_.showFailureDialog);
  ASSERT_TRUE(state_.restartGame);
  std::vector<std::string> instructions;
  win_updater::SetFailureDialogSeams(
      [&](const win_updater::FailureDialog& dialog) {
        instructions.push_back(dialog.instruction);
        return win_updater::kCloseButton;
      },
      [](const std::string&) {});
  win_updater::Outcome outcome;
  outcome.code = win_updater::Outcome::kRolledBack;
  state_.showFailureDialog(state_, outcome);
  win_updater::SetFailureDialogSeams(nullptr, nullptr);
  EXPECT_EQ(instructions, std::vector<std::string>{"The new version did not start, so the previous version was restored."});

  state_.restartGame(state_, false);
  ASSERT_TRUE(AwaitDone());
  EXPECT_EQ(RecordedArguments(), state_.extraArgs);
}

}  // namespace
}  // namespace hv::setup
