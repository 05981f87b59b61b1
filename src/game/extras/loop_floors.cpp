/*
 * Turns a floor name and a visit number into a row of kLoopFloors by finding the floor's first row
 * and stepping forward by the clamped visit number, which works only while a floor's rows stay
 * together, as the static_assert enforces.
 */
#include "game/extras/loop_floors.h"

namespace hv::game {

namespace {

// Every floor's rows follow one another, so a later pass is the next row.
constexpr bool RowsOfAFloorAreAdjacent() {
  for (std::size_t i = 0; i < kLoopFloors.size(); ++i)
    for (std::size_t j = i + 2; j < kLoopFloors.size(); ++j)
      if (kLoopFloors[i] == kLoopFloors[j] && kLoopFloors[j - 1] != kLoopFloors[i]) return false;
  return true;
}
static_assert(RowsOfAFloorAreAdjacent());

}  // namespace

std::int32_t LoopIndexForFloor(std::string_view floorName, std::int32_t pass) {
  for (std::size_t i = 0; i < kLoopFloors.size(); ++i) {
    if (kLoopFloors[i] != floorName) continue;
    const std::int32_t rows = LoopPassesOfFloor(floorName);
    // For "f050", with two rows from 7, pass 5 gives min(4, 1) = 1 and so row 8.
    const std::int32_t extra = pass > 1 ? (pass - 1 < rows ? pass - 1 : rows - 1) : 0;
    return static_cast<std::int32_t>(i) + extra;
  }
  return -1;
}

std::int32_t LoopPassesOfFloor(std::string_view floorName) {
  std::int32_t rows = 0;
  for (std::string_view floor : kLoopFloors) rows += floor == floorName ? 1 : 0;
  return rows;
}

}  // namespace hv::game
