// The street's way graph: the cells' ground heights and links, measured once
// per night object against the stage collision; the breadth-first hop counts
// from the player's cell; the step an enemy takes toward the player and the
// cell a stuck enemy hops to; and the text dump of it all.
//
// The grid is fixed (31 x 167 cells of 1 m), so the masks and counts are
// flat arrays indexed c + 31 r and a neighbour in direction i is the cell
// index plus kStep[i]. A link is only ever set toward a neighbour inside the
// grid, so following a link needs no bounds test.
#include "game/survival/street/night_ways.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/street/night_stage_queries.h"

namespace hv::game {

namespace {

constexpr float kWestEdge = -18.5f;  // x of column 0's west edge
constexpr float kSouthEdge = 23.0f;  // z of row 0's south edge
constexpr float kMaxClimb = 0.6f;    // the largest height step between linked cells
constexpr float kSideOffset = 0.3f;  // the side rays' offset from the centre line
constexpr glm::vec3 kDown{0.0f, -1.0f, 0.0f};

// Direction i as (column, row) steps and as a cell index step.
constexpr std::array<std::int32_t, 8> kColumnStep{1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::array<std::int32_t, 8> kRowStep{0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::array<std::int32_t, 8> kStep{1, 32, 31, 30, -1, -32, -31, -30};

// For each link mask, the cell index step of each direction that is linked
// and 0 for one that is not: following it from a cell reads the cell itself.
constexpr std::array<std::array<std::int8_t, 8>, 256> kLinkedSteps = [] {
  std::array<std::array<std::int8_t, 8>, 256> out{};
  for (std::size_t mask = 0; mask < 256; ++mask)
    for (std::size_t i = 0; i < 8; ++i)
      out[mask][i] = static_cast<std::int8_t>((mask >> i & 1u) != 0 ? kStep[i] : 0);
  return out;
}();

bool InGrid(std::int32_t column, std::int32_t row) {
  return column >= 0 && column < NightWays::kWayColumns && row >= 0 && row < NightWays::kWayRows;
}

// The column and row holding (x, z); false outside the grid. floor(v) lies
// in [0, n) exactly when v does, and there truncation is the floor; a NaN
// fails the comparisons.
bool CellOf(float x, float z, std::int32_t& column, std::int32_t& row) {
  const float fx = x - kWestEdge, fz = z - kSouthEdge;
  if (!(fx >= 0.0f && fx < static_cast<float>(NightWays::kWayColumns) && fz >= 0.0f &&
        fz < static_cast<float>(NightWays::kWayRows)))
    return false;
  column = static_cast<std::int32_t>(fx);
  row = static_cast<std::int32_t>(fz);
  return true;
}
float CentreX(std::int32_t column) { return static_cast<float>(column) + 0.5f + kWestEdge; }
float CentreZ(std::int32_t row) { return static_cast<float>(row) + 0.5f + kSouthEdge; }

}  // namespace

std::int32_t NightWays::StreetCellAt(float x, float z) {
  std::int32_t column = 0, row = 0;
  return CellOf(x, z, column, row) ? column + kWayColumns * row : -1;
}

glm::vec3 NightWays::StreetCellCenter(std::int32_t column, std::int32_t row, float height) {
  return {CentreX(column), height, CentreZ(row)};
}

void NightWays::BuildStreetWays() {
  if (waysBuilt) return;
  waysBuilt = 1;
  const auto began = std::chrono::steady_clock::now();
  const float playerY = game_.player->body.position.y;

  std::vector<float> heights(kWayCells);
  for (std::int32_t row = 0; row < kWayRows; ++row)
    for (std::int32_t column = 0; column < kWayColumns; ++column)
      heights[static_cast<std::size_t>(column + kWayColumns * row)] =
          stage_.GroundHeight(StreetCellCenter(column, row, playerY), playerY);

  // The median: the middle element of the sorted heights.
  std::vector<float> sorted = heights;
  const auto middle = sorted.begin() + kWayCells / 2;
  std::nth_element(sorted.begin(), middle, sorted.end());
  streetLevel = *middle;
  streetLevelValid = 1;

  wayLinks.assign(kWayCells, 0);
  wayHops.assign(kWayCells, kWayUnreached);
  wayQueue.clear();
  wayQueue.reserve(kWayCells);

  std::int32_t links = 0;
  for (std::int32_t row = 0; row < kWayRows; ++row) {
    for (std::int32_t column = 0; column < kWayColumns; ++column) {
      const std::int32_t cell = column + kWayColumns * row;
      const float h = heights[static_cast<std::size_t>(cell)];
      for (std::size_t i = 0; i < 4; ++i) {
        const std::int32_t nc = column + kColumnStep[i], nr = row + kRowStep[i];
        if (!InGrid(nc, nr)) continue;
        const std::int32_t next = cell + kStep[i];
        const float nh = heights[static_cast<std::size_t>(next)];
        if (std::abs(h - nh) > kMaxClimb) continue;
        const glm::vec3 a = StreetCellCenter(column, row, h);
        const glm::vec3 span = StreetCellCenter(nc, nr, nh) - a;
        const float length = glm::length(span);
        const glm::vec3 u = span / length;
        const glm::vec3 side = kSideOffset * glm::vec3(u.z, 0.0f, -u.x);
        if (stage_.WallAhead(a, u, length) || stage_.WallAhead(a + side, u, length) ||
            stage_.WallAhead(a - side, u, length))
          continue;
        wayLinks[static_cast<std::size_t>(cell)] |= static_cast<std::uint8_t>(1u << i);
        wayLinks[static_cast<std::size_t>(next)] |= static_cast<std::uint8_t>(1u << (i + 4));
        ++links;
      }
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  LogInfo("survival: the street's ways, {} links ({:.0f} ms)", links, ms);
}

void NightWays::UpdateWayDistances() {
  if (!waysBuilt) return;
  const glm::vec3& player = game_.player->body.position;
  const std::int32_t cell = StreetCellAt(std::clamp(player.x, -18.4f, 12.4f), player.z);
  if (cell < 0 || cell == wayPlayerCell) return;
  wayPlayerCell = cell;

  std::int32_t start = cell;
  if (wayLinks[static_cast<std::size_t>(cell)] == 0) {
    // The first linked cell of the 3 x 3, 5 x 5 and 7 x 7 blocks around it,
    // each row by row from the lowest row and column.
    start = -1;
    const std::int32_t column = cell % kWayColumns, row = cell / kWayColumns;
    for (std::int32_t reach = 1; reach <= 3 && start < 0; ++reach) {
      for (std::int32_t r = row - reach; r <= row + reach && start < 0; ++r) {
        for (std::int32_t c = column - reach; c <= column + reach; ++c) {
          if (!InGrid(c, r) || wayLinks[static_cast<std::size_t>(c + kWayColumns * r)] == 0) continue;
          start = c + kWayColumns * r;
          break;
        }
      }
    }
    if (start < 0) return;
  }

  std::fill(wayHops.begin(), wayHops.end(), kWayUnreached);
  wayQueue.clear();
  wayQueue.push_back(start);
  wayHops[static_cast<std::size_t>(start)] = 0;
  for (std::size_t head = 0; head < wayQueue.size(); ++head) {
    const std::int32_t at = wayQueue[head];
    const std::uint8_t mask = wayLinks[static_cast<std::size_t>(at)];
    const auto hops = static_cast<std::uint16_t>(wayHops[static_cast<std::size_t>(at)] + 1);
    for (std::size_t i = 0; i < 8; ++i) {
      if ((mask & (1u << i)) == 0) continue;
      const std::int32_t next = at + kStep[i];
      std::uint16_t& count = wayHops[static_cast<std::size_t>(next)];
      if (count != kWayUnreached) continue;
      count = hops;
      wayQueue.push_back(next);
    }
  }
}

bool NightWays::NextWayStep(const glm::vec3& position, glm::vec3& direction) const {
  // The enemies are held to x <= 12.5, the grid's east edge, which no cell
  // holds: there the cell is found at x 12.4, as the player's is for the
  // counts. The step still leads from the position itself.
  const float x = position.x > 12.4f && position.x <= 12.5f ? 12.4f : position.x;
  std::int32_t column = 0, row = 0;
  if (!waysBuilt || !CellOf(x, position.z, column, row)) return false;
  const std::int32_t cell = column + kWayColumns * row;
  // The eight directions without a test per link bit: the cell's mask picks
  // a row of steps in which an unlinked direction steps nowhere and reads
  // the cell's own count, which the strict test below refuses. Each key is
  // the count reached above the direction's bit number, so the least key is
  // the fewest hops and, among equal counts, the first in bit order.
  const std::uint16_t* hops = wayHops.data() + cell;
  const std::array<std::int8_t, 8>& steps = kLinkedSteps[wayLinks[static_cast<std::size_t>(cell)]];
  const auto key = [&](std::uint32_t i) { return static_cast<std::uint32_t>(hops[steps[i]]) << 3 | i; };
  const auto least = [](std::uint32_t a, std::uint32_t b) { return b < a ? b : a; };
  const std::uint32_t fewest = least(least(least(key(0), key(1)), least(key(2), key(3))),
                                     least(least(key(4), key(5)), least(key(6), key(7))));
  // A step needs strictly fewer hops than the cell's own count; without
  // one the direction is left as it was.
  const std::uint32_t best = fewest & 7u;
  const float dx = CentreX(column + kColumnStep[best]) - position.x;
  const float dz = CentreZ(row + kRowStep[best]) - position.z;
  if ((fewest >> 3) >= hops[0]) return false;
  const float distance = std::sqrt(dx * dx + dz * dz);
  if (distance < 0.001f) return false;
  const float inverse = 1.0f / distance;
  direction = {dx * inverse, 0.0f, dz * inverse};
  return true;
}

bool NightWays::FindHopCell(const glm::vec3& position, glm::vec3& point) const {
  if (wayHops.empty()) return false;
  const std::int32_t cell = StreetCellAt(position.x, position.z);
  if (cell < 0) return false;
  const std::int32_t column = cell % kWayColumns, row = cell / kWayColumns;
  for (std::int32_t ring = 2; ring <= 5; ++ring) {
    for (std::int32_t r = row - ring; r <= row + ring; ++r) {
      // The ring's bottom and top rows whole, the rows between at both ends.
      const bool edgeRow = r == row - ring || r == row + ring;
      const std::int32_t stride = edgeRow ? 1 : 2 * ring;
      for (std::int32_t c = column - ring; c <= column + ring; c += stride) {
        if (!InGrid(c, r) || wayHops[static_cast<std::size_t>(c + kWayColumns * r)] == kWayUnreached) continue;
        const float playerY = game_.player->body.position.y;
        const glm::vec3 centre = StreetCellCenter(c, r, playerY);
        const glm::vec3 landing{centre.x, stage_.GroundHeight(centre, playerY), centre.z};
        // A reached cell behind a wall is no hop: the enemy would fly
        // through the wall to land there. The line is probed from where the
        // enemy stands, at its body's heights: what stands lower than that
        // on the way down (the ledge it leaves, a low fence) it hops over.
        const glm::vec3 across(landing.x - position.x, 0.0f, landing.z - position.z);
        if (stage_.WallAhead(position, across, glm::length(across))) continue;
        point = landing;
        return true;
      }
    }
  }
  return false;
}

void NightWays::DumpStreetWays(const std::string& path) const {
  if (wayLinks.empty()) return;
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  const std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "wb"));
  if (!file) return;
  std::FILE* f = file.get();

  // The cells, the far end first: '#' without links, '+' linked but not
  // reached, '.' reached.
  for (std::int32_t row = kWayRows - 1; row >= 0; --row) {
    std::fprintf(f, "%6.1f ", static_cast<double>(row) + 23.0);
    for (std::int32_t column = 0; column < kWayColumns; ++column) {
      const auto cell = static_cast<std::size_t>(column + kWayColumns * row);
      std::fputc(wayLinks[cell] == 0 ? '#' : wayHops[cell] == kWayUnreached ? '+' : '.', f);
    }
    std::fputc('\n', f);
  }
  for (std::int32_t row = 0; row < kWayRows; ++row) {
    std::fprintf(f, "links %d ", static_cast<int>(row));
    for (std::int32_t column = 0; column < kWayColumns; ++column)
      std::fprintf(f, "%02x", static_cast<unsigned>(wayLinks[static_cast<std::size_t>(column + kWayColumns * row)]));
    std::fputc('\n', f);
  }

  // A probe every 0.25 m over the street and a little beyond: where no floor
  // lies within 8 m below 1.2 m, and where the floor is low. The steps are
  // counted so the coordinates are exact multiples of 0.25.
  CollisionMesh& mesh = game_.walkCollision;
  for (int zi = 0; 21.0f + 0.25f * static_cast<float>(zi) < 190.0f; ++zi) {
    const float z = 21.0f + 0.25f * static_cast<float>(zi);
    for (int xi = 0; -19.5f + 0.25f * static_cast<float>(xi) < 13.5f; ++xi) {
      const float x = -19.5f + 0.25f * static_cast<float>(xi);
      RayHit hit;
      if (!mesh.Raycast({x, 1.2f, z}, kDown, 8.0f, hit, false))
        std::fprintf(f, "hole %.2f %.2f\n", static_cast<double>(x), static_cast<double>(z));
      else if (hit.point.y < -0.25f)
        std::fprintf(f, "low %.2f %.2f %.2f\n", static_cast<double>(x), static_cast<double>(z),
                     static_cast<double>(hit.point.y));
    }
  }
}

}  // namespace hv::game
