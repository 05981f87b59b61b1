// Which split of a speedrun a floor is. A run is cut into splits by floor:
// each time the floor progression moves on (also when it repeats a floor) a
// split ends. Pure: depends only on its arguments and a constant table.
#pragma once

#include <cstdint>
#include <string_view>

namespace hv::game {

// The split index (0 to 15) of `floorName` (a four-character floor code such
// as "f000") on its `loopNumber`-th pass (1 for the first; 0 and below count
// as 1), or -1 when the floor has no split. `shownLoop` is always written:
// the loop number to show beside the split's name, or 0 for none.
std::int32_t SpeedrunSplitForFloor(std::string_view floorName, std::int32_t loopNumber, std::int32_t& shownLoop);

}  // namespace hv::game
