// The floor-to-loop index, and the speedrun's splits read from the same list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/extras/loop_floors.h"
#include "game/extras/speedrun_splits.h"

namespace hv::game {
namespace {

TEST(LoopFloors, IndexOfEachFloorAndPass) {
  const struct {
    std::string floor;
    std::int32_t pass;
    std::int32_t index;
  } cases[] = {
      // The four-letter floors in hallway order.
      {"f000", 1, 0}, {"f010", 1, 1}, {"f005", 1, 2}, {"f020", 1, 3}, {"f030", 1, 4}, {"f040", 1, 5},
      {"f060", 1, 6}, {"f050", 1, 7}, {"f070", 1, 9}, {"f080", 1, 10}, {"f090", 1, 11}, {"f100", 1, 12},
      {"f110", 1, 13}, {"f120", 1, 14}, {"f160", 1, 15},
      // "f050" is met on two passes; later passes stay on the second.
      {"f050", 2, 8}, {"f050", 3, 8}, {"f050", 0, 7}, {"f050", -4, 7},
      // Other floors have one row whatever the pass.
      {"f010", 5, 1}, {"f000", 0, 0},
      {"ending", 1, 16}, {"street", 1, 17}, {"street", 2, 17},
      {"", 1, -1}, {"F010", 1, -1}, {"f0100", 1, -1}, {"f01", 1, -1}, {"f999", 1, -1},
      {std::string("f01\0", 4), 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.floor + " pass " + std::to_string(c.pass));
    EXPECT_EQ(LoopIndexForFloor(c.floor, c.pass), c.index);
  }
  EXPECT_EQ(LoopPassesOfFloor("f050"), 2);
  EXPECT_EQ(LoopPassesOfFloor("f010"), 1);
  EXPECT_EQ(LoopPassesOfFloor("f011"), 0);
}

TEST(LoopFloors, EveryFourLetterFloorIsTheSpeedrunSplitOfItsLoop) {
  int fourLetter = 0;
  for (std::string_view floor : kLoopFloors) {
    if (floor.size() != 4) continue;
    ++fourLetter;
    for (std::int32_t pass = -1; pass <= 4; ++pass) {
      std::int32_t shown = 0;
      EXPECT_EQ(SpeedrunSplitForFloor(floor, pass, shown), LoopIndexForFloor(floor, pass)) << floor << " " << pass;
    }
  }
  EXPECT_EQ(fourLetter, 16);  // fifteen floors, "f050" twice
  // The six-letter loops are no splits.
  std::int32_t shown = 0;
  EXPECT_EQ(SpeedrunSplitForFloor("ending", 1, shown), -1);
  EXPECT_EQ(SpeedrunSplitForFloor("street", 1, shown), -1);
}

}  // namespace
}  // namespace hv::game
