#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/survival/survival_night.h"
#include "support/common/log_capture.h"

namespace hv::game {
namespace {

TEST(SurvivalNightTest, ApplyLooksNotesTheFlagAndLogsTheLooks) {
  test::LogCapture log;
  SurvivalNight night;
  night.equippedSkins = {3, 0, 12, 63, 1};
  night.torchColour = 2;
  night.ApplyLooks(true);
  EXPECT_TRUE(night.looksApplied);
  EXPECT_EQ(night.looksApplications, 1);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"survival: looks applied (skins 3/0/12/63/1, torch 2)"}));
}

}  // namespace
}  // namespace hv::game
