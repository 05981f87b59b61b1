// The outline helpers and the matrix helpers of the mesh kit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <glm/geometric.hpp>

#include "game/survival/models/mesh_builder.h"
#include "game/survival/models/outline.h"

namespace hv::game {
namespace {

// Checks the 2D outline functions (signed area, inset, point in triangle, triangulation) and two
// matrix builders against small shapes whose answers can be worked out by hand. Counter-clockwise
// is the positive direction throughout, and the area function checked first is used again to judge
// the triangles of the comb. The parameterised suite compares whole index lists, so the order in
// which corners are clipped is part of what it fixes. The matrix tests compare with a translation
// and a rotation composed separately from the tested call.
TEST(Outline, AreaIsPositiveCounterClockwiseAndNegativeClockwise) {
  const std::vector<glm::vec2> square = {{0, 0}, {2, 0}, {2, 3}, {0, 3}};
  EXPECT_FLOAT_EQ(OutlineArea(square), 6.0f);
  EXPECT_FLOAT_EQ(OutlineArea({{0, 3}, {2, 3}, {2, 0}, {0, 0}}), -6.0f);
  // An L shape: a 3 by 1 bar plus a 1 by 2 upright gives 3 + 2 = 5, so a reflex corner must
  // subtract its part.
  EXPECT_FLOAT_EQ(OutlineArea({{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}), 5.0f);
  EXPECT_EQ(OutlineArea({}), 0.0f);
  // Two points enclose nothing, so the result must be exactly zero, which is why this compares
  // without a tolerance.
  EXPECT_EQ(OutlineArea({{1, 1}, {2, 5}}), 0.0f);
}

TEST(Outline, InsetOfTheUnitSquareIsTheSquareFromOneTenthToNineTenths) {
  const std::vector<glm::vec2> inset = InsetOutline({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.1f);
  const std::vector<glm::vec2> expected = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.9f, 0.9f}, {0.1f, 0.9f}};
  ASSERT_EQ(inset.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(inset[i].x, expected[i].x, 1e-6f) << i;
    EXPECT_NEAR(inset[i].y, expected[i].y, 1e-6f) << i;
  }
}

TEST(Outline, InsetCapsTheStretchAtSharpCornersAndSkipsZeroEdges) {
  // A 20-degree spike: the exact offset corner would lie 1 / sin(10 deg)
  // = 5.8 distances away; the stretch stops at 1 / 0.35.
  const float half = 10.0f * 3.14159265f / 180.0f;
  // Base 10 and height 10 * tan(20 deg) make the corner at (10, 0) the 20-degree one; the corner
  // at the origin is a right angle.
  const std::vector<glm::vec2> spike = {{0, 0}, {10, 0}, {0, 10 * std::tan(2 * half)}};
  const std::vector<glm::vec2> inset = InsetOutline(spike, 0.1f);
  // Only the distance is checked: 0.1 / 0.35 = 0.286 with the cap, against 0.1 / sin(10 deg) =
  // 0.576 without it.
  EXPECT_NEAR(glm::length(inset[1] - spike[1]), 0.1f / 0.35f, 1e-5f);
}

// An edge between two equal points has no direction to offset along, so the copies must take the
// directions of the nearest real edges on both sides and land together on (0.9, 0.1).
TEST(Outline, TheCopiesOfARepeatedPointInsetLikeTheCornerTheyRepeat) {
  const std::vector<glm::vec2> inset = InsetOutline({{0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.1f);
  const std::vector<glm::vec2> expected = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.9f, 0.1f},
                                           {0.9f, 0.1f}, {0.9f, 0.9f}, {0.1f, 0.9f}};
  // The inset keeps one output point per input point, repeats included, so indices into the
  // outline stay valid for the inset. The assertion also guards the indexing below.
  ASSERT_EQ(inset.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(inset[i].x, expected[i].x, 1e-6f) << i;
    EXPECT_NEAR(inset[i].y, expected[i].y, 1e-6f) << i;
  }
  // Nothing to inset along: the points stay.
  const std::vector<glm::vec2> point = InsetOutline({{2, 3}, {2, 3}, {2, 3}}, 0.1f);
  ASSERT_EQ(point.size(), 3u);
  for (const glm::vec2 p : point) EXPECT_EQ(p, glm::vec2(2, 3));
}

TEST(Outline, InsideTriangleIsStrict) {
  const glm::vec2 a(0, 0), b(2, 0), c(0, 2);
  EXPECT_TRUE(InsideTriangle2D({0.5f, 0.5f}, a, b, c));
  EXPECT_FALSE(InsideTriangle2D({1.0f, 0.0f}, a, b, c));  // on an edge
  EXPECT_FALSE(InsideTriangle2D(a, a, b, c));             // a corner
  // The point (2, 2) lies beyond the long edge, where x + y = 2.
  EXPECT_FALSE(InsideTriangle2D({2.0f, 2.0f}, a, b, c));
  // The same point as in the first check with b and c swapped: a triangle of the wrong winding
  // contains nothing.
  EXPECT_FALSE(InsideTriangle2D({0.5f, 0.5f}, a, c, b));  // clockwise
}

struct TriangulationCase {
  const char* name;
  std::vector<glm::vec2> outline;
  std::vector<std::uint32_t> expected;
};

class Triangulation : public ::testing::TestWithParam<TriangulationCase> {};

// Compares exact lists, not just coverage. A clipped ear is written as previous corner, ear, next
// corner: in the L shape, 5, 0, 3 is corner 0 clipped after corners 1 and 2 are gone. The lists
// for three or more corners hold corners - 2 triangles, also when they end with a fan.
TEST_P(Triangulation, ClipsEarsOrEndsWithAFan) {
  EXPECT_EQ(TriangulateOutline(GetParam().outline), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Outline, Triangulation,
    ::testing::Values(
        TriangulationCase{"Empty", {}, {}},
        TriangulationCase{"TwoPoints", {{0, 0}, {1, 0}}, {}},
        TriangulationCase{"OneTriangle", {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2}},
        // The reflex corner 3 is never an ear.
        TriangulationCase{"LShape",
                          {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}},
                          {0, 1, 2, 0, 2, 3, 5, 0, 3, 3, 4, 5}},
        // Clockwise: no left turn anywhere, the fan from corner 0.
        TriangulationCase{"Clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {0, 1, 2, 0, 2, 3}},
        // Self-intersecting: two ears, then none; the fan starts at the
        // first corner still left (1).
        TriangulationCase{"SelfIntersecting",
                          {{0, 3}, {1, 0}, {0, 0}, {2, 1}, {0, 1}, {1, 1}},
                          {5, 0, 1, 2, 3, 4, 1, 2, 4, 1, 4, 5}}),
    [](const ::testing::TestParamInfo<TriangulationCase>& info) { return std::string(info.param.name); });

TEST(Outline, AConcaveOutlineTriangulatesInsideItWithItsArea) {
  // A comb of three teeth: every triangle counter-clockwise, inside, and the
  // areas add up.
  const std::vector<glm::vec2> comb = {{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1},
                                       {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
  const std::vector<std::uint32_t> triangles = TriangulateOutline(comb);
  // Twelve corners must give 10 triangles, so 30 indices.
  ASSERT_EQ(triangles.size(), (comb.size() - 2) * 3);
  float sum = 0.0f;
  for (std::size_t i = 0; i < triangles.size(); i += 3) {
    const glm::vec2 a = comb[triangles[i]], b = comb[triangles[i + 1]], c = comb[triangles[i + 2]];
    const float area = OutlineArea({a, b, c});
    // Positive areas matter for the sum below: a reversed triangle could otherwise cancel the
    // surplus of an overlapping one.
    EXPECT_GT(area, 0.0f) << i;
    sum += area;
    const glm::vec2 centre = (a + b + c) / 3.0f;
    // Inside the comb: below y 1, or within a tooth.
    const bool inside = centre.y < 1.0f || centre.x < 1.0f || (centre.x > 2.0f && centre.x < 3.0f) || centre.x > 4.0f;
    EXPECT_TRUE(inside) << centre.x << "," << centre.y;
  }
  // The bar is 5 by 1 and the three teeth are 1 by 2, so both sides should come to 11.
  EXPECT_FLOAT_EQ(sum, OutlineArea(comb));
}

TEST(MatrixHelpers, TranslationPutsTheOffsetInTheLastColumn) {
  const glm::mat4 m = Translation(1.5f, -2.0f, 3.0f);
  EXPECT_EQ(m, Translation(glm::vec3(1.5f, -2.0f, 3.0f)));
  for (int c = 0; c < 3; ++c) {
    // glm indexes the column first, so this covers the first three columns, including their zero
    // bottom row.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(m[c][r], c == r ? 1.0f : 0.0f);
  }
  EXPECT_EQ(m[3], glm::vec4(1.5f, -2.0f, 3.0f, 1.0f));
}

// Rodrigues' rotation about a unit axis, written out.
glm::mat4 RotationAbout(float angle, glm::vec3 axis) {
  // The formula holds only for a unit axis, and the random axes passed in below are not unit
  // length.
  const glm::vec3 k = glm::normalize(axis);
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  glm::mat4 r(1.0f);
  r[0] = glm::vec4(t * k.x * k.x + c, t * k.x * k.y + s * k.z, t * k.x * k.z - s * k.y, 0);
  r[1] = glm::vec4(t * k.x * k.y - s * k.z, t * k.y * k.y + c, t * k.y * k.z + s * k.x, 0);
  r[2] = glm::vec4(t * k.x * k.z + s * k.y, t * k.y * k.z - s * k.x, t * k.z * k.z + c, 0);
  return r;
}

TEST(MatrixHelpers, TranslationRotationIsTheTranslationThenTheRotation) {
  // The fixed seed gives the same sequence of numbers on every run, so a failing case can be
  // repeated.
  std::mt19937 random(77);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int i = 0; i < 20; ++i) {
    const glm::vec3 offset(unit(random) * 5, unit(random) * 5, unit(random) * 5);
    // Adding 1.5 keeps z at 0.5 or more, so the axis is never near zero and can be normalised.
    const glm::vec3 axis(unit(random), unit(random), unit(random) + 1.5f);
    const float angle = unit(random) * 3.0f;
    const glm::mat4 got = TranslationRotation(offset, angle, axis);
    // The rotation applies to a point first and the offset second; the other order would turn the
    // offset too.
    const glm::mat4 expected = Translation(offset) * RotationAbout(angle, axis);
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], expected[c][r], 1e-5f) << i << " " << c << r;
    }
  }
  // A quarter turn about +Y: local Z along +X and local X along -Z, the
  // origin at the offset.
  const glm::mat4 q = TranslationRotation({1, 2, 3}, 3.14159265f / 2.0f, {0, 1, 0});
  // A w of 0 makes this a direction, so the offset does not enter the result.
  const glm::vec3 z = glm::vec3(q * glm::vec4(0, 0, 1, 0));
  const glm::vec3 x = glm::vec3(q * glm::vec4(1, 0, 0, 0));
  EXPECT_NEAR(glm::length(z - glm::vec3(1, 0, 0)), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::length(x - glm::vec3(0, 0, -1)), 0.0f, 1e-6f);
  EXPECT_EQ(glm::vec3(q[3]), glm::vec3(1, 2, 3));
}

}  // namespace
}  // namespace hv::game
