/*
 * Probes small hand-built rooms with ProbeWalkMap and checks where the body can stand, where it
 * falls and how many moves were tried. Floor and Walls fill a triangle list, which the fixture
 * turns into a collision mesh just before each probe. The remaining tests need no probe: they
 * check the cell key that tells places apart, and the text and log line WriteWalkMap gives for a
 * map filled in by hand.
 */
#include "game/stages/walk_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/game/collision_reference.h"

namespace hv::game {
namespace {

using Triangles = std::vector<CollisionMesh::Triangle>;

// With x0 < x1 and z0 < z1 this corner order turns the floor's face up; swapping a pair of bounds
// would turn it down.
void Floor(Triangles& t, float x0, float x1, float z0, float z1, float y) {
  test::AddQuad(t, {x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0});
}

// Four two-sided walls around x0..x1, z0..z1 from y0 to y1.
void Walls(Triangles& t, float x0, float x1, float z0, float z1, float y0, float y1) {
  // Only x and z of the two corners are used. The heights come from y0 and y1, so the zeros in the
  // calls below have no effect.
  const auto wall = [&](glm::vec3 a, glm::vec3 b) {
    test::AddTriangle(t, {a.x, y0, a.z}, {b.x, y0, b.z}, {b.x, y1, b.z}, CollisionMesh::kTwoSided);
    test::AddTriangle(t, {a.x, y0, a.z}, {b.x, y1, b.z}, {a.x, y1, a.z}, CollisionMesh::kTwoSided);
  };
  wall({x0, 0, z0}, {x1, 0, z0});
  wall({x1, 0, z0}, {x1, 0, z1});
  wall({x1, 0, z1}, {x0, 0, z1});
  wall({x0, 0, z1}, {x0, 0, z0});
}

class WalkMapTest : public ::testing::Test {
 protected:
  // Rebuilds the mesh from the current triangles each time, so a test can clear the list, fill it
  // again and probe once more.
  WalkMap Probe(const glm::vec3& start = {0.0f, 0.0f, 0.0f}) {
    test::BuildMesh(mesh, triangles);
    return ProbeWalkMap(mesh, body, start, false);
  }
  Triangles triangles;
  CollisionMesh mesh;
  CharacterController body{MovementSettings{}};
};

TEST_F(WalkMapTest, AClosedRoomGivesPlacesOnlyInsideIt) {
  Floor(triangles, -1.0f, 1.0f, -1.0f, 1.0f, 0.0f);
  // The walls begin one unit below the floor, so they cross its edge and leave no gap there for
  // the body to slip through.
  Walls(triangles, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 3.0f);
  const WalkMap map = Probe();
  EXPECT_EQ(map.cell, 0.3f);
  EXPECT_EQ(map.directions, 8);
  EXPECT_GT(map.places.size(), 1u);
  EXPECT_TRUE(map.falls.empty());
  EXPECT_TRUE(map.pastBox.empty());
  for (const auto& [key, p] : map.places) {
    EXPECT_LT(std::abs(p.x), 1.0f);
    EXPECT_LT(std::abs(p.z), 1.0f);
    EXPECT_NEAR(p.y, 0.0f, 0.01f);
  }
  // Every place tries every direction once, blocked or not.
  EXPECT_EQ(map.moves, map.places.size() * 8);
}

// The floor ends at z 0.6. A floor 0.05 lower is simply walked onto; one a whole unit lower is a
// fall, yet the map goes on past the edge at -0.02; with no floor there is a fall and no place
// beyond. The walls reach down to -12 so that they enclose the deep falls too.
TEST_F(WalkMapTest, StepsDropsAndDeepFalls) {
  struct Case {
    float lower;  // the floor past z = 0.6; 0: none
    bool falls;
    bool lowPlace;  // a place at the lower floor's height
    bool goesOn;    // a place at -0.02 past the edge
  };
  for (const Case c : {Case{-0.05f, false, true, false}, Case{-1.0f, true, false, true}, Case{0.0f, true, false, false}}) {
    triangles.clear();
    Floor(triangles, -1.0f, 1.0f, -1.0f, 0.6f, 0.0f);
    if (c.lower != 0.0f) Floor(triangles, -1.0f, 1.0f, 0.6f, 2.0f, c.lower);
    Walls(triangles, -1.0f, 1.0f, -1.0f, 2.0f, -12.0f, 3.0f);
    const WalkMap map = Probe();
    EXPECT_EQ(!map.falls.empty(), c.falls) << c.lower;
    bool low = false, on = false;
    for (const auto& [key, p] : map.places) {
      // Starts 0.1 past the edge, clear of places on the upper floor. With lower at 0 this looks
      // for a place at floor height over the hole, and there must be none. The tolerance of 0.01
      // also keeps -0.05 apart from -0.02.
      if (p.z > 0.7f && std::abs(p.y - c.lower) < 0.01f) low = true;
      if (p.z > 0.7f && p.y == -0.02f) on = true;
    }
    EXPECT_EQ(low, c.lowPlace) << c.lower;
    EXPECT_EQ(on, c.goesOn) << c.lower;
    for (const glm::vec3& f : map.falls) {
      EXPECT_LT(f.y, -0.1f) << c.lower;
      if (c.lower == 0.0f) {
        // With nothing below, the recorded point lies at -5 or deeper, not just under the edge.
        EXPECT_LE(f.y, -5.0f);
      }
    }
  }
}

// With cells of 0.3, x 0.01 and 0.29 share a cell and 0.31 is in the next. Heights 0 and 0.5 share
// a band, 0.81 does not. The last case needs rounding down: cutting off the fraction would put
// -0.01 and 0.01 both in cell 0.
TEST(WalkMapKeyTest, OneCellPerColumnAndHeightBand) {
  struct Case {
    glm::vec3 a, b;
    bool same;
  };
  for (const Case c : {Case{{0.01f, 0.0f, 0.01f}, {0.29f, 0.5f, 0.29f}, true},
                       Case{{0.01f, 0.0f, 0.01f}, {0.31f, 0.0f, 0.01f}, false},
                       Case{{0.01f, 0.0f, 0.01f}, {0.01f, 0.81f, 0.01f}, false},
                       Case{{-0.01f, 0.0f, 0.01f}, {0.01f, 0.0f, 0.01f}, false}}) {
    EXPECT_EQ(WalkMapCellKey(c.a, 0.3f) == WalkMapCellKey(c.b, 0.3f), c.same);
  }
}

TEST(WalkMapFileTest, TheLinesAndTheClosingLog) {
  Triangles triangles;
  test::AddTriangle(triangles, {0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  CollisionMesh mesh;
  test::BuildMesh(mesh, triangles);
  WalkMap map;
  map.start = {1.0f, 0.0f, -2.5f};
  map.moves = 16;
  // The key is just a number here: it does not appear in the file, only the position does.
  map.places.emplace(1, glm::vec3(1.0f, 0.0f, -2.5f));
  map.falls.push_back({0.5f, -1.25f, 0.0f});
  map.pastBox.push_back({20.0f, 0.0f, 3.0f});
  test::ScratchDir dir;
  test::LogCapture log;
  ASSERT_TRUE(WriteWalkMap(dir.path() / "map.txt", map, mesh));
  std::ifstream in(dir.path() / "map.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "start 1.000 0.000 -2.500 moves 16\n"
            "w 1.000 0.000 -2.500\n"
            "f 0.500 -1.250 0.000\n"
            "o 20.000 0.000 3.000\n"
            "t 0.000 0.000 0.000 0.000 0.000 1.000 1.000 0.000 0.000 1 0\n"
            "n 1 scene\n");
  EXPECT_TRUE(log.Contains("walk map: 1 places, 1 falls, 1 past the box, 16 moves"));
  // The parent folder does not exist and is not created, so the call fails.
  EXPECT_FALSE(WriteWalkMap(dir.path() / "missing" / "map.txt", map, mesh));
}

// A device that is always full opens but takes no byte: the map is not
// reported as written, and the closing log line is not given.
TEST(WalkMapFileTest, AFullDiskIsAFailure) {
  // The device is not present on every platform, so the test is skipped where it is missing.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Triangles triangles;
  test::AddTriangle(triangles, {0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  CollisionMesh mesh;
  test::BuildMesh(mesh, triangles);
  WalkMap map;
  map.places.emplace(1, glm::vec3(1.0f, 0.0f, -2.5f));
  test::LogCapture log;
  // So short a text can sit in a stream's buffer until it is flushed, so a check made only after
  // opening would miss this failure.
  EXPECT_FALSE(WriteWalkMap("/dev/full", map, mesh));
  EXPECT_FALSE(log.Contains("walk map:"));
}

}  // namespace
}  // namespace hv::game
