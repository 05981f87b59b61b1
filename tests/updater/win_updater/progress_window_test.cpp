// The updater window's status line, phases, progress, window procedure and
// outcome, driven through the State's queue without a display.
#include "updater/win_updater/progress_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/common/scratch.h"
#include "updater/entry/setup_hooks.h"
#include "updater/win_updater/log.h"
#include "updater/win_updater/updater_text.h"

namespace hv::setup::win_updater {
namespace {

namespace fs = std::filesystem;

// Stands in for the window: the code under test only compares it with null.
SDL_Window* FakeWindow() {
  // Static, so the address stays valid after the return. It must not reach code that uses it as a
  // real window.
  static char window;
  return reinterpret_cast<SDL_Window*>(&window);
}

// Publishes a State as the current one for a test and withdraws it after.
class Published {
 public:
  // Only the address is stored, so the State has to be declared before this object and outlive it.
  explicit Published(State& state) { CurrentState.store(&state); }
  ~Published() { CurrentState.store(nullptr); }
  // A copy would withdraw the State as soon as the first of the two was destroyed.
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;
};

// The payload stays null, so a message made here carries no Outcome.
WindowMessage Message(std::uint32_t message, std::uint64_t wParam = 0, std::int64_t lParam = 0) {
  return WindowMessage{message, wParam, lParam, nullptr};
}

TEST(StatusText, PhasesPercentAndVersion) {
  struct Case {
    std::int32_t phase;
    std::int32_t percent;
    std::string expected;
  };
  // A percent of -1 means that none is known, which is why 0 still prints "0%". Only phases 2 and
  // 4 show a percent; phases 3 and 5 ignore the 42. Numbers outside the known phases, here 6 and
  // -1, get the text of phase 5.
  const std::vector<Case> cases = {
      {0, -1, "Waiting for Halvane to close..."},
      {1, -1, "Checking the new version..."},
      {2, -1, "Downloading version 9.9.9..."},
      {2, 42, "Downloading version 9.9.9... 42%"},
      {2, 0, "Downloading version 9.9.9... 0%"},
      {3, -1, "Verifying the download..."},
      {3, 42, "Verifying the download..."},
      {4, 100, "Installing version 9.9.9... 100%"},
      {5, -1, "Starting Halvane ..."},
      {5, 42, "Starting Halvane ..."},
      {6, 42, "Starting Halvane ..."},
      {-1, 42, "Starting Halvane ..."},
  };
  State state;
  state.SetVersion("9.9.9");
  for (const auto& c : cases) {
    state.phase = c.phase;
    state.percent = c.percent;
    EXPECT_EQ(StatusText(state), c.expected) << c.phase << " " << c.percent;
  }
  state.language = 2;
  state.phase = 0;
  state.percent = -1;
  EXPECT_EQ(StatusText(state), LookupUpdaterText(2, UpdaterText::WaitingForGame));
  state.language = 0;
  state.phase = 2;
  // An empty version leaves its place in the sentence empty; the text around it stays.
  state.SetVersion("");
  EXPECT_EQ(StatusText(state), "Downloading version ...");
}

TEST(StatusText, TheWindowRedrawsWhileTheWorkerSetsTheVersion) {
  State state;
  state.phase = 4;
  state.percent = 5;
  // The worker changes the version while this thread reads it for the status line, as happens when
  // the window redraws during an update.
  state.worker = std::thread([&state] {
    for (int i = 0; i < 2000; ++i) state.SetVersion("2.0." + std::to_string(i));
  });
  for (int i = 0; i < 2000; ++i) {
    const std::string line = StatusText(state);
    // The first form appears while the worker has not set a version yet. After that a line must
    // begin with a whole version prefix.
    EXPECT_TRUE(line == "Installing version ... 5%" || line.rfind("Installing version 2.0.", 0) == 0) << line;
  }
  // The join comes before the last check so that the final version, 2.0.1999, is certain to be
  // set. A std::thread destroyed while still joinable would end the program.
  state.worker.join();
  EXPECT_EQ(StatusText(state), "Installing version 2.0.1999... 5%");
}

TEST(SetPhase, PostsToTheWindowAndLogs) {
  test::ScratchDir dir;
  SetLogClock([] { return LogTime{2025, 1, 2, 3, 4, 5}; });
  State state;
  state.installDir = dir.path();
  fs::create_directory(dir.path() / "data");
  SetPhase(state, UpdatePhase::Checking);  // no window: logged only
  EXPECT_TRUE(state.messages.Take().empty());
  // From here on SetPhase has somewhere to post; the log line is written in both cases.
  state.window = FakeWindow();
  SetPhase(state, UpdatePhase::Installing);
  const auto posted = state.messages.Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, kPhaseMessage);
  // The phase travels as its number, Installing as 4. An lParam of 0 marks an ordinary phase
  // change, unlike the 1 that asks for permission.
  EXPECT_EQ(posted[0].wParam, 4u);
  EXPECT_EQ(posted[0].lParam, 0);
  EXPECT_EQ(test::ReadFileText(dir.path() / "data" / "hv-updater.log"),
            "2025-01-02 03:04:05 phase 1\n2025-01-02 03:04:05 phase 4\n");
  SetLogClock({});
}

TEST(UpdaterProgress, PostsOncePerThousandth) {
  State state;
  // No State, then no window, then a total of 0: nothing.
  UpdaterProgress(1, 2);
  {
    Published published(state);
    UpdaterProgress(1, 2);
    EXPECT_TRUE(state.messages.Take().empty());
    state.window = FakeWindow();
    // A total of 0 allows no division, so the report is dropped.
    UpdaterProgress(1, 0);
    EXPECT_TRUE(state.messages.Take().empty());

    UpdaterProgress(427, 1000);
    // The same thousandth again: lastPermille already holds 427, so no second message is queued.
    UpdaterProgress(427, 1000);
    auto posted = state.messages.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, kProgressMessage);
    EXPECT_EQ(posted[0].wParam, 427u);
    EXPECT_EQ(state.lastPermille.load(), 427);

    // -1 matches no thousandth, so the next report is posted even if it is 0.
    state.lastPermille.store(-1);
    // Ten steps make a thousandth: 1 to 9 give 0, 10 gives 1, and 10000 gives 1000. The 10000
    // calls therefore post 1001 messages, which keeps a fast worker from flooding the queue.
    for (std::uint64_t done = 1; done <= 10000; ++done) UpdaterProgress(done, 10000);
    posted = state.messages.Take();
    ASSERT_EQ(posted.size(), 1001u);  // thousandths 0 to 1000, each once
    for (std::size_t i = 0; i < posted.size(); ++i) EXPECT_EQ(posted[i].wParam, i);
    // A done near 2^64 does not overflow into a small thousandth.
    UpdaterProgress(~0ull, ~0ull);
    // The true result is 1000, which was posted last, so nothing follows. A product wrapped at 64
    // bits would have come out as 0 and been posted as a change.
    EXPECT_TRUE(state.messages.Take().empty());
    // A done past the total shows the whole bar, never a wrapped value.
    state.lastPermille.store(-1);
    // 2^62 times 1000 is a multiple of 2^64 and would wrap to 0. The value must instead be held at
    // the top of the bar, 1000.
    UpdaterProgress(1ull << 62, 1);
    posted = state.messages.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, 1000u);
  }
}

TEST(UpdaterHooks, CancelLogAndProgress) {
  InstallUpdaterHooks();
  // With the hooks installed but no State published, there is nobody who could have cancelled.
  EXPECT_FALSE(ShouldCancel());
  State state;
  state.window = FakeWindow();
  {
    Published published(state);
    EXPECT_FALSE(ShouldCancel());
    state.cancelRequested.store(true);
    EXPECT_TRUE(ShouldCancel());
    ReportStatus("a detail line");  // dropped
    // Setting the total posts nothing by itself. The one message comes from the advance, 5 of 10
    // or 500 thousandths.
    BeginProgress(10);
    AdvanceProgress(5);
  }
  // The queue belongs to the State, so its messages can still be taken after the State was
  // withdrawn.
  const auto posted = state.messages.Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].wParam, 500u);
  // The hooks are global and would otherwise stay in place for the tests that follow.
  LogHook = {};
  CancelHook = {};
  ProgressHook = {};
}

// Passes messages straight to WindowProc, without the queue. State and controls live for the whole
// test, so a sequence of Send calls builds on what the earlier ones left.
class WindowProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.window = FakeWindow();
    state_.SetVersion("9.9.9");
    // WindowProc gets only the controls and the message; it finds the State through this pointer.
    CurrentState.store(&state_);
  }
  void TearDown() override { CurrentState.store(nullptr); }

  std::int64_t Send(std::uint32_t message, std::uint64_t wParam = 0, std::int64_t lParam = 0) {
    WindowMessage m = Message(message, wParam, lParam);
    return WindowProc(controls_, m);
  }

  State state_;
  UpdaterControls controls_;
};

TEST_F(WindowProcTest, PhasesSetTheBarAndCancel) {
  struct Case {
    std::uint64_t phase;
    BarMode bar;
    bool cancel;
    std::string status;
  };
  // The phases that report progress, 2 and 4, get a determinate bar and the others a marquee.
  // Cancel is available up to the download and is off from phase 3 on.
  const std::vector<Case> cases = {
      {0, BarMode::Marquee, true, "Waiting for Halvane to close..."},
      {1, BarMode::Marquee, true, "Checking the new version..."},
      {2, BarMode::Determinate, true, "Downloading version 9.9.9..."},
      {3, BarMode::Marquee, false, "Verifying the download..."},
      {4, BarMode::Determinate, false, "Installing version 9.9.9..."},
      {5, BarMode::Marquee, false, "Starting Halvane ..."},
  };
  for (const auto& c : cases) {
    // Stale values that a phase change has to clear. If the percent survived, phase 2 would read
    // "9.9.9... 33%".
    controls_.position = 77;
    state_.percent = 33;
    EXPECT_EQ(Send(kPhaseMessage, c.phase), 0);
    SCOPED_TRACE(c.phase);
    EXPECT_EQ(state_.phase, static_cast<std::int32_t>(c.phase));
    EXPECT_EQ(state_.percent, -1);
    EXPECT_EQ(controls_.bar, c.bar);
    EXPECT_EQ(controls_.cancelEnabled, c.cancel);
    EXPECT_EQ(controls_.status, c.status);
    if (c.bar == BarMode::Determinate) {
      EXPECT_EQ(controls_.rangeLow, 0);
      EXPECT_EQ(controls_.rangeHigh, 1000);
      EXPECT_EQ(controls_.position, 0);
      EXPECT_EQ(controls_.marqueeStepMs, 0);
    } else {
      EXPECT_EQ(controls_.marqueeStepMs, kMarqueeStepMs);
    }
  }
  // Not one of the phase messages was passed on to the default handling.
  EXPECT_EQ(controls_.defaultHandled, 0);
}

TEST_F(WindowProcTest, AskingPermissionReplacesTheStatusLine) {
  // The 1 in lParam selects the permission text; the phase alone would give "Checking the new
  // version...".
  Send(kPhaseMessage, 1, 1);
  EXPECT_EQ(controls_.status, "Windows asks for permission to update this folder...");
  state_.language = 9;
  Send(kPhaseMessage, 1, 1);
  EXPECT_EQ(controls_.status, LookupUpdaterText(9, UpdaterText::AskingPermission));
}

TEST_F(WindowProcTest, ProgressMovesTheBarAndThePercent) {
  Send(kPhaseMessage, 2);
  // As an unsigned 32-bit number -5 arrives as 4294967291. It must be ignored, not taken as a
  // position far beyond the end of the bar.
  Send(kProgressMessage, static_cast<std::uint32_t>(-5));
  EXPECT_EQ(controls_.position, 0);
  EXPECT_EQ(state_.percent, -1);
  EXPECT_EQ(controls_.status, "Downloading version 9.9.9...");

  EXPECT_EQ(Send(kProgressMessage, 427), 0);
  // The bar is set one step past the target and then back to it: 428, then 427.
  EXPECT_EQ(controls_.positionBefore, 428);
  EXPECT_EQ(controls_.position, 427);
  // Whole percents, rounded down: 427 thousandths are 42.
  EXPECT_EQ(state_.percent, 42);
  EXPECT_EQ(controls_.status, "Downloading version 9.9.9... 42%");

  // Installing: determinate from 0, the percent gone until the next report.
  Send(kPhaseMessage, 4);
  EXPECT_EQ(controls_.position, 0);
  EXPECT_EQ(controls_.status, "Installing version 9.9.9...");
  Send(kProgressMessage, 1000);
  EXPECT_EQ(controls_.position, 1000);
  EXPECT_EQ(controls_.status, "Installing version 9.9.9... 100%");
  // The new phase drops the 100% left by the installation.
  Send(kPhaseMessage, 5);
  EXPECT_EQ(controls_.status, "Starting Halvane ...");
}

TEST_F(WindowProcTest, CancelEscAndTheCloseBoxAskTheWorkerToStop) {
  struct Case {
    const char* name;
    std::uint32_t message;
    std::uint64_t wParam;
  };
  // Cancel and Esc arrive as the same command with the same id, so their rows are equal.
  const Case cases[] = {{"Cancel", kCommandMessage, kCancelId},
                        {"Esc", kCommandMessage, kCancelId},
                        {"close box", kCloseMessage, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag stays set once raised, so each case has to begin with it lowered.
    state_.cancelRequested.store(false);
    EXPECT_EQ(Send(c.message, c.wParam), 0);
    EXPECT_TRUE(state_.cancelRequested.load());
    // Asking to stop does not close the window. The worker may still be busy, and the window ends
    // only when the done message arrives.
    EXPECT_TRUE(controls_.shown);
    EXPECT_FALSE(controls_.destroyed);
    EXPECT_FALSE(controls_.loopEnded);
  }
  state_.cancelRequested.store(false);
  Send(kCommandMessage, 7);  // another control's command
  EXPECT_FALSE(state_.cancelRequested.load());
  // Just this one command reached the default handling; the three requests to stop were dealt with
  // by WindowProc itself.
  EXPECT_EQ(controls_.defaultHandled, 1);
}

TEST_F(WindowProcTest, DoneJoinsFinishesAndEndsTheWindow) {
  std::vector<std::int32_t> dialogs;
  std::vector<bool> restarts;
  // Recorders held by the State take the place of the real dialog and of starting the game.
  state_.showFailureDialog = [&](const State&, const Outcome& outcome) { dialogs.push_back(outcome.code); };
  state_.restartGame = [&](const State&, bool elevated) { restarts.push_back(elevated); };
  bool workerRan = false;
  state_.worker = std::thread([this, &workerRan] {
    // A plain bool is enough, because it is read only after WindowProc has joined the worker.
    workerRan = true;
    Outcome outcome;
    outcome.code = Outcome::kRolledBack;
    outcome.startGame = true;
    // The Outcome travels with the message as its payload, so it no longer depends on the worker's
    // local variable.
    state_.messages.PostValue(kDoneMessage, 0, outcome);
  });
  // The window's loop: wait for the worker's post without a clock.
  std::vector<WindowMessage> posted;
  while (posted.empty()) {
    posted = state_.messages.Take();
    if (posted.empty()) std::this_thread::yield();
  }
  ASSERT_EQ(posted.size(), 1u);
  // Handling the done message joins the worker, runs the finishing steps and closes the window, in
  // this one call.
  EXPECT_EQ(WindowProc(controls_, posted[0]), 0);
  EXPECT_FALSE(state_.worker.joinable());
  EXPECT_TRUE(workerRan);
  EXPECT_EQ(posted[0].payload, nullptr);  // the Outcome is freed
  EXPECT_FALSE(controls_.shown);
  EXPECT_TRUE(controls_.destroyed);
  EXPECT_TRUE(controls_.loopEnded);
  // A rolled back update does both: it shows the dialog and, as startGame is set, starts the game
  // again.
  EXPECT_EQ(dialogs, std::vector<std::int32_t>{Outcome::kRolledBack});
  EXPECT_EQ(restarts, std::vector<bool>{RunsElevated()});
}

TEST(WindowProcWithoutState, MessagesGetTheDefaultHandling) {
  // A test that left its State published would show up here instead of upsetting the checks below.
  ASSERT_EQ(CurrentState.load(), nullptr);
  UpdaterControls controls;
  // With a State, phase 2 would switch the bar to determinate, progress 2 would move it, and
  // Cancel would raise the flag. The done message has no payload here, so handling it would leave
  // no Outcome to read.
  for (const std::uint32_t message : {kPhaseMessage, kProgressMessage, kCommandMessage, kDoneMessage}) {
    WindowMessage m = Message(message, message == kCommandMessage ? kCancelId : 2);
    EXPECT_EQ(WindowProc(controls, m), 0);
  }
  EXPECT_EQ(controls.defaultHandled, 4);
  EXPECT_EQ(controls.bar, BarMode::Marquee);
  EXPECT_EQ(controls.position, 0);
  EXPECT_FALSE(controls.destroyed);
  // Without a State the close box closes the window as usual.
  WindowMessage close = Message(kCloseMessage);
  WindowProc(controls, close);
  EXPECT_TRUE(controls.destroyed);
  EXPECT_TRUE(controls.loopEnded);
}

// In normal mode codes 1, 2 and 3 show the dialog, and a restart needs startGame. Code 4 does
// neither even with startGame set, and code 5 restarts without a dialog. Test-result mode
// suppresses both and writes the file instead.
TEST(Finish, OutcomesTestResultsDialogsAndRestart) {
  struct Case {
    std::int32_t code;
    bool testResultMode;
    bool startGame;
    bool dialog;
    bool restart;
  };
  const std::vector<Case> cases = {
      {0, false, true, false, true},  {1, false, true, true, true},   {2, false, false, true, false},
      {3, false, true, true, true},   {4, false, true, false, false}, {5, false, true, false, true},
      {0, true, true, false, false},  {1, true, true, false, false},  {3, true, false, false, false},
      {5, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + (c.testResultMode ? " test-result" : "") +
                 (c.startGame ? " start" : ""));
    test::ScratchDir dir;
    State state;
    state.testResultMode = c.testResultMode;
    state.testResultFile = dir.path() / "result.txt";
    int dialogs = 0;
    std::vector<bool> restarts;
    state.showFailureDialog = [&](const State&, const Outcome&) { ++dialogs; };
    state.restartGame = [&](const State&, bool elevated) { restarts.push_back(elevated); };
    Outcome outcome;
    outcome.code = c.code;
    outcome.startGame = c.startGame;
    Finish(state, outcome);
    EXPECT_EQ(dialogs, c.dialog ? 1 : 0);
    EXPECT_EQ(restarts.size(), c.restart ? 1u : 0u);
    // The restart is told whether this process runs elevated. The second condition keeps the index
    // valid when the count check above has failed.
    if (c.restart && !restarts.empty()) {
      EXPECT_EQ(restarts[0], RunsElevated());
    }
    EXPECT_EQ(fs::exists(state.testResultFile), c.testResultMode);
  }
}

TEST(Finish, TestResultFiles) {
  test::ScratchDir dir;
  State state;
  state.testResultMode = true;
  state.testResultFile = dir.path() / "result.txt";
  // The old text is longer than the new, so writing over it without cutting it off would leave a
  // tail behind.
  test::WriteFileText(state.testResultFile, "an older result that is longer than the new one\n");
  Outcome failed;
  failed.code = Outcome::kFailed;
  failed.detail = "Halvane is still running.";
  Finish(state, failed);
  // The three lines are there even when their values are empty. With no version set, the first
  // ends in the space that would precede it.
  EXPECT_EQ(test::ReadFileText(state.testResultFile), "FAIL failed \npage \ndetail Halvane is still running.\n");

  state.SetVersion("9.9.9");
  Outcome updated;
  updated.code = Outcome::kUpdated;
  updated.page = "https://example.invalid/releases/9.9.9";
  updated.startGame = true;
  Finish(state, updated);
  EXPECT_EQ(test::ReadFileText(state.testResultFile),
            "PASS updated 9.9.9\npage https://example.invalid/releases/9.9.9\ndetail \n");

  // Never through a link, over a folder or over a file too big to be a result.
  const fs::path target = dir.path() / "target.txt";
  // The link below points to this file, so a write that followed the link would replace "keep".
  test::WriteFileText(target, "keep");
  state.testResultFile = dir.path() / "link.txt";
  fs::create_symlink(target, state.testResultFile);
  Finish(state, updated);
  EXPECT_EQ(test::ReadFileText(target), "keep");
  state.testResultFile = dir.path() / "folder";
  fs::create_directory(state.testResultFile);
  Finish(state, updated);
  EXPECT_TRUE(fs::is_directory(state.testResultFile));
  state.testResultFile = dir.path() / "big.txt";
  // 65537 bytes, one more than 64 KiB; the unchanged size at the end shows that the file was left
  // alone.
  test::WriteFileText(state.testResultFile, std::string(65537, 'x'));
  Finish(state, updated);
  EXPECT_EQ(fs::file_size(state.testResultFile), 65537u);
}

}  // namespace
}  // namespace hv::setup::win_updater
