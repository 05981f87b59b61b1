// The wizard's status line and progress bar fed through its queue, the
// install worker's end message, and the summary line of a windowless run's
// progress trace. The worker, the window's thread and the progress hook run
// on threads of their own in the last test (also under ThreadSanitizer).
#include "updater/entry/setup_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "updater/entry/entry.h"
#include "updater/entry/setup_hooks.h"

namespace hv::setup {
namespace {

// Publishes a queue as the wizard's while it lives.
struct Wizard {
  WindowQueue queue;
  SetupStatusView view;
  Wizard() {
    InstallEntryHooks();
    WizardQueue.store(&queue);
  }
  ~Wizard() {
    WizardQueue.store(nullptr);
    LogHook = nullptr;
    CancelHook = nullptr;
    ProgressHook = nullptr;
  }
  // Drains the queue into the view, as the window's thread does.
  void Drain() {
    for (const WindowMessage& message : queue.Take()) HandleSetupMessage(view, message);
  }
};

TEST(SetupStatus, TheLineShowsThePercentFromZeroOn) {
  SetupStatusView view;
  view.statusText = "Copying";
  view.statusPercent = -1;
  RefreshStatusLine(view);
  EXPECT_EQ(view.statusLine, "Copying");
  view.statusPercent = 0;
  RefreshStatusLine(view);
  EXPECT_EQ(view.statusLine, "Copying 0%");
}

TEST(SetupStatus, ProgressThroughTheQueue) {
  Wizard wizard;
  BeginInstallView(wizard.view);
  EXPECT_TRUE(wizard.view.bar.marquee);
  ReportStatus("Extracting program files...");
  WizardProgress(427, 1000);
  wizard.Drain();
  // The marquee gave way to a bar of 0..1001 first, then the value jumped.
  EXPECT_FALSE(wizard.view.bar.marquee);
  EXPECT_EQ(wizard.view.bar.rangeMin, 0);
  EXPECT_EQ(wizard.view.bar.rangeMax, 1001);
  EXPECT_EQ(wizard.view.bar.positionsSet, (std::vector<std::int64_t>{0, 428, 427}));
  EXPECT_EQ(wizard.view.bar.position, 427);
  EXPECT_EQ(wizard.view.statusLine, "Extracting program files... 42%");

  // The same position is not posted twice.
  WizardProgress(427, 1000);
  EXPECT_TRUE(wizard.queue.Take().empty());
}

TEST(SetupStatus, WithoutAWindowStatusIsDroppedAndProgressTraced) {
  WindowQueue queue;
  PostStatusText("nobody sees this");
  RunInstallWork([] { return std::string("done"); });
  EXPECT_TRUE(queue.Take().empty());
  const std::uint64_t before = TheProgressTrace().events;
  WizardProgress(1, 2);
  EXPECT_EQ(TheProgressTrace().events, before + 1);
}

TEST(SetupStatus, TheEndOfAnInstall) {
  struct Case {
    bool fails;
    std::string line;
    std::int64_t position;
  };
  for (const Case& c : std::vector<Case>{{false, "Installed.", 1000}, {true, "Installation cancelled.", 0}}) {
    Wizard wizard;
    BeginInstallView(wizard.view);
    wizard.view.statusPercent = 40;
    RunInstallWork([&c]() -> std::string {
      if (c.fails) throw std::runtime_error("Installation cancelled.");
      return "Installed.";
    });
    const std::vector<WindowMessage> messages = wizard.queue.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, kWizardEndedMessage);
    EXPECT_EQ(messages[0].wParam, c.fails ? 0u : 1u);
    HandleSetupMessage(wizard.view, messages[0]);
    EXPECT_EQ(wizard.view.statusLine, c.line);
    EXPECT_EQ(wizard.view.statusPercent, -1);
    EXPECT_FALSE(wizard.view.bar.marquee);
    EXPECT_EQ(wizard.view.bar.position, c.position);
    EXPECT_FALSE(wizard.view.installing);
  }
}

TEST(ProgressTraceSummary, Lines) {
  struct Case {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{}, "progress events 0 monotonic yes distinct 0 last 0% (0/0 bytes)"},
      {{{0, 200}, {100, 200}, {200, 200}}, "progress events 3 monotonic yes distinct 3 last 100% (200/200 bytes)"},
      {{{50, 100}, {40, 100}}, "progress events 2 monotonic no distinct 2 last 40% (40/100 bytes)"},
      {{{50, 100}, {60, 200}}, "progress events 2 monotonic no distinct 2 last 30% (60/200 bytes)"},
      {{{1, 3000}, {2, 3000}}, "progress events 2 monotonic yes distinct 1 last 0% (2/3000 bytes)"},
      {{{0, 0}}, "progress events 1 monotonic yes distinct 0 last 0% (0/0 bytes)"},
      {{{50, 100}, {50, 100}}, "progress events 2 monotonic yes distinct 1 last 50% (50/100 bytes)"},
      {{{UINT64_MAX, UINT64_MAX}}, "progress events 1 monotonic yes distinct 1 last 100% (18446744073709551615/"
                                   "18446744073709551615 bytes)"},
  };
  for (const Case& c : cases) {
    ProgressTrace trace;
    for (const auto& [done, total] : c.reports) trace.Record(done, total);
    EXPECT_EQ(trace.Summary(), c.line);
  }
}

// An install thread reports status and progress while the window's thread
// drains the queue and then sets the cancel flag that the worker waits for.
TEST(SetupStatus, WorkerAndWindowThreads) {
  Wizard wizard;
  BeginInstallView(wizard.view);
  InstallThread thread;
  thread.Start([]() -> std::string {
    BeginProgress(1000);
    for (int i = 0; i < 200; ++i) {
      ReportStatus("step");
      AdvanceProgress(5);
    }
    while (!ShouldCancel()) std::this_thread::yield();
    throw std::runtime_error("Installation cancelled.");
  });
  bool ended = false;
  std::int64_t lastPosition = 0;
  while (!ended) {
    for (const WindowMessage& message : wizard.queue.Take()) {
      HandleSetupMessage(wizard.view, message);
      if (message.message == kWizardProgressMessage) {
        EXPECT_GE(wizard.view.bar.position, lastPosition);
        lastPosition = wizard.view.bar.position;
        if (lastPosition == 1000) WizardCancel.store(true);
      }
      if (message.message == kWizardEndedMessage) ended = true;
    }
    std::this_thread::yield();
  }
  thread.Join();
  EXPECT_EQ(wizard.view.statusLine, "Installation cancelled.");
  EXPECT_FALSE(wizard.view.lastSucceeded);
  BeginProgress(0);
  WizardCancel.store(false);
}

}  // namespace
}  // namespace hv::setup
