// The street's way graph on the test street with its own features at known
// cells: the cell arithmetic, the links (height rule, wall rays with their
// side rays), the hop counts and their start search, the step toward the
// player, the hop cell of a stuck enemy and the text dump.
//
// Cell (c, r) covers x [c - 18.5, c - 17.5) and z [r + 23, r + 24); the
// fixture's pieces sit on those borders so each cell's ground is plain.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "game/survival/survival_night.h"
#include "platform/env.h"
#include "support/alloc/alloc_counter.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

constexpr int kColumns = 31, kRows = 167;
constexpr std::uint16_t kUnreached = 65535;
constexpr int kColumnStep[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kRowStep[8] = {0, 1, 1, 1, 0, -1, -1, -1};

int Cell(int column, int row) { return column + kColumns * row; }
glm::vec3 Centre(int column, int row, float y = 0.0f) {
  return {static_cast<float>(column) - 18.0f, y, static_cast<float>(row) + 23.5f};
}

// The wall line between columns 15 and 16 and the pillar fields (below).
constexpr float kWallX = -2.5f, kWallSouth = 129.7f, kWallNorth = 150.3f;
// Pillar fields around these cells, reaching 0, 1, 2 and 3 cells out.
constexpr int kFieldColumn[4] = {2, 7, 15, 24};
constexpr int kFieldRow = 36;

// The neighbouring cell a step from a cell's centre along a step's direction
// leads into.
int CellAhead(const glm::vec3& centre, const glm::vec3& direction) {
  return SurvivalNight::StreetCellAt(centre.x + 1.2f * direction.x, centre.z + 1.2f * direction.z);
}

float PillarHeight(int column, int row) { return 1.0f + 0.7f * static_cast<float>((column & 1) + 2 * (row & 1)); }

// A plane over x x0..x0 + 2 rising `rise` per metre along +x, z z0..z0 + 4
// (two columns: the ground under a higher cell would lie above the rays that
// measure it).
std::vector<GeomTriangle> Ramp(float x0, float z0, float rise) {
  const glm::vec3 a{x0, 0.0f, z0}, b{x0 + 2.0f, 2.0f * rise, z0}, c{x0 + 2.0f, 2.0f * rise, z0 + 4.0f},
      d{x0, 0.0f, z0 + 4.0f};
  GeomTriangle first, second;
  first.a = a, first.b = b, first.c = c;
  second.a = a, second.b = c, second.c = d;
  return {first, second};
}

class StreetWaysTest : public ::testing::Test {
 protected:
  StreetWaysTest() { LayFeatures(); }

  // The test street's boxes with its ground laid again around a hole
  // (x 0.5..2.5, z 180..182) and a pit 0.4 m deep (x 5.5..7.5), and:
  // a wall line along z, ramps of 0.5 and 0.7 m per metre, steps of 0.5 and
  // 0.7 m, a walled pen and the pillar fields.
  void LayFeatures() {
    street.game.walkCollision.surfaceEnabled[street.streetSurface] = 0;
    std::vector<test::StreetBox> boxes = test::NightStreetBoxes();
    ASSERT_EQ(boxes.front().lo, glm::vec3(-20.0f, -0.5f, 20.0f));  // the ground, laid again below
    boxes.erase(boxes.begin());
    const std::vector<test::StreetBox> ground = {
        {{-20.0f, -0.5f, 20.0f}, {14.0f, 0.0f, 180.0f}},  {{-20.0f, -0.5f, 182.0f}, {14.0f, 0.0f, 200.0f}},
        {{-20.0f, -0.5f, 180.0f}, {0.5f, 0.0f, 182.0f}},  {{2.5f, -0.5f, 180.0f}, {5.5f, 0.0f, 182.0f}},
        {{7.5f, -0.5f, 180.0f}, {14.0f, 0.0f, 182.0f}},   {{5.5f, -0.9f, 180.0f}, {7.5f, -0.4f, 182.0f}},
        {{kWallX - 0.05f, 0.0f, kWallSouth}, {kWallX + 0.05f, 3.0f, kWallNorth}},
        {{-14.5f, 0.0f, 170.0f}, {-10.5f, 0.5f, 174.0f}},  // the 0.5 m step: columns 4..7, rows 147..150
        {{-14.5f, 0.0f, 176.0f}, {-10.5f, 0.7f, 180.0f}},  // the 0.7 m step: rows 153..156
        // The pen round columns 20..22, rows 60..62.
        {{1.45f, 0.0f, 82.95f}, {4.55f, 2.5f, 83.05f}},
        {{1.45f, 0.0f, 85.95f}, {4.55f, 2.5f, 86.05f}},
        {{1.45f, 0.0f, 82.95f}, {1.55f, 2.5f, 86.05f}},
        {{4.45f, 0.0f, 82.95f}, {4.55f, 2.5f, 86.05f}},
    };
    boxes.insert(boxes.end(), ground.begin(), ground.end());
    // Pillars one cell each whose heights differ by 0.7 m or more from every
    // neighbour's, so no cell of a field has a link.
    for (int k = 0; k < 4; ++k)
      for (int r = kFieldRow - k; r <= kFieldRow + k; ++r)
        for (int c = kFieldColumn[k] - k; c <= kFieldColumn[k] + k; ++c) {
          const glm::vec3 lo = Centre(c, r) - glm::vec3(0.5f, 0.0f, 0.5f);
          boxes.push_back({lo, lo + glm::vec3(1.0f, PillarHeight(c, r), 1.0f)});
        }
    std::vector<GeomTriangle> ramps = Ramp(-14.5f, 160.0f, 0.5f);  // columns 4..5, rows 137..140
    const std::vector<GeomTriangle> steep = Ramp(-14.5f, 165.0f, 0.7f);  // rows 142..145
    ramps.insert(ramps.end(), steep.begin(), steep.end());
    street.AddToCollision(boxes, ramps, "ways");
  }

  SurvivalNight& Night() { return street.Night(); }
  glm::vec3& Player() { return street.game.player->body.position; }
  void Build() {
    Player() = Centre(10, 8);
    Night().BuildStreetWays();
  }
  void Refresh(const glm::vec3& at) {
    Player() = at;
    Night().UpdateWayDistances();
  }
  bool Linked(int column, int row, int direction) {
    return (Night().wayLinks[static_cast<std::size_t>(Cell(column, row))] >> direction) & 1;
  }
  std::uint16_t Hops(int column, int row) { return Night().wayHops[static_cast<std::size_t>(Cell(column, row))]; }

  test::NightStreet street;
};

TEST(StreetCellTest, CellsAndCentresFollowTheGrid) {
  struct Case {
    float x, z;
    std::int32_t cell;
  };
  for (const Case& c : {Case{-18.5f, 23.0f, 0}, Case{12.49f, 189.99f, 5176}, Case{-18.0f, 24.0f, 31},
                        Case{12.5f, 100.0f, -1}, Case{-18.51f, 100.0f, -1}, Case{0.0f, 22.99f, -1},
                        Case{0.0f, 190.0f, -1}, Case{std::nanf(""), 100.0f, -1}, Case{1e30f, 100.0f, -1}})
    EXPECT_EQ(SurvivalNight::StreetCellAt(c.x, c.z), c.cell) << c.x << " " << c.z;
  EXPECT_EQ(SurvivalNight::StreetCellCenter(0, 0, 1.5f), glm::vec3(-18.0f, 1.5f, 23.5f));
  EXPECT_EQ(SurvivalNight::StreetCellCenter(30, 166, -2.0f), glm::vec3(12.0f, -2.0f, 189.5f));
}

// ---- the build

TEST_F(StreetWaysTest, TheBuildRunsOncePerNightAndLogsItsLinks) {
  test::LogCapture log;
  Build();
  SurvivalNight& night = Night();
  ASSERT_EQ(night.wayLinks.size(), 5177u);
  ASSERT_EQ(night.wayHops.size(), 5177u);
  EXPECT_TRUE(std::all_of(night.wayHops.begin(), night.wayHops.end(), [](std::uint16_t h) { return h == kUnreached; }));
  EXPECT_TRUE(night.streetLevelValid);
  EXPECT_EQ(night.streetLevel, 0.0f);
  int bits = 0;
  for (const std::uint8_t mask : night.wayLinks) bits += std::popcount(mask);
  const std::vector<std::string> lines = log.LinesStartingWith("survival: the street's ways");
  ASSERT_EQ(lines.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, std::regex(R"(survival: the street's ways, (\d+) links \(\d+ ms\))")))
      << lines[0];
  EXPECT_EQ(std::stoi(m[1]), bits / 2);

  // A second call neither measures again nor logs: a box dropped on the
  // street now changes nothing.
  const std::vector<std::uint8_t> before = night.wayLinks;
  street.AddToCollision({{{-18.5f, 0.0f, 23.0f}, {-10.0f, 2.0f, 30.0f}}});
  night.BuildStreetWays();
  EXPECT_EQ(night.wayLinks, before);
  EXPECT_EQ(log.LinesStartingWith("survival: the street's ways").size(), 1u);
}

// The street's level is the sorted heights' middle element (index 2588): a
// raised floor over 2588 cells leaves it at the ground, over 2589 lifts it.
TEST(StreetLevelTest, TheLevelIsTheMiddleOfTheSortedHeights) {
  for (const int raised : {2588, 2589}) {
    test::NightStreet street;
    street.game.walkCollision.surfaceEnabled[street.streetSurface] = 0;
    const int rows = raised / kColumns, rest = raised % kColumns;
    street.AddToCollision({{{-20.0f, -0.5f, 20.0f}, {14.0f, 0.0f, 200.0f}},
                           {{-18.5f, 0.0f, 23.0f}, {12.5f, 0.3f, 23.0f + static_cast<float>(rows)}},
                           {{-18.5f, 0.0f, 23.0f + static_cast<float>(rows)},
                            {-18.5f + static_cast<float>(rest), 0.3f, 24.0f + static_cast<float>(rows)}}});
    street.game.player->body.position = {0.0f, 0.0f, 100.0f};
    SurvivalNight& night = *street.game.EnsureSurvivalNight();
    night.BuildStreetWays();
    EXPECT_TRUE(night.streetLevelValid);
    EXPECT_FLOAT_EQ(night.streetLevel, raised == 2588 ? 0.0f : 0.3f) << raised;
  }
}

TEST_F(StreetWaysTest, LinksFollowTheHeightRuleAndTheWallRays) {
  Build();
  struct Case {
    int column, row, direction;
    bool linked;
    const char* what;
  };
  const Case cases[] = {
      {5, 5, 0, true, "open ground east"},
      {5, 5, 1, true, "open ground north-east"},
      {5, 5, 3, true, "open ground north-west"},
      {3, 138, 0, true, "onto the 0.5 m ramp"},
      {4, 138, 0, true, "up the 0.5 m ramp"},
      {4, 138, 1, true, "up the 0.5 m ramp, diagonal"},
      {5, 138, 2, true, "across the 0.5 m ramp"},
      {4, 143, 0, false, "up the 0.7 m ramp"},
      {4, 143, 1, false, "up the 0.7 m ramp, diagonal"},
      {5, 143, 2, true, "across the 0.7 m ramp"},
      {3, 148, 0, true, "up the 0.5 m step"},
      {4, 146, 2, true, "up the 0.5 m step along z"},
      {3, 148, 1, true, "up the 0.5 m step, diagonal"},
      {3, 154, 0, false, "up the 0.7 m step"},
      {5, 152, 2, false, "up the 0.7 m step along z"},
      {15, 117, 0, false, "through the wall line"},
      {15, 117, 1, false, "diagonally through the wall line"},
      {15, 127, 0, false, "past the wall's end, one side ray meets it"},
      {15, 106, 0, false, "past the wall's other end, one side ray meets it"},
      {15, 126, 1, false, "diagonally through the wall's end"},
      {15, 128, 0, true, "beyond the wall's end"},
      {15, 127, 1, true, "diagonally round the wall's end"},
      {16, 127, 3, true, "diagonally round the wall's end, westward"},
      {15, 105, 0, true, "beyond the wall's other end"},
      {19, 61, 0, false, "into the pen"},
      {21, 61, 0, true, "inside the pen"},
  };
  for (const Case& c : cases) EXPECT_EQ(Linked(c.column, c.row, c.direction), c.linked) << c.what;

  // Every link has its partner and stays inside the grid; no link crosses
  // the wall line (the segment between the centres meets x -2.5 between
  // its ends); no cell of the pillar fields has a link.
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      for (int i = 0; i < 8; ++i) {
        const int nc = c + kColumnStep[i], nr = r + kRowStep[i];
        const bool inside = nc >= 0 && nc < kColumns && nr >= 0 && nr < kRows;
        if (!inside) {
          ASSERT_FALSE(Linked(c, r, i)) << c << " " << r << " " << i;
          continue;
        }
        ASSERT_EQ(Linked(c, r, i), Linked(nc, nr, (i + 4) % 8)) << c << " " << r << " " << i;
        if (Linked(c, r, i) && c == 15 && nc == 16) {
          const float crossing = 0.5f * (Centre(c, r).z + Centre(nc, nr).z);
          EXPECT_TRUE(crossing < kWallSouth || crossing > kWallNorth) << r << " " << nr;
        }
      }
  for (int k = 0; k < 4; ++k)
    for (int r = kFieldRow - k; r <= kFieldRow + k; ++r)
      for (int c = kFieldColumn[k] - k; c <= kFieldColumn[k] + k; ++c) EXPECT_FALSE(Night().wayLinks[Cell(c, r)]);
}

// ---- hop counts

TEST_F(StreetWaysTest, HopsOnOpenGroundAreTheChebyshevDistanceAndThePenIsNotReached) {
  Build();
  Refresh(Centre(10, 8) + glm::vec3(0.3f, 0.0f, -0.2f));
  EXPECT_EQ(Night().wayPlayerCell, Cell(10, 8));
  for (int r = 0; r <= 16; ++r)
    for (int c = 0; c <= 28; ++c)
      ASSERT_EQ(Hops(c, r), std::max(std::abs(c - 10), std::abs(r - 8))) << c << " " << r;
  for (int r = 60; r <= 62; ++r)
    for (int c = 20; c <= 22; ++c) {
      EXPECT_NE(Night().wayLinks[Cell(c, r)], 0);
      EXPECT_EQ(Hops(c, r), kUnreached) << c << " " << r;
    }
}

TEST_F(StreetWaysTest, TheRefreshClampsAcrossTheStreetAndStopsBeyondItsEnds) {
  Build();
  // Beyond the east side the player counts from column 30.
  Refresh({20.0f, 0.0f, Centre(0, 8).z});
  EXPECT_EQ(Night().wayPlayerCell, Cell(30, 8));
  EXPECT_EQ(Hops(30, 8), 0);
  EXPECT_EQ(Hops(27, 8), 3);
  // Beyond the west side, column 0.
  Refresh({-40.0f, 0.0f, Centre(0, 5).z});
  EXPECT_EQ(Night().wayPlayerCell, Cell(0, 5));
  EXPECT_EQ(Hops(0, 5), 0);

  // Before and beyond the street's ends the counts stay as they were.
  const std::vector<std::uint16_t> counts = Night().wayHops;
  for (const float z : {10.0f, 195.0f, 22.99f, 190.0f}) {
    Refresh({0.0f, 0.0f, z});
    EXPECT_EQ(Night().wayPlayerCell, Cell(0, 5)) << z;
    EXPECT_EQ(Night().wayHops, counts) << z;
  }

  // The same cell again does not search again; another cell does.
  Night().wayHops[Cell(3, 3)] = 7;
  Refresh(Centre(0, 5) + glm::vec3(0.4f, 0.0f, 0.4f));
  EXPECT_EQ(Hops(3, 3), 7);
  Refresh(Centre(1, 5));
  EXPECT_EQ(Hops(3, 3), 2);
}

// A player on a cell without links counts from the first linked cell of the
// 3 x 3, 5 x 5 and 7 x 7 blocks round it, in row then column order; with
// none the old counts stay.
TEST_F(StreetWaysTest, AStartWithoutLinksTakesTheFirstLinkedCellOfTheNearestBlock) {
  Build();
  for (int k = 0; k < 4; ++k) {
    Refresh(Centre(0, 0));
    const std::vector<std::uint16_t> counts = Night().wayHops;
    Refresh(Centre(kFieldColumn[k], kFieldRow));
    EXPECT_EQ(Night().wayPlayerCell, Cell(kFieldColumn[k], kFieldRow)) << k;
    if (k == 3) {
      EXPECT_EQ(Night().wayHops, counts);
      continue;
    }
    const int start = Cell(kFieldColumn[k] - k - 1, kFieldRow - k - 1);
    EXPECT_EQ(Night().wayHops[start], 0) << k;
    EXPECT_EQ(std::count(Night().wayHops.begin(), Night().wayHops.end(), 0), 1) << k;
    EXPECT_EQ(Hops(kFieldColumn[k], kFieldRow), kUnreached) << k;
  }
}

TEST_F(StreetWaysTest, ARefreshAfterTheFirstAllocatesNothing) {
  Build();
  Refresh(Centre(10, 8));
  const std::int32_t* storage = Night().wayQueue.data();
  test::StartCountingAllocations();
  Refresh(Centre(20, 150));
  Refresh(Centre(3, 100));
  const long allocations = test::StopCountingAllocations();
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(Night().wayQueue.data(), storage);
  EXPECT_EQ(Hops(3, 100), 0);
}

// ---- the step toward the player

TEST_F(StreetWaysTest, TheStepLeadsToTheFirstNeighbourWithFewestHops) {
  glm::vec3 direction{0.0f};
  EXPECT_FALSE(Night().NextWayStep(Centre(5, 5), direction));  // before the build
  Build();
  Refresh(Centre(10, 8));
  EXPECT_FALSE(Night().NextWayStep(Centre(10, 8) + glm::vec3(0.2f, 0.0f, 0.1f), direction));  // the player's cell
  EXPECT_FALSE(Night().NextWayStep({20.0f, 0.0f, 31.5f}, direction));                           // outside the grid
  EXPECT_FALSE(Night().NextWayStep(Centre(21, 61), direction));                                 // the pen

  // Two columns east: the equal neighbours (-1, +1), (-1, 0) and (-1, -1),
  // the first in bit order wins; horizontal and of unit length at any height.
  ASSERT_TRUE(Night().NextWayStep(Centre(12, 8, 4.0f), direction));
  EXPECT_NEAR(direction.x, -0.70710678f, 1e-6f);
  EXPECT_EQ(direction.y, 0.0f);
  EXPECT_NEAR(direction.z, 0.70710678f, 1e-6f);
  // Off the centre, the direction is to the chosen cell's centre.
  const glm::vec3 off = Centre(12, 8) + glm::vec3(0.3f, 0.0f, -0.4f);
  ASSERT_TRUE(Night().NextWayStep(off, direction));
  const glm::vec3 expected = glm::normalize(Centre(11, 9) - off);
  EXPECT_NEAR(direction.x, expected.x, 1e-6f);
  EXPECT_NEAR(direction.z, expected.z, 1e-6f);
  EXPECT_NEAR(glm::length(direction), 1.0f, 1e-6f);

  // An unreached cell with links steps toward a reached neighbour.
  Night().wayHops[Cell(5, 12)] = kUnreached;
  ASSERT_TRUE(Night().NextWayStep(Centre(5, 12), direction));
  const int next = CellAhead(Centre(5, 12), direction);
  ASSERT_GE(next, 0);
  EXPECT_NE(Night().wayHops[static_cast<std::size_t>(next)], kUnreached);
  EXPECT_EQ(next, Cell(6, 12));  // the first of the neighbours with 4 hops
}

// An enemy pressed against the street's east edge (x 12.5, where the
// enemies are held, just past the last column) steps as from the last
// column's cell, toward the same neighbour; beyond the edge there is no step.
TEST_F(StreetWaysTest, AnEnemyOnTheEastEdgeStepsFromTheLastColumn) {
  Build();
  Refresh(Centre(10, 8));
  glm::vec3 fromCentre{0.0f};
  ASSERT_TRUE(Night().NextWayStep(Centre(30, 77), fromCentre));
  const int next = CellAhead(Centre(30, 77), fromCentre);
  ASSERT_GE(next, 0);
  const glm::vec3 neighbour = Centre(next % kColumns, next / kColumns);
  for (const float x : {12.45f, 12.5f}) {
    SCOPED_TRACE(x);
    const glm::vec3 at{x, 0.0f, 100.5f};
    glm::vec3 direction{0.0f};
    ASSERT_TRUE(Night().NextWayStep(at, direction));
    const glm::vec3 expected = glm::normalize(neighbour - at);
    EXPECT_NEAR(direction.x, expected.x, 1e-6f);
    EXPECT_EQ(direction.y, 0.0f);
    EXPECT_NEAR(direction.z, expected.z, 1e-6f);
  }
  glm::vec3 untouched{0.0f};
  EXPECT_FALSE(Night().NextWayStep({12.51f, 0.0f, 100.5f}, untouched));
  EXPECT_EQ(untouched, glm::vec3(0.0f));
}

// The step written out as a scan of the link bits in order, to hold the
// branch-free step to: the same answer and bit for bit the same direction,
// and the direction untouched when there is no step.
bool ScannedStep(const SurvivalNight& night, const glm::vec3& p, glm::vec3& direction) {
  const int cell = SurvivalNight::StreetCellAt(p.x, p.z);
  if (cell < 0) return false;
  const int column = cell % kColumns, row = cell / kColumns;
  int best = -1;
  std::uint16_t fewest = night.wayHops[static_cast<std::size_t>(cell)];
  for (int i = 0; i < 8; ++i) {
    if ((night.wayLinks[static_cast<std::size_t>(cell)] >> i & 1) == 0) continue;
    const std::uint16_t count = night.wayHops[static_cast<std::size_t>(Cell(column + kColumnStep[i], row + kRowStep[i]))];
    if (count < fewest) fewest = count, best = i;
  }
  if (best < 0) return false;
  const glm::vec3 to = Centre(column + kColumnStep[best], row + kRowStep[best]);
  const float dx = to.x - p.x, dz = to.z - p.z;
  const float distance = std::sqrt(dx * dx + dz * dz);
  if (distance < 0.001f) return false;
  direction = {dx * (1.0f / distance), 0.0f, dz * (1.0f / distance)};
  return true;
}

TEST_F(StreetWaysTest, EveryCellStepsAsTheScanOfItsLinksInBitOrder) {
  Build();
  Refresh(Centre(20, 117));
  // Unreached cells among reached ones, and a cell whose count ties with
  // a neighbour's.
  Night().wayHops[Cell(5, 12)] = kUnreached;
  Night().wayHops[Cell(8, 40)] = Night().wayHops[Cell(9, 40)];
  const glm::vec3 offsets[] = {{0.0f, 0.0f, 0.0f}, {0.3f, 1.5f, -0.4f}, {-0.49f, 0.0f, 0.49f}, {0.4999f, 0.0f, 0.0f}};
  int steps = 0, refusals = 0;
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column)
      for (const glm::vec3& offset : offsets) {
        const glm::vec3 at = Centre(column, row) + offset;
        const glm::vec3 sentinel{7.0f, -3.0f, 2.0f};
        glm::vec3 got = sentinel, want = sentinel;
        const bool stepped = Night().NextWayStep(at, got);
        ASSERT_EQ(stepped, ScannedStep(Night(), at, want)) << column << " " << row;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.x), std::bit_cast<std::uint32_t>(want.x)) << column << " " << row;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.y), std::bit_cast<std::uint32_t>(want.y)) << column << " " << row;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.z), std::bit_cast<std::uint32_t>(want.z)) << column << " " << row;
        (stepped ? steps : refusals) += 1;
      }
  EXPECT_GT(steps, 10000);
  EXPECT_GT(refusals, 100);
}

TEST_F(StreetWaysTest, StepsLeadRoundTheEndOfTheWallLine) {
  Build();
  Refresh(Centre(20, 117));
  int column = 12, row = 117;
  const std::uint16_t hops = Hops(column, row);
  EXPECT_GT(hops, 8);  // more than the straight line: the way goes round
  bool pastEnd = false;
  for (int step = 0; step < hops; ++step) {
    glm::vec3 direction{0.0f};
    ASSERT_TRUE(Night().NextWayStep(Centre(column, row), direction)) << step;
    const glm::vec3 from = Centre(column, row);
    const int next = CellAhead(from, direction);
    ASSERT_GE(next, 0);
    const int nc = next % kColumns, nr = next / kColumns;
    ASSERT_LE(std::max(std::abs(nc - column), std::abs(nr - row)), 1);
    ASSERT_EQ(Hops(nc, nr) + 1, Hops(column, row));
    if (Centre(nc, nr).z > kWallNorth || Centre(nc, nr).z < kWallSouth) pastEnd = true;
    column = nc, row = nr;
  }
  EXPECT_EQ(Cell(column, row), Cell(20, 117));
  EXPECT_TRUE(pastEnd);
}

// ---- the hop cell

TEST_F(StreetWaysTest, TheHopCellIsTheFirstReachedCellOfTheNearestRingFromTwoToFive) {
  glm::vec3 point{0.0f};
  EXPECT_FALSE(Night().FindHopCell(Centre(5, 5), point));  // no counts yet
  Build();
  EXPECT_FALSE(Night().FindHopCell(Centre(5, 5), point));  // built, nothing reached
  Refresh(Centre(10, 8));
  EXPECT_FALSE(Night().FindHopCell({20.0f, 0.0f, 40.0f}, point));

  ASSERT_TRUE(Night().FindHopCell(Centre(5, 5) + glm::vec3(0.3f, 0.0f, 0.3f), point));
  EXPECT_EQ(point, Centre(3, 3));
  // At the grid's corner the first ring cell inside is two columns east.
  ASSERT_TRUE(Night().FindHopCell(Centre(0, 0), point));
  EXPECT_EQ(point, Centre(2, 0));

  // With the inner rings unreached the next ring's first cell is taken;
  // with rings 2 to 5 unreached, nothing (the cell and its neighbours never
  // count).
  const int c = 12, r = 8;
  for (int blank = 2; blank <= 5; ++blank) {
    for (int dr = -blank; dr <= blank; ++dr)
      for (int dc = -blank; dc <= blank; ++dc)
        if (std::max(std::abs(dc), std::abs(dr)) == blank) Night().wayHops[Cell(c + dc, r + dr)] = kUnreached;
    if (blank < 5) {
      ASSERT_TRUE(Night().FindHopCell(Centre(c, r), point)) << blank;
      EXPECT_EQ(point, Centre(c - blank - 1, r - blank - 1)) << blank;
    } else {
      EXPECT_NE(Hops(c, r), kUnreached);
      EXPECT_NE(Hops(c + 1, r + 1), kUnreached);
      EXPECT_FALSE(Night().FindHopCell(Centre(c, r), point));
    }
  }
  // Rows of the ring in order, within a row the lowest column first: with
  // the ring-2 bottom row unreached, its west end one row up.
  Refresh(Centre(10, 9));
  for (int dc = -2; dc <= 2; ++dc) Night().wayHops[Cell(5 + dc, 28)] = kUnreached;
  ASSERT_TRUE(Night().FindHopCell(Centre(5, 30), point));
  EXPECT_EQ(point, Centre(3, 29));
}

// Beside the wall line both sides are reached (the way goes round its
// ends), so the ring's first reached cell can lie behind the wall: that one
// is passed over for the next the hop reaches in the open.
TEST_F(StreetWaysTest, TheHopCellIsNeverBehindAWall) {
  Build();
  Refresh(Centre(20, 117));
  struct Case {
    const char* name;
    int column, row;        // the asking cell
    int hopColumn, hopRow;  // the hop cell
  };
  const Case cases[] = {
      {"east of the wall, the ring's first cell behind it", 17, 117, 16, 115},
      {"against its east side", 16, 117, 16, 115},
      {"west of the wall, the first cell on the same side", 14, 117, 12, 115},
      {"past its north end, round the end", 17, 129, 15, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(Hops(c.column - 2, c.row - 2), kUnreached);
    glm::vec3 point{0.0f};
    ASSERT_TRUE(Night().FindHopCell(Centre(c.column, c.row), point));
    EXPECT_EQ(point, Centre(c.hopColumn, c.hopRow));
  }
}

TEST_F(StreetWaysTest, TheHopPointStandsOnTheGroundOrAtThePlayersHeight) {
  Build();
  Refresh(Centre(10, 8));
  Player().y = 0.3f;
  glm::vec3 point{0.0f};
  ASSERT_TRUE(Night().FindHopCell(Centre(6, 149), point));  // ring 2 starts on the 0.5 m step
  EXPECT_EQ(point, Centre(4, 147, 0.5f));
  ASSERT_TRUE(Night().FindHopCell(Centre(21, 159), point));  // ring 2 starts over the hole
  EXPECT_EQ(point, Centre(19, 157, 0.3f));
}

// ---- the dump

struct DumpLines {
  std::vector<std::string> cells, links, holes, lows, other;
};

DumpLines ReadDump(const std::filesystem::path& path) {
  DumpLines out;
  for (const std::string& line : test::SplitLines(test::ReadFileText(path))) {
    if (line.rfind("links ", 0) == 0)
      out.links.push_back(line);
    else if (line.rfind("hole ", 0) == 0)
      out.holes.push_back(line);
    else if (line.rfind("low ", 0) == 0)
      out.lows.push_back(line);
    else if (out.links.empty() && out.holes.empty())
      out.cells.push_back(line);
    else
      out.other.push_back(line);
  }
  return out;
}

TEST_F(StreetWaysTest, TheDumpShowsCellsLinksHolesAndLowSpots) {
  test::ScratchDir dir;
  Night().DumpStreetWays((dir / "early.txt").string());
  EXPECT_FALSE(std::filesystem::exists(dir / "early.txt"));  // nothing before the build

  Build();
  Refresh(Centre(10, 8));
  Night().DumpStreetWays((dir / "missing" / "ways.txt").string());  // cannot be opened: nothing, no failure
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  const std::filesystem::path path = dir / "ways.txt";
  Night().DumpStreetWays(path.string());
  const DumpLines dump = ReadDump(path);
  EXPECT_TRUE(dump.other.empty()) << dump.other.front();

  ASSERT_EQ(dump.cells.size(), 167u);
  EXPECT_EQ(dump.cells.front().substr(0, 7), " 189.0 ");
  EXPECT_EQ(dump.cells.back().substr(0, 7), "  23.0 ");
  for (const std::string& line : dump.cells) {
    ASSERT_EQ(line.size(), 7u + 31u) << line;
    ASSERT_EQ(line.find_first_not_of("#+.", 7), std::string::npos) << line;
  }
  const auto mark = [&](int c, int r) { return dump.cells[static_cast<std::size_t>(166 - r)][7 + c]; };
  EXPECT_EQ(mark(5, 5), '.');
  EXPECT_EQ(mark(21, 61), '+');                          // the pen
  EXPECT_EQ(mark(kFieldColumn[1], kFieldRow), '#');      // a pillar
  EXPECT_EQ(dump.cells[166 - 61], "  84.0 " + std::string(20, '.') + "+++" + std::string(8, '.'));

  ASSERT_EQ(dump.links.size(), 167u);
  for (int r = 0; r < kRows; ++r) {
    const std::string label = "links " + std::to_string(r) + " ";
    const std::string& line = dump.links[static_cast<std::size_t>(r)];
    ASSERT_EQ(line.substr(0, label.size()), label);
    ASSERT_EQ(line.size(), label.size() + 62) << line;
    for (int c = 0; c < kColumns; ++c) {
      const int mask = std::stoi(line.substr(label.size() + 2 * static_cast<std::size_t>(c), 2), nullptr, 16);
      ASSERT_EQ(mask, Night().wayLinks[Cell(c, r)]) << c << " " << r;
    }
  }
  EXPECT_EQ(dump.links[5].substr(8, 6), "c7ffff");  // row 5: column 0 has no westward links

  // Holes only over the hole, low spots only over the pit, each probe point
  // well inside them listed.
  const auto inside = [](float x, float z, float x0, float x1) {
    return x >= x0 && x <= x1 && z >= 180.0f && z <= 182.0f;
  };
  int holesInside = 0, lowsInside = 0;
  for (const std::string& line : dump.holes) {
    float x = 0, z = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "hole %f %f", &x, &z), 2) << line;
    ASSERT_TRUE(inside(x, z, 0.5f, 2.5f)) << line;
    if (x > 0.5f && x < 2.5f && z > 180.0f && z < 182.0f) ++holesInside;
  }
  for (const std::string& line : dump.lows) {
    float x = 0, z = 0, y = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "low %f %f %f", &x, &z, &y), 3) << line;
    ASSERT_TRUE(inside(x, z, 5.5f, 7.5f)) << line;
    EXPECT_EQ(line.substr(line.rfind(' ')), " -0.40") << line;
    if (x > 5.5f && x < 7.5f && z > 180.0f && z < 182.0f) ++lowsInside;
  }
  EXPECT_EQ(holesInside, 7 * 7);
  EXPECT_EQ(lowsInside, 7 * 7);
  EXPECT_NE(std::find(dump.holes.begin(), dump.holes.end(), "hole 1.50 181.00"), dump.holes.end());
  EXPECT_NE(std::find(dump.lows.begin(), dump.lows.end(), "low 6.25 180.75 -0.40"), dump.lows.end());
}

// Built in a second process, the same street gives the same bytes.
TEST_F(StreetWaysTest, TwoProcessesWriteTheSameDump) {
  Build();
  Refresh(Centre(10, 8));
  if (EnvIsSet("HV_STREET_WAYS_CHILD_DUMP")) {
    Night().DumpStreetWays(GetEnv("HV_STREET_WAYS_CHILD_DUMP"));
    return;
  }
  test::ScratchDir dir;
  Night().DumpStreetWays((dir / "here.txt").string());
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = std::filesystem::read_symlink("/proc/self/exe");
  options.env["HV_STREET_WAYS_CHILD_DUMP"] = (dir / "there.txt").string();
  const test::RunResult run = test::RunProgram({"--gtest_filter=StreetWaysTest.TwoProcessesWriteTheSameDump"}, options);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<unsigned char> here = test::ReadFileBytes(dir / "here.txt");
  EXPECT_GT(here.size(), 20000u);
  EXPECT_EQ(here, test::ReadFileBytes(dir / "there.txt"));
}

}  // namespace
}  // namespace hv::game
