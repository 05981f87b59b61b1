// DetectInGameUpdateOnce from several threads at once: one detection, one
// log line, and every caller sees its outcome. Nothing else in this binary
// runs the detection, so the process-wide outcome is fresh.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/env.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "update/check/in_game_update.h"

namespace hv::update {
namespace {

TEST(DetectInGameUpdateOnce, RunsOnceAcrossThreads) {
  // An empty program folder: no updater program.
  test::ScratchDir folder;
  OverrideProgramFolderForTests(folder.path());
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
  EXPECT_EQ(log.LinesStartingWith("update: ").size(), 1u) << log.Text();
  for (int mode : modes) EXPECT_EQ(mode, static_cast<int>(InGameUpdate::None));
  EXPECT_TRUE(InGameUpdateReason().empty());
  OverrideProgramFolderForTests({});
}

}  // namespace
}  // namespace hv::update
