// DetectInGameUpdateOnce from several threads at once: one detection, one
// log line, and every caller sees its outcome. Nothing else in this binary
// runs the detection, so the process-wide outcome is fresh.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/common/log_capture.h"
#include "update/check/in_game_update.h"

namespace hv::update {
namespace {

TEST(DetectInGameUpdateOnce, RunsOnceAcrossThreads) {
  test::LogCapture log;
  std::vector<std::thread> threads;
  std::vector<int> modes(8, -1);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&modes, i] {
      DetectInGameUpdateOnce();
      modes[i] = static_cast<int>(InGameUpdateMode());
    });
  }
  for (std::thread& t : threads) t.join();
  // The test's working folder has no updater program.
  EXPECT_EQ(log.LinesStartingWith("update: ").size(), 1u) << log.Text();
  for (int mode : modes) EXPECT_EQ(mode, static_cast<int>(InGameUpdate::None));
  EXPECT_TRUE(InGameUpdateReason().empty());
}

}  // namespace
}  // namespace hv::update
