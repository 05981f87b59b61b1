/*
 * Runs a table of floor names and loop counts through SpeedrunSplitForFloor, one parameterised
 * test per row, and checks both the returned split and the loop number it writes.
 */
#include "game/extras/speedrun_splits.h"

#include <string>

#include <gtest/gtest.h>

namespace hv::game {
namespace {

struct SplitCase {
  std::string floor;
  std::int32_t loop;
  std::int32_t split;
  // 0 where no loop number goes with the split: f050 keeps 0 at loop 2, which is split 8 by
  // itself, and gets 3 at loop 3.
  std::int32_t shown;
};

class SpeedrunSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SpeedrunSplit, MapsFloorAndLoop) {
  const SplitCase& c = GetParam();
  // No row expects -99, so a call that left shown unwritten would fail, also for names that return
  // -1.
  std::int32_t shown = -99;
  EXPECT_EQ(SpeedrunSplitForFloor(c.floor, c.loop, shown), c.split);
  EXPECT_EQ(shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedrunSplit,
    ::testing::Values(
        SplitCase{"f000", 1, 0, 0}, SplitCase{"f000", 2, 0, 2},
        SplitCase{"f050", 1, 7, 0}, SplitCase{"f050", 2, 8, 0}, SplitCase{"f050", 3, 8, 3},
        SplitCase{"f050", 7, 8, 7}, SplitCase{"f090", 3, 11, 3}, SplitCase{"f160", 1, 15, 0},
        SplitCase{"f050", 0, 7, 0}, SplitCase{"f010", -1, 1, 0}, SplitCase{"f010", 1, 1, 0},
        SplitCase{"f005", 1, 2, 0}, SplitCase{"f020", 1, 3, 0}, SplitCase{"f030", 1, 4, 0},
        SplitCase{"f040", 1, 5, 0}, SplitCase{"f060", 1, 6, 0}, SplitCase{"f070", 1, 9, 0},
        SplitCase{"f080", 1, 10, 0}, SplitCase{"f100", 1, 12, 0}, SplitCase{"f110", 1, 13, 0},
        SplitCase{"f120", 2, 14, 2},
        SplitCase{"ending", 1, -1, 0}, SplitCase{"street", 3, -1, 0}, SplitCase{"f999", 2, -1, 0},
        SplitCase{"F000", 2, -1, 0}, SplitCase{"f00", 2, -1, 0}, SplitCase{"", 1, -1, 0},
        SplitCase{std::string("f00\0", 4), 2, -1, 0}));

}  // namespace
}  // namespace hv::game
