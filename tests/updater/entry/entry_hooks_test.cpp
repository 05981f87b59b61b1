// The hooks that the entry installs: with a wizard window they post to its
// queue, without one progress goes into the process's trace and status lines
// are dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/entry/entry.h"
#include "updater/entry/setup_hooks.h"

namespace hv::setup {
namespace {

class EntryHooks : public testing::Test {
 protected:
  void SetUp() override {
    InstallEntryHooks();
    TheProgressTrace() = ProgressTrace{};
  }
  void TearDown() override {
    TheProgressTrace() = ProgressTrace{};
    WizardQueue.store(nullptr);
    WizardCancel.store(false);
    WizardLastPermille.store(-1);
  }
};

TEST_F(EntryHooks, WithTheWizardStatusAndChangedPositionsArePosted) {
  WindowQueue queue;
  WizardQueue.store(&queue);
  ReportStatus("Extracting your game package... \xFF");
  BeginProgress(4000);
  AdvanceProgress(1);     // thousandth 0: the first report always posts
  AdvanceProgress(1);     // still 0: nothing
  AdvanceProgress(1998);  // 500
  RaiseProgress(9000);    // the total: 1000
  const std::vector<WindowMessage> taken = queue.Take();
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken[0].message, kWizardStatusMessage);
  ASSERT_NE(taken[0].PayloadAs<std::string>(), nullptr);
  EXPECT_EQ(*taken[0].PayloadAs<std::string>(), "Extracting your game package... \xEF\xBF\xBD");
  std::vector<std::uint64_t> positions;
  for (std::size_t i = 1; i < taken.size(); ++i) {
    EXPECT_EQ(taken[i].message, kWizardProgressMessage);
    positions.push_back(taken[i].wParam);
  }
  EXPECT_EQ(positions, (std::vector<std::uint64_t>{0, 500, 1000}));
  EXPECT_EQ(TheProgressTrace().events, 0u);  // nothing recorded while the wizard shows it
}

TEST_F(EntryHooks, ThePositionIsPostedAgainAfterAReset) {
  WindowQueue queue;
  WizardQueue.store(&queue);
  WizardProgress(5, 10);
  WizardProgress(5, 10);
  WizardLastPermille.store(-1);  // a new installation starts
  WizardProgress(5, 10);
  WizardProgress(50, 10);  // past the total: the bar's end
  const std::vector<WindowMessage> taken = queue.Take();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].wParam, 500u);
  EXPECT_EQ(taken[1].wParam, 500u);
  EXPECT_EQ(taken[2].wParam, 1000u);
}

TEST_F(EntryHooks, WithoutTheWizardProgressGoesIntoTheTrace) {
  std::string dropped = "status lines go nowhere";
  ReportStatus(dropped);
  ProgressHook(0, 200);
  ProgressHook(100, 200);
  ProgressHook(200, 200);
  const ProgressTrace& trace = TheProgressTrace();
  EXPECT_EQ(trace.events, 3u);
  EXPECT_TRUE(trace.monotonic);
  EXPECT_EQ(trace.seen.count(), 3u);
  EXPECT_TRUE(trace.seen.test(500));
}

TEST_F(EntryHooks, CancelFollowsTheWizardsFlag) {
  EXPECT_FALSE(ShouldCancel());
  WizardCancel.store(true);
  EXPECT_TRUE(ShouldCancel());
}

}  // namespace
}  // namespace hv::setup
