// The game-update mode's shared state, the worker's outcome and the phases.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "updater/win_updater/state.h"

namespace hv::setup::win_updater {
namespace {

// The cast list runs past both ends of the known codes: 6 and -1 read as "FAIL failed", so an
// unknown exit code never counts as a pass. Codes 4 and 5 pass although neither says "updated".
TEST(Outcome, CodesGiveTheirTestResultWords) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "PASS updated"},  {1, "FAIL failed"},   {2, "FAIL rolled-back"}, {3, "FAIL broken"},
      {4, "PASS elevated"}, {5, "PASS unconfirmed"}, {6, "FAIL failed"},    {-1, "FAIL failed"},
  };
  for (const auto& [code, word] : cases) EXPECT_EQ(OutcomeWord(code), word) << code;
  EXPECT_EQ(OutcomeWord(Outcome::kUpdated), "PASS updated");
  EXPECT_EQ(OutcomeWord(Outcome::kUnconfirmed), "PASS unconfirmed");
}

// The default is a failure, so a worker path that fills in nothing reads "FAIL failed" and starts
// no game.
TEST(Outcome, AWorkerStartsFromAFailure) {
  const Outcome outcome;
  EXPECT_EQ(outcome.code, Outcome::kFailed);
  EXPECT_TRUE(outcome.detail.empty());
  EXPECT_TRUE(outcome.page.empty());
  EXPECT_FALSE(outcome.startGame);
}

// State keeps its phase as a plain int, so inserting or reordering enumerators would shift these
// numbers.
TEST(UpdatePhase, NumbersAsTheWindowShowsThem) {
  EXPECT_EQ(static_cast<int>(UpdatePhase::WaitForGame), 0);
  EXPECT_EQ(static_cast<int>(UpdatePhase::Checking), 1);
  EXPECT_EQ(static_cast<int>(UpdatePhase::Downloading), 2);
  EXPECT_EQ(static_cast<int>(UpdatePhase::Verifying), 3);
  EXPECT_EQ(static_cast<int>(UpdatePhase::Installing), 4);
  EXPECT_EQ(static_cast<int>(UpdatePhase::Starting), 5);
}

TEST(State, StartValues) {
  const State state;
  EXPECT_EQ(state.pid, 0u);
  EXPECT_EQ(state.language, 0);
  EXPECT_FALSE(state.elevated);
  EXPECT_EQ(state.window, nullptr);
  EXPECT_FALSE(state.cancelRequested.load());
  // -1 lies below every real permille, so a first report of 0 still differs from it.
  EXPECT_EQ(state.lastPermille.load(), -1);
  EXPECT_EQ(state.phase, static_cast<int>(UpdatePhase::WaitForGame));
  EXPECT_EQ(state.percent, -1);
  EXPECT_FALSE(state.testResultMode);
  EXPECT_TRUE(state.Version().empty());
  EXPECT_FALSE(state.worker.joinable());
  // CurrentState is global to the process: a test that stores its State there has to put nullptr
  // back.
  EXPECT_EQ(CurrentState.load(), nullptr);
}

TEST(State, TheWindowReadsTheVersionWhileTheWorkerSetsIt) {
  State state;
  state.worker = std::thread([&state] {
    for (int i = 0; i < 1000; ++i) state.SetVersion("1.1." + std::to_string(i));
  });
  for (int i = 0; i < 1000; ++i) {
    const std::string version = state.Version();
    // Empty is valid only until the first SetVersion; after that a read must begin with the whole
    // prefix.
    EXPECT_TRUE(version.empty() || version.rfind("1.1.", 0) == 0) << version;
  }
  // Joining first makes the last read certain, and a State must not be destroyed with its thread
  // still joinable.
  state.worker.join();
  EXPECT_EQ(state.Version(), "1.1.999");
}

TEST(StateDeathTest, DestroyedWithAJoinableWorkerEndsTheProcess) {
  // This style runs the test program anew for the death check instead of carrying on from a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The promise is never fulfilled and is declared before the State, so it outlives it and the
  // worker is still waiting at reset(). Destroying a joinable std::thread calls std::terminate;
  // the empty pattern accepts whatever is printed.
  EXPECT_DEATH(
      {
        std::promise<void> never;
        auto state = std::make_unique<State>();
        state->worker = std::thread([future = never.get_future()]() mutable { future.wait(); });
        state.reset();
      },
      "");
}

}  // namespace
}  // namespace hv::setup::win_updater
