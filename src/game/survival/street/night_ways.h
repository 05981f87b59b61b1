// The street's way graph that enemies walk by: the grid's cells, their link
// masks and the hop counts from the player's cell, built, searched and
// dumped here. Reads the player's position from the game, the walk collision
// and the stage queries' floor and walls (street/night_stage_queries.h).
// Part of SurvivalNight; the enemies' tick builds, counts and follows it,
// the agent's dump request writes it out.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace hv::game {

class Game;
class NightStageQueries;

class NightWays {
 public:
  // Keeps the references; reads none of them until the graph is built.
  NightWays(Game& game, const NightStageQueries& stage) : game_(game), stage_(stage) {}

  // Measures the cells' ground and links the neighbours that are within
  // 0.6 m of height and have no wall between them; once per night object
  // (later calls do nothing). Logs the link count and the time it took.
  void BuildStreetWays();
  // Counts the hops from the player's cell (or, when that cell has no links,
  // from the nearest linked cell within three cells) once the player has
  // moved to another cell of the grid; a player beyond the grid's ends
  // leaves the counts as they were. Allocates nothing once the queue has
  // grown to the grid.
  void UpdateWayDistances();
  // The horizontal unit direction from `position` toward its linked
  // neighbour with the fewest hops (fewer than its own cell's); false on the
  // player's cell, outside the grid and where no neighbour is nearer. A
  // position on the grid's east edge (x 12.5) counts in the last column.
  bool NextWayStep(const glm::vec3& position, glm::vec3& direction) const;
  // A reached cell two to five cells from `position`'s cell, nearest ring
  // first, as its centre on the ground, with no wall on the line to it from
  // `position` (probed at the body's heights above `position`, as a walk
  // ahead is); false when there is none.
  bool FindHopCell(const glm::vec3& position, glm::vec3& point) const;
  // Writes the grid, the link masks and a probe of the street's holes and
  // low spots to `path` as text; nothing before the build or when the file
  // cannot be opened.
  void DumpStreetWays(const std::string& path) const;

  // A grid of 1 m cells over the street, 31 columns (x -18.5..12.5) by 167
  // rows (z 23..190), cell c + 31 r. Each cell has a link mask, bit i set
  // when an enemy can walk to the neighbour in direction i: 0 (+1, 0),
  // 1 (+1, +1), 2 (0, +1), 3 (-1, +1), 4 (-1, 0), 5 (-1, -1), 6 (0, -1),
  // 7 (+1, -1) as (column, row) steps; links are symmetric (bit i in a cell,
  // bit i ^ 4 in its neighbour). The hop counts are a breadth-first search
  // from the player's cell.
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

  // The cell holding (x, z), -1 outside the grid.
  static std::int32_t StreetCellAt(float x, float z);
  // The centre of cell (column, row) at `height`.
  static glm::vec3 StreetCellCenter(std::int32_t column, std::int32_t row, float height);

 private:
  Game& game_;
  const NightStageQueries& stage_;
};

}  // namespace hv::game
