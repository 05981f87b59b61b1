// The game-update mode's run: its command line read back, the game's own
// command line parsed back, the first log line, the test-result mode and its
// exit codes, the hooks it installs, and the window mode on a virtual X
// display with the worker replaced: the window and its controls, the worker
// on its own thread, Esc and the close box, the end of the loop when the
// outcome arrives, and a worker thread that cannot start.
#include "updater/win_updater/window_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/process.h"
#include "platform/env.h"
#include "platform/sdl.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/vulkan/x11_window.h"
#include "update/check/updater_start.h"
#include "updater/entry/setup_hooks.h"
#include "updater/win_updater/log.h"
#include "updater/win_updater/updater_text.h"
#include "window_display.h"
#include "updater/win_updater/window_drawing.h"
#include "x11_player.h"

namespace hv::setup::win_updater {
namespace {

namespace fs = std::filesystem;

// The same folder is given to the run through RecordingFinish and checked in WindowRunTest::SetUp,
// so a test that is not skipped opens exactly the fonts that were counted.
const fs::path kFonts = fs::path(HV_BINARY_DIR) / "bin" / "fonts";

// ParseUpdaterArgs takes the whole argument vector with the program's name in front. The name is
// put in here, so the cases list only what follows it; args is a copy, and the caller's list stays
// as it was.
std::optional<Args> Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "hv-updater");
  return ParseUpdaterArgs(args);
}

TEST(ParseUpdaterArgs, ReadsTheGameUpdateCommandLine) {
  // A relative folder is resolved against the current directory, so "games/hv/" has to come back
  // as here / "games/hv", without its closing slash.
  const fs::path here = fs::current_path();
  struct Case {
    std::vector<std::string> args;
    // False means that no Args come back at all; the expected values after it are then not
    // compared.
    bool engaged;
    fs::path folder;
    std::uint64_t pid;
    std::int32_t language;
    bool elevated;
    std::vector<std::string> extra;
  };
  // A language outside the range is clamped: 99 becomes 13, -5 becomes 0, and a number too long
  // for an integer still becomes 13, while text gives 0. An option without its value leaves the
  // default, and of a repeated option the last one counts. Names are case-sensitive, so "--PID"
  // and its 7 are passed over. After the first "--" everything goes into extraArgs unread, a
  // second "--" included.
  const std::vector<Case> cases = {
      {{}, false, {}, 0, 0, false, {}},
      {{"--game-update"}, false, {}, 0, 0, false, {}},
      {{"--install", "/g"}, false, {}, 0, 0, false, {}},
      {{"--Game-Update", "/g"}, false, {}, 0, 0, false, {}},
      {{"--game-update", "/g"}, true, "/g", 0, 0, false, {}},
      {{"--game-update", "/games/a/../Halvane//"}, true, "/games/Halvane", 0, 0, false, {}},
      {{"--game-update", "/"}, true, "/", 0, 0, false, {}},
      {{"--game-update", "games/hv/"}, true, here / "games/hv", 0, 0, false, {}},
      {{"--game-update", "/g", "--pid", "42"}, true, "/g", 42, 0, false, {}},
      {{"--game-update", "/g", "--pid", "x"}, true, "/g", 0, 0, false, {}},
      {{"--game-update", "/g", "--pid"}, true, "/g", 0, 0, false, {}},
      {{"--game-update", "/g", "--lang", "99"}, true, "/g", 0, 13, false, {}},
      {{"--game-update", "/g", "--lang", "-5"}, true, "/g", 0, 0, false, {}},
      {{"--game-update", "/g", "--lang", "x"}, true, "/g", 0, 0, false, {}},
      {{"--game-update", "/g", "--lang", "99999999999999999999999"}, true, "/g", 0, 13, false, {}},
      {{"--game-update", "/g", "--lang"}, true, "/g", 0, 0, false, {}},
      {{"--game-update", "/g", "--lang", "9", "--elevated"}, true, "/g", 0, 9, true, {}},
      {{"--game-update", "/g", "--pid", "1", "--lang", "2", "--pid", "3", "--lang", "4"}, true, "/g", 3, 4, false, {}},
      {{"--game-update", "/g", "--PID", "7", "stray"}, true, "/g", 0, 0, false, {}},
      {{"--game-update", "/g", "--pid", "5", "--", "--pid", "9", "a b", "--"},
       true, "/g", 5, 0, false, {"--pid", "9", "a b", "--"}},
      {{"--game-update", "/g", "--"}, true, "/g", 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const std::optional<Args> args = Parse(c.args);
    // An assertion, because a row whose Args are missing against expectation must not reach the
    // dereferences below.
    ASSERT_EQ(args.has_value(), c.engaged);
    if (!args) continue;
    EXPECT_EQ(args->installDir, c.folder);
    EXPECT_EQ(args->pid, c.pid);
    EXPECT_EQ(args->language, c.language);
    EXPECT_EQ(args->elevated, c.elevated);
    EXPECT_EQ(args->extraArgs, c.extra);
  }
}

TEST(ParseUpdaterArgs, ReadsBackWhatTheGameStartsItWith) {
  test::ScratchDir dir;
  // Both this folder and one of the restart arguments contain a space, so the round trip fails if
  // either side splits or quotes an argument. The path is made canonical because it is compared
  // with the parsed one as a whole.
  const fs::path folder = fs::weakly_canonical(dir.path()) / "my games" / "Halvane PC";
  fs::create_directories(folder);
  OverrideProgramFolderForTests(folder);  // the game's program lies in its installation folder
  update::RestartOptions options;
  options.restartArgs = {"--headless", "--game", "/data/CUSA 58203", "--frames", "3"};
  std::vector<std::string> command = update::UpdaterArguments(options, 9);
  // Reset before the first assertion, so a failing ASSERT cannot leave this folder in force for
  // later tests.
  OverrideProgramFolderForTests({});

  command.insert(command.begin(), "hv-updater");
  const std::optional<Args> args = ParseUpdaterArgs(command);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->installDir, folder);
  // The game names its own process as the one to wait for, and here the test process plays the
  // game.
  EXPECT_EQ(args->pid, static_cast<std::uint64_t>(::getpid()));
  EXPECT_EQ(args->language, 9);
  EXPECT_FALSE(args->elevated);
  EXPECT_EQ(args->extraArgs, options.restartArgs);
}

TEST(WindowRun, TestResultExitCodes) {
  // Besides the codes that the worker gives, -1 and 6 are tried too: anything other than 0 and 4
  // has to end as 1.
  for (std::int32_t code : {0, 4}) EXPECT_EQ(TestResultExitCode(code), 0) << code;
  for (std::int32_t code : {1, 2, 3, 5, 6, -1}) EXPECT_EQ(TestResultExitCode(code), 1) << code;
}

// An installation folder with the data folder that the log goes into.
fs::path MakeInstall(const test::ScratchDir& dir) {
  const fs::path install = fs::weakly_canonical(dir.path()) / "games/hv";
  fs::create_directories(install / "data");
  return install;
}

// Replaces the two steps that end a window run, so no dialog opens and no game starts. The vectors
// are held by pointer and must outlive the run. A dialog is recorded with its outcome code; a
// restart adds a 0, so for restarts only the size has a meaning.
RunSeams RecordingFinish(std::vector<std::int32_t>* dialogs, std::vector<std::int32_t>* restarts) {
  RunSeams seams;
  seams.finishHooks = [dialogs, restarts](State& state) {
    state.showFailureDialog = [dialogs](const State&, const Outcome& outcome) { dialogs->push_back(outcome.code); };
    state.restartGame = [restarts](const State&, bool) { restarts->push_back(0); };
  };
  seams.fontsFolder = kFonts;
  return seams;
}

// The body runs without root rights because the test variables are ignored for root. Each code
// gets a full run of its own, with the checks on the State made inside the worker, since the State
// is current only while Run is at work.
TEST(WindowRun, TestResultModeRunsTheWorkerHereAndEndsWithItsCode) {
  test::ScratchDir dir;
  const fs::path install = MakeInstall(dir);
  test::RunUnprivileged(
      [&] {
        ::setenv("HV_UPDATE_TEST", "1", 1);
        const fs::path result = install.parent_path() / "result.txt";
        ::setenv("HV_UPDATE_TEST_RESULT", result.c_str(), 1);
        for (std::int32_t code : {0, 1, 2, 3, 4, 5}) {
          SCOPED_TRACE(code);
          std::vector<std::int32_t> dialogs, restarts;
          RunSeams seams = RecordingFinish(&dialogs, &restarts);
          // Taken inside the unprivileged body, right before the run, so it names the thread that
          // calls Run.
          const std::thread::id runner = std::this_thread::get_id();
          seams.work = [&](State& state) {
            EXPECT_EQ(std::this_thread::get_id(), runner) << "the worker runs on this thread";
            EXPECT_TRUE(state.testResultMode);
            EXPECT_EQ(state.testResultFile, result);
            EXPECT_EQ(state.window, nullptr);
            EXPECT_EQ(CurrentState.load(), &state);
            // The hooks: cancel reads the flag, status lines are dropped,
            // progress without a window posts nothing.
            EXPECT_FALSE(ShouldCancel());
            // Set by hand, as there is no window here whose Esc or close box could do it.
            // ShouldCancel follows this flag through the current State, which is why it answers
            // false again after the run.
            state.cancelRequested = true;
            EXPECT_TRUE(ShouldCancel());
            ReportStatus("a status line");
            EXPECT_TRUE(ProgressHook);
            // The expectation above does not stop the test, so an empty hook must not be called
            // here.
            if (ProgressHook) ProgressHook(1, 2);
            EXPECT_TRUE(state.messages.Take().empty());
            // The version is no part of the Outcome; the result file takes it from the State,
            // which gives the "9.9.9" after the outcome's word.
            state.SetVersion("9.9.9");
            Outcome outcome;
            outcome.code = code;
            outcome.page = "https://example.invalid/r";
            outcome.detail = "why";
            // Asks for a restart on purpose: the empty restarts list below then shows that the
            // mode holds it back, not that nobody wanted one.
            outcome.startGame = true;
            return outcome;
          };
          Args args;
          args.installDir = install;
          args.language = 2;
          EXPECT_EQ(win_updater::Run(args, seams), TestResultExitCode(code));
          EXPECT_EQ(CurrentState.load(), nullptr);
          // All six runs write the same file. Comparing its whole text therefore also shows that a
          // run replaces the earlier result instead of adding to it.
          EXPECT_EQ(test::ReadFileText(result),
                    std::string(OutcomeWord(code)) + " 9.9.9\npage https://example.invalid/r\ndetail why\n");
          EXPECT_TRUE(dialogs.empty()) << "no dialog in test-result mode";
          EXPECT_TRUE(restarts.empty()) << "no restart by the window in test-result mode";
          EXPECT_FALSE(ShouldCancel()) << "without a State nothing is cancelled";
        }
        const std::string log = test::ReadFileText(UpdaterLogPath(install));
        // The line feed right after the version matters: it tells this line from the elevated one,
        // which goes on with " (elevated)".
        EXPECT_NE(log.find(" updater started for " + std::string(VersionText()) + "\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("a status line"), std::string::npos) << log;

        Args elevated;
        elevated.installDir = install;
        elevated.elevated = true;
        std::vector<std::int32_t> dialogs, restarts;
        RunSeams seams = RecordingFinish(&dialogs, &restarts);
        seams.work = [](State& state) {
          EXPECT_TRUE(state.elevated);
          Outcome outcome;
          outcome.code = Outcome::kUpdated;
          return outcome;
        };
        // An elevated run in this mode gives its exit code in the same way: kUpdated ends as 0.
        EXPECT_EQ(win_updater::Run(elevated, seams), 0);
        EXPECT_NE(test::ReadFileText(UpdaterLogPath(install))
                      .find(" updater started for " + std::string(VersionText()) + " (elevated)\n"),
                  std::string::npos);
      },
      {dir.path()});
}

TEST(WindowRun, AWorkerThreadThatCannotStartEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from its start; it takes the folder of
  // the test's process from the environment, so that both see the same log.
  // The folder is this process's own: other test processes run at the same
  // time, this test among them.
  constexpr const char* kFolderVariable = "HV_TEST_WINDOW_RUN_DEATH_FOLDER";
  // Filled only in the process that makes the folder. In the child it stays empty, so the child's
  // end cannot delete the folder that the parent still reads.
  std::optional<test::ScratchDir> scratch;
  fs::path folder;
  if (const char* given = std::getenv(kFolderVariable)) {
    folder = given;
  } else {
    folder = scratch.emplace().path();
    ::setenv(kFolderVariable, folder.c_str(), 1);
  }
  // StartWorker is called without Run, so the State is built by hand with just what the log needs:
  // an installation folder that has a data folder.
  State state;
  state.installDir = folder / "hv";
  fs::create_directories(state.installDir / "data");
  RunSeams seams;
  // Throws what the std::thread constructor throws when the system has no thread to give.
  seams.startThread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  // The empty pattern accepts any output on stderr. The reason for the end is checked in the log
  // instead, which the dying child has written and the parent reads.
  EXPECT_DEATH(StartWorker(state, seams), "");
  EXPECT_NE(test::ReadFileText(UpdaterLogPath(state.installDir)).find("the worker thread could not be started: "),
            std::string::npos);
  ::unsetenv(kFolderVariable);
}

TEST(WindowRun, TheWorkerPostsItsOutcomeToTheWindow) {
  State state;
  RunSeams seams;
  seams.work = [](State&) {
    Outcome outcome;
    outcome.code = Outcome::kRolledBack;
    outcome.detail = "stopped";
    return outcome;
  };
  StartWorker(state, seams);
  // Joined before the queue is read, so the outcome has certainly been posted and no wait or retry
  // is needed.
  state.worker.join();
  std::vector<WindowMessage> messages = state.messages.Take();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, kDoneMessage);
  const Outcome* outcome = messages[0].PayloadAs<Outcome>();
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(outcome->code, Outcome::kRolledBack);
  EXPECT_EQ(outcome->detail, "stopped");
}

// On the display that the program's window tests share (window_display.h).
class WindowRunTest : public ::testing::Test {
 protected:
  // A machine without the display or the fonts skips these tests instead of failing them. The two
  // variables are removed because with them Run would take the test-result mode and never open a
  // window.
  void SetUp() override {
    if (!SharedWindowDisplay().up) GTEST_SKIP() << "no virtual X display: " << SharedWindowDisplay().why;
    if (OpenWindowFonts(kFonts).faces.size() < 3) GTEST_SKIP() << "the fonts folder lacks the window's faces";
    ::unsetenv("HV_UPDATE_TEST");
    ::unsetenv("HV_UPDATE_TEST_RESULT");
  }

  const std::string& DisplayName() const { return SharedWindowDisplay().name; }
};

// The worker's thread plays the user: it presses Esc, then uses the close box, and returns an
// outcome only after both have set the cancel flag. Run meanwhile handles the window on the test's
// thread, so either action would go unseen if the loop stood still.
TEST_F(WindowRunTest, EscAndTheCloseBoxCancelAndTheOutcomeEndsTheLoop) {
  test::ScratchDir dir;
  Args args;
  args.installDir = MakeInstall(dir);
  args.language = 0;
  // The window is found on the display by its title, so this must be the text of the same language
  // as args.language.
  const std::string title = LookupUpdaterText(0, UpdaterText::Title, "");

  auto user = std::make_unique<test::X11Player>(DisplayName());
  ASSERT_TRUE(user->Connected());
  std::vector<std::int32_t> dialogs, restarts;
  RunSeams seams = RecordingFinish(&dialogs, &restarts);
  bool shown = false;
  seams.windowShown = [&](State& state, const UpdaterControls& controls) {
    shown = true;
    EXPECT_NE(state.window, nullptr);
    EXPECT_EQ(controls.status, LookupUpdaterText(0, UpdaterText::WaitingForGame, ""));
    EXPECT_EQ(controls.bar, BarMode::Marquee);
    EXPECT_EQ(controls.marqueeStepMs, kMarqueeStepMs);
    EXPECT_TRUE(controls.cancelEnabled);
  };
  const std::thread::id runner = std::this_thread::get_id();
  // Written on the worker's thread and read on this one after Run has returned.
  std::atomic<bool> escaped{false}, closed{false};
  seams.work = [&](State& state) {
    EXPECT_NE(std::this_thread::get_id(), runner) << "the worker has its own thread";
    // The user at the display presses Esc; the window stays and cancels.
    if (user->WaitForWindow(title, 60000) && user->PressKey("Escape")) {
      // Blocks until the flag is no longer false, and returns at once if the window was quicker
      // than this line.
      state.cancelRequested.wait(false);
      escaped = true;
    }
    // Without this reset the second wait would return at once on the value that Esc left, and the
    // close box would go untested.
    state.cancelRequested = false;
    if (test::CloseX11Window(DisplayName(), title.c_str())) {
      state.cancelRequested.wait(false);
      closed = true;
    }
    // Progress of the worker reaches the window's queue.
    ProgressHook(1, 4);
    Outcome outcome;
    // A failure that also wants the game started, so one run shows both the dialog and the
    // restart.
    outcome.code = Outcome::kFailed;
    outcome.startGame = true;
    return outcome;
  };
  // The window run's exit code does not depend on the outcome: this failure and the codes in the
  // next test all give kWindowRunExit.
  EXPECT_EQ(win_updater::Run(args, seams), kWindowRunExit);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(escaped) << "Esc cancels";
  EXPECT_TRUE(closed) << "the close box cancels and keeps the window";
  EXPECT_EQ(dialogs, std::vector<std::int32_t>{Outcome::kFailed}) << "the outcome arrived while the window stayed";
  EXPECT_EQ(restarts.size(), 1u);
  EXPECT_EQ(CurrentState.load(), nullptr);
}

TEST_F(WindowRunTest, EndsWithZeroForEveryOutcomeAndAsRootIgnoresTheTestResult) {
  test::ScratchDir dir;
  Args args;
  args.installDir = MakeInstall(dir);
  // Arabic is written from right to left, so these windows are laid out with other text than that
  // of language 0 above.
  args.language = kArabicLanguage;
  const fs::path result = dir / "result.txt";
  // As root the test hooks are off: the variables change nothing.
  if (::geteuid() == 0) {
    ::setenv("HV_UPDATE_TEST", "1", 1);
    ::setenv("HV_UPDATE_TEST_RESULT", result.c_str(), 1);
  }
  // Six windows one after the other in one process: what a run leaves behind would show in the
  // next one.
  for (std::int32_t code : {0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(code);
    std::vector<std::int32_t> dialogs, restarts;
    RunSeams seams = RecordingFinish(&dialogs, &restarts);
    bool shown = false;
    seams.windowShown = [&](State& state, const UpdaterControls&) {
      shown = true;
      // For root this shows that the variables set above are ignored; for other users they were
      // removed in SetUp.
      EXPECT_FALSE(state.testResultMode);
    };
    seams.work = [code](State&) {
      Outcome outcome;
      outcome.code = code;
      return outcome;
    };
    EXPECT_EQ(win_updater::Run(args, seams), kWindowRunExit);
    EXPECT_TRUE(shown);
    // Codes 0, 4 and 5 end without a dialog. For 5, the start that was not confirmed, the new
    // version may still be coming up.
    const bool failure = code == 1 || code == 2 || code == 3;
    EXPECT_EQ(dialogs.size(), failure ? 1u : 0u);
  }
  EXPECT_FALSE(fs::exists(result));
  ::unsetenv("HV_UPDATE_TEST");
  ::unsetenv("HV_UPDATE_TEST_RESULT");
}

}  // namespace
}  // namespace hv::setup::win_updater
