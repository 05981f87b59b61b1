// The street's way graph that enemies walk by: the grid's cells, their link
// masks and the hop counts from the player's cell. Owned by SurvivalNight
// (one of its parts); street_ways.cpp builds and searches it, the enemies'
// tick reads it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace hv::game {

struct NightWaysState {
  // Street ways (street_ways.cpp): a grid of 1 m cells over the street, 31
  // columns (x -18.5..12.5) by 167 rows (z 23..190), cell c + 31 r. Each cell
  // has a link mask, bit i set when an enemy can walk to the neighbour in
  // direction i: 0 (+1, 0), 1 (+1, +1), 2 (0, +1), 3 (-1, +1), 4 (-1, 0),
  // 5 (-1, -1), 6 (0, -1), 7 (+1, -1) as (column, row) steps; links are
  // symmetric (bit i in a cell, bit i ^ 4 in its neighbour). The hop counts
  // are a breadth-first search from the player's cell.
  static constexpr std::int32_t kWayColumns = 31;
  static constexpr std::int32_t kWayRows = 167;
  static constexpr std::int32_t kWayCells = kWayColumns * kWayRows;
  static constexpr std::uint16_t kWayUnreached = 65535;
  std::uint8_t waysBuilt = 0;
  std::vector<std::uint8_t> wayLinks;    // kWayCells masks once built
  std::vector<std::uint16_t> wayHops;    // kWayCells counts once built
  std::vector<std::int32_t> wayQueue;    // the search's queue of cells
  std::int32_t wayPlayerCell = -1;       // the player's cell at the last search
  float streetLevel = 0.0f;              // the cells' median ground height
  std::uint8_t streetLevelValid = 0;

  // The cell holding (x, z), -1 outside the grid (street_ways.cpp).
  static std::int32_t StreetCellAt(float x, float z);
  // The centre of cell (column, row) at `height`.
  static glm::vec3 StreetCellCenter(std::int32_t column, std::int32_t row, float height);
};

}  // namespace hv::game
