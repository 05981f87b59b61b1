// The floor of each row of the game's loop table, in the order the hallway's
// loops come ("f005" after "f010", "f060" before "f050"; "f050" is met on two
// passes, so it has two rows). The theater, the game session and the
// speedrun's splits read their floor order from this one list. Pure; any
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace hv::game {

inline constexpr std::array<std::string_view, 18> kLoopFloors = {
    "f000", "f010", "f005", "f020", "f030", "f040", "f060", "f050", "f050",
    "f070", "f080", "f090", "f100", "f110", "f120", "f160", "ending", "street",
};

// The loop index (row of kLoopFloors) of `floorName` on its `pass`-th visit
// (1 for the first; below 1 counts as 1, past the floor's last row stays on
// it): "f050" is 7 on pass 1 and 8 after. -1 for a name not in the list (the
// empty name included; case matters).
std::int32_t LoopIndexForFloor(std::string_view floorName, std::int32_t pass);

// How many rows of the loop table `floorName` has: the passes it is met on as
// loops of their own (2 for "f050", 0 for an unknown name).
std::int32_t LoopPassesOfFloor(std::string_view floorName);

}  // namespace hv::game
