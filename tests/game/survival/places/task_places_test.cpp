// The task places on the test street: free ground within the street's ends,
// off the blocked areas, on flat ground near the player's height, with room
// for a thing and away from the things placed; the doorway a meter box hangs
// beside; a flat upright wall; the failures that leave the outputs as they
// were; and the same seed placing the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "game/stages/street_footprints.h"
#include "game/survival/places/task_places.h"
#include "game/survival/survival_night.h"
#include "support/survival/night_street.h"

namespace hv::game {
namespace {

// Lies far outside the street's bounds, so no real place can equal it. An output still equal to it
// after a failed search was not written, not even in part.
constexpr glm::vec3 kUntouched{-99.0f, -99.0f, -99.0f};

// A vertical quad from (x0, z0) to (x1, z1) between heights 0 and 3, both
// windings so that its either side is a front.
void AppendUpright(std::vector<GeomTriangle>& out, float x0, float z0, float x1, float z1) {
  // a and b are the bottom corners, c and d the top ones. The quad splits along a-c into two
  // triangles, and the last two pushes repeat them with the winding reversed.
  const glm::vec3 a{x0, 0.0f, z0}, b{x1, 0.0f, z1}, c{x1, 3.0f, z1}, d{x0, 3.0f, z0};
  out.push_back({a, b, c});
  out.push_back({a, c, d});
  out.push_back({a, c, b});
  out.push_back({a, d, c});
}

class TaskPlacesTest : public ::testing::Test {
 protected:
  // Every test starts from here: a running first wave, the street open to 189 and the player at z
  // 100. A test that changes north or the feet inside a loop keeps the last values afterwards.
  TaskPlacesTest() {
    night.Start(0, 1, NightStart::FirstWave);
    night.north = 189.0f;
    Stand({0.0f, 0.0f, 100.0f});
  }
  // Writes the position directly with no movement step, so a test can leave the player hanging
  // above the ground.
  void Stand(const glm::vec3& feet) { street.game.player->body.position = feet; }
  // The numbers the night's generator has given since `from`.
  int DrawsSince(std::uint32_t from) {
    // Replays the generator from the older state until it reaches the present one and counts the
    // steps. The loop ends on the state it began with, so counting does not disturb later draws.
    const std::uint32_t now = night.rngState;
    night.rngState = from;
    int n = 0;
    // The cap ends the search when the present state cannot be reached from `from`; the count is
    // then 100000 and the generator is left at another state.
    while (night.rngState != now && n < 100000) {
      night.NextRandom();
      ++n;
    }
    return n;
  }

  test::NightStreet street;
  // Bound to the night inside street, so street must stay declared above it: members are
  // initialised in order of declaration.
  SurvivalNight& night = street.Night();
};

bool InBlockedArea(const glm::vec3& p) {
  // Tests x and z alone; the height of p plays no part.
  for (const BlockedArea& area : BlockedAreas())
    if (area.Contains(p.x, p.z)) return true;
  return false;
}

TEST_F(TaskPlacesTest, GroundPlacesKeepEveryRuleOfTheStreet) {
  // A row of poles across the middle of the street and two things placed.
  std::vector<test::StreetBox> poles;
  // Nine poles at z 84, 88 up to 116, each 0.2 m square and centred on x -1.
  for (float z = 84.0f; z <= 116.0f; z += 4.0f) poles.push_back({{-1.1f, 0.0f, z - 0.1f}, {-0.9f, 3.0f, z + 0.1f}});
  street.AddToCollision(poles, {}, "poles");
  // Both things are about 10.2 m from the player in the first case, inside its 6 to 16 m band, so
  // the 4 m spacing rule really comes into play there.
  const std::vector<glm::vec3> placed{{-2.0f, 0.0f, 110.0f}, {2.0f, 0.0f, 90.0f}};

  struct Case {
    const char* name;
    glm::vec3 feet;
    float north, lo, hi;
  };
  const Case cases[] = {
      {"mid street", {0.0f, 0.0f, 100.0f}, 189.0f, 6.0f, 16.0f},
      {"street end pulled in to 70", {0.0f, 0.0f, 62.0f}, 70.0f, 4.0f, 14.0f},
      {"near the street's first end", {0.0f, 0.0f, 30.0f}, 189.0f, 8.0f, 12.0f},
      {"far end", {0.0f, 0.0f, 185.0f}, 189.0f, 3.0f, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stand(c.feet);
    night.north = c.north;
    // With north at 70 places must end at 68; with north at 189 both terms give 187.
    const float limit = std::min(c.north - 2.0f, 187.0f);
    int found = 0, atFirstEnd = 0, nearPole = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
      // The product wraps modulo 2^32. The multiplier is odd, so different seeds give different
      // starting states, and none of these is 0.
      night.rngState = seed * 2654435761u;
      glm::vec3 out = kUntouched;
      if (!TaskPlaces(night, night.game).FindTaskPlace(out, c.lo, c.hi, placed)) {
        EXPECT_EQ(out, kUntouched);
        continue;
      }
      ++found;
      EXPECT_GE(out.z, 24.5f);
      EXPECT_LE(out.z, limit);
      EXPECT_GE(out.x, -6.5f);
      EXPECT_LT(out.x, 4.0f);
      EXPECT_NEAR(out.y, 0.0f, 1e-5f) << "on the ground, never a car's roof";
      EXPECT_FALSE(InBlockedArea(out));
      const float d = std::hypot(out.x - c.feet.x, out.z - c.feet.z);
      // The asked band may be stretched by a fifth at each end: 6 to 16 m allows 4.8 to 19.2 m,
      // measured flat. The 1e-4 covers float rounding.
      EXPECT_GE(d, 0.8f * c.lo - 1e-4f);
      EXPECT_LE(d, 1.2f * c.hi + 1e-4f);
      for (const glm::vec3& thing : placed) EXPECT_GE(glm::distance(out, thing), 4.0f);
      for (const test::StreetBox& pole : poles) {
        // Flat distance from a point to a box: an axis adds 0 while the point lies within the
        // box's extent on it. For a pole from -1.1 to -0.9, x -0.4 gives dx 0.5 and x -1.0 gives
        // dx 0.
        const float dx = std::max({pole.lo.x - out.x, 0.0f, out.x - pole.hi.x});
        const float dz = std::max({pole.lo.z - out.z, 0.0f, out.z - pole.hi.z});
        const float gap = std::hypot(dx, dz);
        EXPECT_GE(gap, 0.5f) << "room for the thing beside a pole";
        if (gap < 1.0f) ++nearPole;
      }
      // Exact equality is meant: a z that was clamped holds 24.5 itself. With the feet at z 30
      // such a place is 5.5 m off along z, so it needs about 3.3 m sideways to keep the minimum of
      // 0.8 * 8 = 6.4 m.
      if (out.z == 24.5f) ++atFirstEnd;
    }
    // A search may fail for some seeds, but over half must succeed; otherwise the checks in the
    // loop could pass by hardly running.
    EXPECT_GT(found, 150);
    if (c.feet.z == 30.0f) {
      EXPECT_GT(atFirstEnd, 0) << "places behind the player pushed up to 24.5";
    }
    if (c.feet.z == 100.0f) {
      EXPECT_GT(nearPole, 0) << "the poles' neighbourhood is still used";
    }
  }
}

TEST_F(TaskPlacesTest, GroundPlacesFailAfter32TriesAndLeaveTheOutputAlone) {
  struct Case {
    const char* name;
    glm::vec3 feet;
    float lo, hi;
    bool found;
  };
  // The first band starts far beyond the street's length. The other two rows differ only in the
  // height of the feet and bracket the allowed height difference between 0.9 and 1.1 m.
  const Case cases[] = {
      {"the street is never that far", {0.0f, 0.0f, 100.0f}, 500.0f, 900.0f, false},
      {"the player 1.1 m above the ground", {0.0f, 1.1f, 100.0f}, 6.0f, 16.0f, false},
      {"the player 0.9 m above the ground", {0.0f, 0.9f, 100.0f}, 6.0f, 16.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stand(c.feet);
    night.rngState = 12345u;
    glm::vec3 out = kUntouched;
    EXPECT_EQ(TaskPlaces(night, night.game).FindTaskPlace(out, c.lo, c.hi, {}), c.found);
    if (!c.found) {
      EXPECT_EQ(out, kUntouched);
      // A rejected try still uses its three draws, so the count shows that every try was made
      // before giving up.
      EXPECT_EQ(DrawsSince(12345u), 3 * TaskPlaces::kGroundTries);
    }
  }
}

TEST_F(TaskPlacesTest, GroundPlacesNeedAFloorNoSteeperThanNormalY08) {
  // A slope over the whole street, one surface each: normal y
  // cos(atan(0.8)) = 0.78 is too steep, cos(atan(0.7)) = 0.82 flat enough.
  // The player stands on it at z 100.
  std::vector<std::uint32_t> surfaces;
  for (const float rise : {0.8f, 0.7f}) {
    const float x0 = -8.0f, x1 = 6.0f;
    // The 0.05 lifts even the low edge above the street's ground at 0, so the slope is the top
    // surface across its whole width.
    const float y0 = 0.05f, y1 = 0.05f + rise * (x1 - x0);
    const glm::vec3 a{x0, y0, 20.0f}, b{x1, y1, 20.0f}, c{x1, y1, 200.0f}, d{x0, y0, 200.0f};
    surfaces.push_back(street.AddToCollision({}, {{a, c, b}, {a, d, c}, {a, b, c}, {a, c, d}}, "slope"));
  }
  for (int which = 0; which < 2; ++which) {
    const float rise = which == 0 ? 0.8f : 0.7f;
    SCOPED_TRACE(rise);
    // The slope's height at x, the same formula as y0 and y1 above with x0 = -8; the two must
    // change together. For rise 0.8, h(-1) = 0.05 + 0.8 * 7 = 5.65.
    const auto h = [&](float x) { return 0.05f + rise * (x + 8.0f); };
    // One slope at a time: with both enabled the steeper would lie over the flatter one.
    street.game.walkCollision.surfaceEnabled[surfaces[0]] = which == 0 ? 1 : 0;
    street.game.walkCollision.surfaceEnabled[surfaces[1]] = which == 1 ? 1 : 0;
    Stand({-1.0f, h(-1.0f), 100.0f});
    int found = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
      night.rngState = seed * 2654435761u;
      glm::vec3 out = kUntouched;
      if (TaskPlaces(night, night.game).FindTaskPlace(out, 6.0f, 16.0f, {})) {
        ++found;
        EXPECT_NEAR(out.y, h(out.x), 1e-3f);
      }
    }
    if (which == 0) {
      EXPECT_EQ(found, 0);
    }
    if (which == 1) {
      // Some success is all that can be asked: places must also be near the player's height, which
      // on this slope leaves only a strip of roughly 1.4 m in x to either side.
      EXPECT_GT(found, 0);
    }
  }
}

TEST_F(TaskPlacesTest, DoorwaysAtADistanceOrTheNearestBeyond10m) {
  struct Case {
    const char* name;
    glm::vec3 feet;
    float north;
    std::vector<int> candidates;  // doorway rows 14..30 m away, in table order
    int fallback;                 // without candidates: the nearest beyond 10 m, -1 none
  };
  // Midway between the first two rows on their side: 13.555 m from both,
  // the row at 62.7 across the street 30.4 m off.
  const glm::vec3 midway{TaskPlaces::kDoorways[0].x, 0.0f,
                         0.5f * (TaskPlaces::kDoorways[0].z + TaskPlaces::kDoorways[1].z)};
  const auto flat = [&](const glm::vec3& door) { return std::hypot(door.x - midway.x, door.z - midway.z); };
  // The case with two equally near doorways needs an exact float tie. If the table changes and the
  // tie is lost, the test stops here rather than failing on a row number.
  ASSERT_EQ(flat(TaskPlaces::kDoorways[0]), flat(TaskPlaces::kDoorways[1]));
  const Case cases[] = {
      {"three within 14..30 m", {0.0f, 0.0f, 40.0f}, 189.0f, {0, 1, 4}, -1},
      {"the end pulled in skips the farther", {0.0f, 0.0f, 40.0f}, 60.0f, {0, 1}, -1},
      {"none in the band: the nearest beyond 10 m", {0.0f, 0.0f, 60.0f}, 189.0f, {}, 1},
      {"the nearest across the street", {-1.5f, 0.0f, 62.7f}, 189.0f, {}, 4},
      {"the first of two equally near", midway, 189.0f, {}, 0},
      {"all within 10 m", {7.0f, 0.0f, 27.0f}, 30.0f, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stand(c.feet);
    night.north = c.north;
    night.rngState = 777u;
    const std::uint32_t saved = night.rngState;
    // Looks ahead at the draw the search will take, then puts the state back so that the search
    // gets the same number.
    const float r = night.NextRandom();
    night.rngState = saved;
    glm::vec3 out = kUntouched, facing = kUntouched;
    const bool found = TaskPlaces(night, night.game).FindDoorwayPlace(out, facing);
    int row = c.fallback;
    if (!c.candidates.empty()) {
      const int count = static_cast<int>(c.candidates.size());
      // Maps r to an index evenly: r 0.5 with three candidates gives floor(1.5) = 1, the second
      // one. The min keeps the index in range should r * count reach count.
      row = c.candidates[static_cast<std::size_t>(std::min(count - 1, static_cast<int>(std::floor(r * float(count)))))];
    }
    ASSERT_EQ(found, row >= 0);
    if (!found) {
      EXPECT_EQ(out, kUntouched);
      EXPECT_EQ(facing, kUntouched);
      continue;
    }
    const glm::vec3 door = TaskPlaces::kDoorways[static_cast<std::size_t>(row)];
    // Points from the wall toward the street: doorways at positive x face -x, the others +x.
    const float side = door.x > 0.0f ? -1.0f : 1.0f;
    EXPECT_EQ(facing, glm::vec3(side, 0.0f, 0.0f));
    EXPECT_NEAR(out.x, door.x + 0.107f * side, 1e-5f);
    EXPECT_EQ(out.z, door.z);
    EXPECT_NEAR(out.y, 0.0f + 1.35f, 1e-5f) << "the ground 0.6 m out from the wall, plus 1.35";
  }
  // The row at x 7.89 by name.
  Stand({0.0f, 0.0f, 60.0f});
  glm::vec3 out, facing;
  // night.north is still 30 from the last case. The assert also guards the uninitialised out and
  // facing, which are read only after success.
  ASSERT_TRUE(TaskPlaces(night, night.game).FindDoorwayPlace(out, facing));
  EXPECT_EQ(facing, glm::vec3(-1.0f, 0.0f, 0.0f));
  EXPECT_NEAR(out.x, 7.783f, 1e-5f);
}

TEST_F(TaskPlacesTest, AWallPlaceStandsJustOffAFlatUprightWall) {
  // The test street's wall line faces the street at x 12.
  int found = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    night.rngState = seed * 2654435761u;
    glm::vec3 out = kUntouched, facing = kUntouched;
    if (!TaskPlaces(night, night.game).FindWallPlace(out, facing)) continue;
    ++found;
    EXPECT_EQ(facing, glm::vec3(-1.0f, 0.0f, 0.0f));
    // The tolerance is far smaller than the 0.004 offset, so a place exactly on the wall's face
    // would fail.
    EXPECT_NEAR(out.x, 12.0f - 0.004f, 1e-4f);
    EXPECT_NEAR(out.y, 1.35f, 1e-4f);
    EXPECT_GE(out.z, 24.5f);
    EXPECT_LE(out.z, 186.0f);
    // Either direction along the street is allowed, so from z 100 the places fall in 70 to 86 or
    // 114 to 130.
    EXPECT_GE(std::abs(out.z - 100.0f), 14.0f - 1e-3f);
    EXPECT_LE(std::abs(out.z - 100.0f), 30.0f + 1e-3f);
  }
  EXPECT_EQ(found, 40) << "within 40 tries one ray goes toward the wall";
}

TEST_F(TaskPlacesTest, AWallPlaceFailsOnNearTiltedGlancingOrUnevenWalls) {
  struct Case {
    const char* name;
    std::vector<test::StreetBox> boxes;
    std::vector<GeomTriangle> triangles;
  };
  // Each of these walls stands nearer the street than the good wall at x 12, so a ray toward that
  // side meets the bad face first.
  std::vector<Case> cases;
  cases.push_back({"a wall 3.25 m from the ray's start", {{{2.0f, 0.0f, 20.0f}, {2.3f, 3.0f, 200.0f}}}, {}});
  {
    // Leaning back: normal (-2, 1, 0) / sqrt 5, |y| 0.45.
    const glm::vec3 a{8.0f, 0.0f, 20.0f}, b{8.0f, 0.0f, 200.0f}, c{10.0f, 4.0f, 200.0f}, d{10.0f, 4.0f, 20.0f};
    cases.push_back({"a tilted face", {}, {{a, b, c}, {a, c, d}, {a, c, b}, {a, d, c}}});
  }
  {
    // A saw of faces at 45 degrees to the ray (-n . d = 0.71).
    std::vector<GeomTriangle> saw;
    // The teeth join end to end along z, so a ray along x cannot slip between them.
    for (float z = 20.0f; z < 200.0f; z += 2.0f) AppendUpright(saw, 8.0f, z, 10.0f, z + 2.0f);
    cases.push_back({"a glancing face", {}, saw});
  }
  {
    // Steps 0.3 m wide, every other one 0.1 m deeper.
    std::vector<test::StreetBox> steps;
    int k = 0;
    for (float z = 20.0f; z < 200.0f; z += 0.3f, ++k) {
      // The face alternates between x 8.0 and 8.1, so points more than a step's width apart along
      // the wall can differ in depth.
      const float face = 8.0f + 0.1f * float(k % 2);
      steps.push_back({{face, 0.0f, z}, {face + 0.5f, 3.0f, z + 0.3f}});
    }
    cases.push_back({"an uneven wall", steps, {}});
  }
  std::vector<std::uint32_t> surfaces;
  for (const Case& c : cases) surfaces.push_back(street.AddToCollision(c.boxes, c.triangles, "walls"));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // surfaces[j] belongs to cases[j], as both were filled in the same order. Only the wall under
    // test is enabled, or another could be hit in its stead.
    for (std::size_t j = 0; j < cases.size(); ++j) street.game.walkCollision.surfaceEnabled[surfaces[j]] = i == j ? 1 : 0;
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      night.rngState = seed * 2654435761u;
      const std::uint32_t from = night.rngState;
      glm::vec3 out = kUntouched, facing = kUntouched;
      EXPECT_FALSE(TaskPlaces(night, night.game).FindWallPlace(out, facing));
      EXPECT_EQ(DrawsSince(from), 3 * TaskPlaces::kWallTries);
      EXPECT_EQ(out, kUntouched);
      EXPECT_EQ(facing, kUntouched);
    }
  }
}

TEST_F(TaskPlacesTest, TheSameSeedPlacesTheSameWay) {
  const auto run = [&] {
    // Reseeding inside the lambda gives both runs the same start.
    night.rngState = 99u;
    std::vector<glm::vec3> got;
    for (int i = 0; i < 6; ++i) {
      glm::vec3 p(0.0f), f(0.0f);
      // got is also the list of things to keep away from, so an early difference between runs
      // would carry on into later places.
      if (TaskPlaces(night, night.game).FindTaskPlace(p, 6.0f, 16.0f, got)) got.push_back(p);
      if (TaskPlaces(night, night.game).FindDoorwayPlace(p, f)) got.push_back(p);
      if (TaskPlaces(night, night.game).FindWallPlace(p, f)) got.push_back(p);
    }
    return got;
  };
  const std::vector<glm::vec3> first = run();
  // Each search can add at most six places, so more than six means at least two kinds succeeded,
  // and the comparison below is not between empty lists.
  EXPECT_GT(first.size(), 6u);
  EXPECT_EQ(run(), first);
}

}  // namespace
}  // namespace hv::game
