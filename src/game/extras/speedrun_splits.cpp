#include "game/extras/speedrun_splits.h"

#include "game/extras/loop_floors.h"

namespace hv::game {

// The splits are the four-letter rows of the loop table, in its order: split
// 8 is the second pass through "f050".
std::int32_t SpeedrunSplitForFloor(std::string_view floorName, std::int32_t loopNumber, std::int32_t& shownLoop) {
  shownLoop = 0;
  if (floorName.size() != 4) return -1;
  const std::int32_t split = LoopIndexForFloor(floorName, loopNumber);
  if (split < 0) return -1;
  // Each pass the loop table has a row for is a split of its own; later
  // passes show their loop number.
  if (loopNumber > LoopPassesOfFloor(floorName)) shownLoop = loopNumber;
  return split;
}

}  // namespace hv::game
