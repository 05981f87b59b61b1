// Occluder selection, the box tests and the light grid, with views built by
// hand: the eye at the origin looking down -Z through a 90-degree square
// projection with reversed depth (the near plane at z = w), so NDC x = x/-z.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/scene/occluders.h"

namespace hv {
namespace {

// Shared by the projection and by ClipsAtTheNearPlane, which cuts its floor by hand at z = -kNear.
// Both must use the same distance, or the two areas compared there would differ.
constexpr float kNear = 0.1f;

// GLM indexes the column first, so a point (x, y, z) becomes the clip position (x, y, kNear, -z).
// For example (2, 0, -4) gives (2, 0, 0.1, 4): NDC x 0.5 and depth 0.025. Depth is 1 at the near
// plane and falls towards 0 with distance, without a far plane.
glm::mat4 ReversedProjection() {
  glm::mat4 m(0.0f);
  m[0][0] = 1.0f;
  m[1][1] = 1.0f;
  m[2][3] = -1.0f;
  m[3][2] = kNear;
  return m;
}

// An axis-aligned square facing +Z at depth z, centre (x, y); `towardEye`
// winds it so that the eye at the origin sees its front.
OccluderPolygon Square(float x, float y, float z, float half, bool oneSided = false, std::uint8_t cls = 0) {
  OccluderPolygon p;
  // The corners run clockwise as seen from the origin for a negative z, which is the order a
  // one-sided polygon needs to count as facing the eye. On screen the half size is half / -z, so
  // half 2 at z = -4 spans NDC -0.5 to 0.5, an area of 1.0.
  p.vertices[0] = {x - half, y - half, z};
  p.vertices[1] = {x - half, y + half, z};
  p.vertices[2] = {x + half, y + half, z};
  p.vertices[3] = {x + half, y - half, z};
  p.count = 4;
  p.oneSided = oneSided ? 1 : 0;
  p.polygonClass = cls;
  return p;
}

// Runs one selection into a fresh result. The projection alone serves as the view-projection
// because the eye sits at the origin with no rotation, so world space and eye space are the same;
// the eye position passed along must stay at zero to match.
OccluderSelection Select(const std::vector<OccluderPolygon>& polys, const OccluderLimits& limits = {}) {
  OccluderSelection sel;
  SelectOccluders(sel, polys.data(), polys.size(), ReversedProjection(), glm::vec3(0.0f), limits);
  return sel;
}

TEST(Occluders, OutcomeNames) {
  // The names are tied to raw numbers rather than to the constants, so renumbering the outcomes
  // fails here. 9 is the first value past the last outcome and 255 the largest a byte holds; both
  // get the fallback name.
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "kept"},
      {1, "fewer than 3 points"},
      {2, "over the buffers"},
      {3, "outside the view"},
      {4, "projected area too small"},
      {5, "one sided, seen from the back"},
      {6, "too far from the eye"},
      {7, "inside a larger occluder's volume"},
      {8, "over the view's occluder limit"},
      {9, "?"},
      {255, "?"},
  };
  for (const auto& [value, name] : cases) EXPECT_EQ(OccluderOutcomeName(static_cast<std::uint8_t>(value)), name);
}

TEST(Occluders, ParsesLimits) {
  struct Case {
    const char* text;
    float area, far0, far1;
    std::uint32_t total, class1;
  };
  // Unset and empty text both give the defaults. Reading stops at the first field that is not a
  // number: in "0.25 50 x 3 1" the x leaves the class-1 distance at 32, and the 3 and 1 behind it
  // are ignored too. A total of 40 is lowered to 16.
  const Case cases[] = {
      {nullptr, 0.4f, 100.0f, 32.0f, 6, 4},
      {"", 0.4f, 100.0f, 32.0f, 6, 4},
      {"0.4 100 32 40 4", 0.4f, 100.0f, 32.0f, 16, 4},
      {"0.25 50 x 3 1", 0.25f, 50.0f, 32.0f, 6, 4},
      {"1 2 3 5 2", 1.0f, 2.0f, 3.0f, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    const OccluderLimits l = ParseOccluderLimits(c.text);
    EXPECT_EQ(l.minimumArea, c.area);
    EXPECT_EQ(l.distanceLimitClass0, c.far0);
    EXPECT_EQ(l.distanceLimitClass1, c.far1);
    EXPECT_EQ(l.totalBudget, c.total);
    EXPECT_EQ(l.class1Budget, c.class1);
  }
}

TEST(Occluders, ParsesLightGrid) {
  struct Case {
    const char* text;
    bool enabled;
    glm::vec3 origin;
    float cell;
  };
  // The grid is on only with four numbers and a cell size above zero. The comparison with nan must
  // fail as well, so it counts as off. A refused text also drops its origin: "1 2 3 -4" leaves the
  // origin at 0, not at (1, 2, 3).
  const Case cases[] = {
      {nullptr, false, glm::vec3(0.0f), 0.0f},
      {"0 0 0 0", false, glm::vec3(0.0f), 0.0f},
      {"1 2 3", false, glm::vec3(0.0f), 0.0f},
      {"1 2 3 -4", false, glm::vec3(0.0f), 0.0f},
      {"1 2 3 nan", false, glm::vec3(0.0f), 0.0f},
      {"0 0 0 4", true, glm::vec3(0.0f), 4.0f},
      {"1.5 -2 3 0.5", true, glm::vec3(1.5f, -2.0f, 3.0f), 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    const LightGridSettings g = ParseLightGridSettings(c.text);
    EXPECT_EQ(g.enabled, c.enabled);
    EXPECT_EQ(g.origin, c.origin);
    EXPECT_EQ(g.cellSize, c.cell);
  }
}

TEST(Occluders, OutcodesAndSegmentDistance) {
  // Each clip side has its own bit: 1, 2 and 3 for z, y and x below -w, and 5, 6 and 7 for the
  // same axes above w. Every case but the first and last breaks exactly one side, so a swapped
  // axis or sign shows up.
  EXPECT_EQ(ClipOutcode({0, 0, 0, 1}), 0u);
  EXPECT_EQ(ClipOutcode({0, 0, -2, 1}), 1u << 1);
  EXPECT_EQ(ClipOutcode({0, -2, 0, 1}), 1u << 2);
  EXPECT_EQ(ClipOutcode({-2, 0, 0, 1}), 1u << 3);
  EXPECT_EQ(ClipOutcode({0, 0, 2, 1}), 1u << 5);
  EXPECT_EQ(ClipOutcode({0, 2, 0, 1}), 1u << 6);
  EXPECT_EQ(ClipOutcode({2, 0, 0, 1}), 1u << 7);
  EXPECT_EQ(ClipOutcode({1, 1, 1, 1}), 0u);  // on the border is inside

  EXPECT_FLOAT_EQ(PointSegmentDistanceSq({0, 1, 0}, {-1, 0, 0}, {1, 0, 0}), 1.0f);
  // The nearest point is clamped to the segment's end: from x = 3 to the end at x = 1 is 2,
  // squared 4. The endless line through the segment would give 0.
  EXPECT_FLOAT_EQ(PointSegmentDistanceSq({3, 0, 0}, {-1, 0, 0}, {1, 0, 0}), 4.0f);
  // With both ends equal the segment has no length to divide by, so the distance is taken to that
  // one point: 1 squared plus 2 squared is 5.
  EXPECT_FLOAT_EQ(PointSegmentDistanceSq({0, 2, 0}, {1, 0, 0}, {1, 0, 0}), 5.0f);  // a point segment
}

TEST(Occluders, JudgesSinglePolygons) {
  OccluderPolygon twoPoints = Square(0, 0, -4, 2);
  twoPoints.count = 2;
  // The first three points lie on one line, so they span no plane, while the fourth still makes a
  // triangle with an NDC area of 0.5. The polygon is therefore not dropped for its size; the
  // expected outcome for it is "too far".
  OccluderPolygon collinear = Square(0, 0, -4, 2);
  collinear.vertices[1] = {0, -2, -4};
  collinear.vertices[2] = {2, -2, -4};
  collinear.vertices[0] = {-2, -2, -4};
  collinear.vertices[3] = {0, 2, -4};
  OccluderPolygon backFacing = Square(0, 0, -4, 2, true);
  // Swapping two opposite corners reverses the winding and leaves the shape and its screen area
  // unchanged, so only the facing can decide the outcome.
  std::swap(backFacing.vertices[1], backFacing.vertices[3]);

  struct Case {
    const char* what;
    OccluderPolygon poly;
    std::uint8_t outcome;
  };
  // Each polygon is selected alone, so neither the budgets nor a larger occluder can affect it.
  // The two class-1 squares both span NDC -0.6 to 0.6, since 12 / 20 equals 24 / 40; only their
  // distances, on either side of the class-1 limit of 32, tell them apart.
  const Case cases[] = {
      {"in front", Square(0, 0, -4, 2), kOccluderKept},
      {"one sided, front", Square(0, 0, -4, 2, true), kOccluderKept},
      {"two points", twoPoints, kOccluderFewPoints},
      {"left of the view", Square(-100, 0, -4, 2), kOccluderOutsideView},
      {"behind the eye", Square(0, 0, 4, 2), kOccluderOutsideView},
      {"small on screen", Square(0, 0, -4, 0.5f), kOccluderAreaTooSmall},
      {"one sided, back", backFacing, kOccluderBackFacing},
      {"collinear start", collinear, kOccluderTooFar},
      {"beyond class 0", Square(0, 0, -150, 80), kOccluderTooFar},
      {"class 1 at 20 m", Square(0, 0, -20, 12, false, 1), kOccluderKept},
      {"class 1 at 40 m", Square(0, 0, -40, 24, false, 1), kOccluderTooFar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OccluderSelection sel = Select({c.poly});
    ASSERT_EQ(sel.outcomes.size(), 1u);
    EXPECT_EQ(sel.outcomes[0], c.outcome) << OccluderOutcomeName(sel.outcomes[0]);
    // A volume exists only for a kept polygon, while the outcome list has an entry for every input
    // polygon.
    EXPECT_EQ(sel.volumes.size(), c.outcome == kOccluderKept ? 1u : 0u);
  }
}

TEST(Occluders, KeptVolumeDescribesTheHiddenSpace) {
  const OccluderSelection sel = Select({Square(0, 0, -4, 2)});
  ASSERT_EQ(sel.volumes.size(), 1u);
  const OccluderVolume& v = sel.volumes[0];
  // One plane for each of the four edges, plus the plane of the square itself.
  EXPECT_EQ(v.planeCount, 5u);
  EXPECT_EQ(v.occluderIndex, 0u);
  EXPECT_FLOAT_EQ(v.area, 1.0f);  // NDC +-0.5 square
  EXPECT_FLOAT_EQ(v.distance, 4.0f);
  // With the eye at the origin a plane's value there is just its w. Zero is allowed, as for a side
  // plane that passes through the eye.
  for (std::uint32_t i = 0; i < v.planeCount; ++i) EXPECT_LE(v.planes[i].w, 0.0f) << "the eye must be outside plane " << i;

  struct Box {
    const char* what;
    glm::vec3 lo, hi;
    bool hidden;
  };
  // The hidden space widens with depth: at z = -10 it reaches x = 5 and at z = -11 x = 5.5. The
  // box ending at x = 6 therefore sticks out at both depths, and one visible part is enough to
  // keep the whole box.
  const Box boxes[] = {
      {"right behind", {-0.5f, -0.5f, -11}, {0.5f, 0.5f, -10}, true},
      {"in front", {-0.5f, -0.5f, -3}, {0.5f, 0.5f, -2}, false},
      {"straddling the plane", {-0.5f, -0.5f, -5}, {0.5f, 0.5f, -3}, false},
      {"reaching past the silhouette", {-0.5f, -0.5f, -11}, {6.0f, 0.5f, -10}, false},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.what);
    EXPECT_EQ(OccluderHidesBox(b.lo, b.hi, v), b.hidden);
    EXPECT_EQ(FindOccluderHidingBox(b.lo, b.hi, sel), b.hidden ? 0u : 0xFFFFFFFFu);
  }
  // A default volume and an empty selection must hide nothing, or boxes would vanish in views
  // without occluders. The "none" index is 0xFFFFFFFF because 0 is a real occluder.
  EXPECT_FALSE(OccluderHidesBox({0, 0, -11}, {0.1f, 0.1f, -10}, OccluderVolume{}));
  EXPECT_EQ(FindOccluderHidingBox({0, 0, -11}, {0.1f, 0.1f, -10}, OccluderSelection{}), 0xFFFFFFFFu);
}

TEST(Occluders, UsesAtMostSevenVertices) {
  OccluderPolygon poly;
  for (int i = 0; i < 7; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / 7.0f;
    poly.vertices[static_cast<std::size_t>(i)] = {2.0f * std::sin(a), 2.0f * std::cos(a), -4.0f};
  }
  // The count claims nine points but only seven are filled in. The excess is ignored rather than
  // refused, leaving seven edge planes and the polygon's own plane, eight in all.
  poly.count = 9;
  const OccluderSelection sel = Select({poly});
  ASSERT_EQ(sel.volumes.size(), 1u);
  EXPECT_EQ(sel.volumes[0].planeCount, 8u);
}

// A floor reaching behind the eye is clipped at the near plane: its area is
// that of the same floor cut there by hand.
TEST(Occluders, ClipsAtTheNearPlane) {
  OccluderPolygon through;
  // The two corners at z = 1 get w = -1. Dividing by that would mirror them to the other side of
  // the screen, so the edges have to be cut before the division.
  through.vertices[0] = {-2, -1, 1};
  through.vertices[1] = {2, -1, 1};
  through.vertices[2] = {2, -1, -3};
  through.vertices[3] = {-2, -1, -3};
  through.count = 4;
  OccluderPolygon cut = through;
  cut.vertices[0].z = -kNear;
  cut.vertices[1].z = -kNear;
  const OccluderSelection a = Select({through});
  const OccluderSelection b = Select({cut});
  ASSERT_EQ(a.volumes.size(), 1u);
  ASSERT_EQ(b.volumes.size(), 1u);
  // The tolerance is relative, since the cut edge at z = -0.1 projects to x = -20 and 20 and makes
  // the area large.
  EXPECT_NEAR(a.volumes[0].area, b.volumes[0].area, 1e-3f * b.volumes[0].area);
  EXPECT_TRUE(std::isfinite(a.volumes[0].area));
}

// Twelve squares side by side, growing with their index: the default budget
// keeps the six largest, in input order; a budget of 40 is capped at 16.
TEST(Occluders, KeepsTheLargestWithinTheBudget) {
  std::vector<OccluderPolygon> polys;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) {
      // Sides run from 1.80 to 1.91 and the centres are 2 apart, so no square overlaps another.
      // All share one depth, so size is the only thing that ranks them.
      const float half = 0.5f * (1.8f + 0.01f * static_cast<float>(polys.size()));
      polys.push_back(Square(-3.0f + 2.0f * static_cast<float>(col), -2.0f + 2.0f * static_cast<float>(row), -4, half));
    }
  }
  const OccluderSelection sel = Select(polys);
  ASSERT_EQ(sel.volumes.size(), 6u);
  // The kept volumes are indices 6 to 11. Their order follows the input, not the area that chose
  // them.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(sel.volumes[i].occluderIndex, 6u + i);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(sel.outcomes[i], i < 6 ? kOccluderOverLimit : kOccluderKept) << i;

  const OccluderSelection wide = Select(polys, ParseOccluderLimits("0.4 100 32 40 4"));
  EXPECT_EQ(wide.volumes.size(), 12u);
}

// Class-1 polygons are taken nearest first up to their budget and do not
// count against the class-0 budget's largest-first choice beyond their number.
TEST(Occluders, ClassOneBudget) {
  std::vector<OccluderPolygon> polys;
  for (int i = 0; i < 6; ++i) {
    const float z = -4.0f - static_cast<float>(i);
    // The half size grows with the distance, so every square spans the same 1.1 NDC units and only
    // nearness separates them. The first is centred at x = -6 / 4 = -1.5, mostly outside the view.
    polys.push_back(Square(-6.0f + 2.4f * static_cast<float>(i), 0, z, 0.55f * -z, false, 1));
  }
  OccluderLimits limits;
  // Takes the area limit out of the decision, so the class-1 budget of 4 alone refuses the last
  // two.
  limits.minimumArea = 0.0f;
  const OccluderSelection sel = Select(polys, limits);
  ASSERT_EQ(sel.volumes.size(), 4u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(sel.outcomes[i], i < 4 ? kOccluderKept : kOccluderOverLimit) << i;
}

TEST(Occluders, LargeOccluderHidesSmallerOnesBehind) {
  // Big in front (area 1.0): the one behind lies in its volume.
  const OccluderSelection big = Select({Square(0, 0, -4, 2), Square(0, 0, -5, 1.5f)});
  EXPECT_EQ(big.outcomes[0], kOccluderKept);
  EXPECT_EQ(big.outcomes[1], kOccluderInsideLarger);
  ASSERT_EQ(big.volumes.size(), 1u);
  // Small in front (area 0.36): the one behind stays.
  const OccluderSelection small = Select({Square(0, 0, -4, 1.2f), Square(0, 0, -5, 1.25f)});
  EXPECT_EQ(small.outcomes[0], kOccluderKept);
  EXPECT_EQ(small.outcomes[1], kOccluderKept);
  EXPECT_EQ(small.volumes.size(), 2u);
}

// Triangles of four planes each: 63 fill 252 of the 255 planes, and the 64th
// would need 256, so it and the rest are refused.
TEST(Occluders, RefusesPolygonsPastTheBuffers) {
  OccluderPolygon tri;
  tri.vertices[0] = {-2, -2, -4};
  tri.vertices[1] = {0, 2, -4};
  tri.vertices[2] = {2, -2, -4};
  tri.count = 3;
  std::vector<OccluderPolygon> polys(200, tri);
  OccluderLimits limits;
  limits.minimumArea = 0.0f;
  const OccluderSelection sel = Select(polys, limits);
  ASSERT_EQ(sel.outcomes.size(), 200u);
  for (std::size_t i = 0; i < 200; ++i) {
    if (i < 63) {
      // The triangles are identical, so the test leaves open which six of the first 63 win. It
      // does require that none of them is reported as hidden by its twin.
      EXPECT_TRUE(sel.outcomes[i] == kOccluderKept || sel.outcomes[i] == kOccluderOverLimit) << i;
    } else {
      EXPECT_EQ(sel.outcomes[i], kOccluderOverBuffers) << i;
    }
  }
  // The buffers limit how many polygons become candidates; the default budget of 6 then applies to
  // those 63.
  EXPECT_EQ(sel.volumes.size(), 6u);
}

// Twenty small squares side by side (too small to hide each other): six
// survive the default budget, sixteen a budget of 40.
TEST(Occluders, BudgetIsCappedAtSixteen) {
  std::vector<OccluderPolygon> polys;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 5; ++col) {
      // All squares have the same size and depth, so the test checks only how many are kept, not
      // which.
      polys.push_back(Square(-3.8f + 1.9f * static_cast<float>(col), -2.85f + 1.9f * static_cast<float>(row), -4, 0.9f));
    }
  }
  const OccluderSelection narrow = Select(polys);
  EXPECT_EQ(narrow.volumes.size(), 6u);
  const OccluderSelection wide = Select(polys, ParseOccluderLimits("0.4 100 32 40 4"));
  EXPECT_EQ(wide.volumes.size(), 16u);
  std::size_t overLimit = 0;
  for (std::uint8_t outcome : wide.outcomes) overLimit += outcome == kOccluderOverLimit ? 1 : 0;
  // Twenty squares less the sixteen kept: the rest must be reported as over the limit, not under
  // another outcome.
  EXPECT_EQ(overLimit, 4u);
}

// Random polygon sets (any vertex count, vertices all around the eye,
// degenerate ones included) keep every bound; run under the address
// sanitizer, any write past a buffer stops the test.
TEST(Occluders, RandomPolygonSetsKeepTheBounds) {
  // The fixed seed repeats the same sets on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 random(38);
  std::uniform_real_distribution<float> coordinate(-12.0f, 12.0f);
  std::uniform_int_distribution<int> setSize(0, 160);
  std::uniform_int_distribution<int> vertexCount(0, 12);
  std::uniform_int_distribution<int> coin(0, 3);
  // A zero area limit and far distances let more polygons through to the buffers and budgets,
  // where the bounds matter. Both budgets ask for 40, more than a view may hold.
  OccluderLimits limits = ParseOccluderLimits("0 1000 1000 40 40");
  const glm::mat4 viewProjection = ReversedProjection();
  // The result is reused across all sets, so leftovers from a larger set would break the size
  // checks below. A set may also be empty.
  OccluderSelection sel;
  std::vector<OccluderPolygon> polys;
  for (int set = 0; set < 10000; ++set) {
    polys.resize(static_cast<std::size_t>(setSize(random)));
    for (OccluderPolygon& p : polys) {
      // Counts from 0 to 12 cover both polygons with too few points and those claiming more than
      // seven.
      p.count = static_cast<std::uint32_t>(vertexCount(random));
      p.oneSided = coin(random) == 0 ? 1 : 0;
      p.polygonClass = coin(random) == 0 ? 1 : 0;
      // Mostly planar fans ahead of the eye, some wild ones.
      const glm::vec3 centre(coordinate(random), coordinate(random), coordinate(random) - 6.0f);
      const bool wild = coin(random) == 0;
      for (std::size_t i = 0; i < p.vertices.size(); ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / 7.0f;
        p.vertices[i] = wild ? glm::vec3(coordinate(random), coordinate(random), coordinate(random))
                             : centre + glm::vec3(3.0f * std::sin(a), 3.0f * std::cos(a), 0.0f);
      }
    }
    SelectOccluders(sel, polys.data(), polys.size(), viewProjection, glm::vec3(0.0f), limits);
    ASSERT_EQ(sel.outcomes.size(), polys.size());
    ASSERT_LE(sel.volumes.size(), kMaxOccludersPerView);
    std::size_t kept = 0;
    for (std::uint8_t outcome : sel.outcomes) {
      ASSERT_LE(outcome, kOccluderOverLimit);
      kept += outcome == kOccluderKept ? 1 : 0;
    }
    // Outcomes and volumes have to agree both ways: as many kept marks as volumes, and each volume
    // pointing back to a polygon marked kept.
    ASSERT_EQ(kept, sel.volumes.size());
    for (const OccluderVolume& v : sel.volumes) {
      ASSERT_GE(v.planeCount, 1u);
      ASSERT_LE(v.planeCount, 8u);
      ASSERT_LT(v.occluderIndex, polys.size());
      ASSERT_EQ(sel.outcomes[v.occluderIndex], kOccluderKept);
    }
  }
}

// Class-1 polygons are kept whatever the total budget; a class-1 budget of
// 20 still keeps no more than a view holds.
TEST(Occluders, ClassOneBeyondSixteenIsOverTheLimit) {
  std::vector<OccluderPolygon> polys;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 5; ++col) {
      // Each square lies 0.01 deeper than the one before, from 4.00 to 4.19, so nearest first
      // equals input order and the first sixteen are the ones expected to stay.
      polys.push_back(Square(-3.8f + 1.9f * static_cast<float>(col), -2.85f + 1.9f * static_cast<float>(row),
                             -4.0f - 0.01f * static_cast<float>(polys.size()), 1.0f, false, 1));
    }
  }
  // The total budget of 6 does not hold class 1 back, and its own budget of 20 is above the view's
  // limit, so sixteen remains as the only bound.
  const OccluderSelection sel = Select(polys, ParseOccluderLimits("0.4 100 32 6 20"));
  ASSERT_EQ(sel.volumes.size(), 16u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(sel.outcomes[i], i < 16 ? kOccluderKept : kOccluderOverLimit) << i;
}

TEST(Occluders, EmptyInput) {
  OccluderSelection sel;
  // The result starts with stale entries to show that a selection without polygons clears both
  // lists. A null pointer is accepted when the count is 0.
  sel.volumes.resize(3);
  sel.outcomes.resize(3);
  SelectOccluders(sel, nullptr, 0, ReversedProjection(), glm::vec3(0.0f), OccluderLimits{});
  EXPECT_TRUE(sel.volumes.empty());
  EXPECT_TRUE(sel.outcomes.empty());
}

TEST(Occluders, LightGridSnapsBoxesToCells) {
  const glm::mat4 viewProjection = glm::perspective(1.5707964f, 1.0f, 0.1f, 100.0f);
  const LightGridSettings coarse = ParseLightGridSettings("0 0 0 4");
  // A cell of 1/1024 hardly moves a box, so this grid stands for the plain view test beside the
  // coarse one.
  const LightGridSettings fine = ParseLightGridSettings("0 0 0 0.0009765625");
  struct Case {
    const char* what;
    glm::vec3 lo, hi;
    bool coarse, fine;
  };
  // The view is 90 degrees wide, so its right edge at z = -13 is x = 13 and the box from x = 14 is
  // outside. Cells of 4 widen it to x 12 to 16 and z -16 to -12; at z = -16 the edge is at 16, so
  // it now counts as visible. Snapping only grows a box, so it may keep an unseen one. The last
  // two boxes stay outside even when grown.
  const Case cases[] = {
      {"ahead", {-1, -1, -11}, {1, 1, -10}, true, true},
      {"just right of the view", {14, 0, -13}, {15, 1, -12.5f}, true, false},
      {"far right", {40, 0, -13}, {41, 1, -12}, false, false},
      {"behind", {-1, -1, 10}, {1, 1, 11}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LightGridBoxVisible(c.lo, c.hi, viewProjection, coarse), c.coarse);
    EXPECT_EQ(LightGridBoxVisible(c.lo, c.hi, viewProjection, fine), c.fine);
  }
}

}  // namespace
}  // namespace hv
