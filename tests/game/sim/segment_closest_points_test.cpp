// The closest points of two segments: the named cases (crossing, parallel,
// either segment or both a point) and seeded random pairs against an
// independent search over the two segment parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <glm/geometric.hpp>

#include "game/sim/sim_math.h"

namespace hv::anim {
namespace {

struct SegmentCase {
  const char* name;
  glm::vec3 p1, q1, p2, q2;
  glm::vec3 onFirst, onSecond;
};

TEST(SegmentClosestPointsTest, NamedCases) {
  const SegmentCase cases[] = {
      // Crossing above one another at their middles.
      {"crossing", {-1, 0, 0}, {1, 0, 0}, {0, 1, -1}, {0, 1, 1}, {0, 0, 0}, {0, 1, 0}},
      // Parallel: s = 0 first; the second's parameter falls below 0 and s is
      // found again for its start.
      {"parallel", {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3, 1, 0}, {1, 0, 0}, {1, 1, 0}},
      {"parallel, apart", {0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {5, 1, 0}, {1, 0, 0}, {3, 1, 0}},
      // Parallel and overlapping with the second behind the first's start.
      {"parallel, s = 0", {1, 0, 0}, {3, 0, 0}, {0, 2, 0}, {4, 2, 0}, {1, 0, 0}, {1, 2, 0}},
      {"point-segment", {0.5f, 1, 0}, {0.5f, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, 0, 0}},
      {"point-segment, clamped", {-2, 1, 0}, {-2, 1, 0}, {0, 0, 0}, {1, 0, 0}, {-2, 1, 0}, {0, 0, 0}},
      {"segment-point", {0, 0, 0}, {0, 2, 0}, {1, 1.5f, 0}, {1, 1.5f, 0}, {0, 1.5f, 0}, {1, 1.5f, 0}},
      {"segment-point, clamped", {0, 0, 0}, {0, 2, 0}, {1, 3, 0}, {1, 3, 0}, {0, 2, 0}, {1, 3, 0}},
      {"point-point", {1, 2, 3}, {1, 2, 3}, {4, 5, 6}, {4, 5, 6}, {1, 2, 3}, {4, 5, 6}},
      // Skew, with the second's parameter clamped at its start, then at its end.
      {"t below 0", {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {2, 3, 0}, {1, 0, 0}, {2, 1, 0}},
      {"t above 1", {0, 0, 0}, {1, 0, 0}, {0.5f, -3, 1}, {0.5f, -1, 1}, {0.5f, 0, 0}, {0.5f, -1, 1}},
  };
  for (const SegmentCase& c : cases) {
    const SegmentPoints p = SegmentClosestPoints(c.p1, c.q1, c.p2, c.q2);
    EXPECT_NEAR(glm::length(p.onFirst - c.onFirst), 0.0f, 1e-6f) << c.name;
    EXPECT_NEAR(glm::length(p.onSecond - c.onSecond), 0.0f, 1e-6f) << c.name;
  }
}

// The squared distance of the points at (s, t), in double.
struct Pair {
  glm::dvec3 p1, d1, p2, d2;
  double At(double s, double t) const {
    const glm::dvec3 v = (p1 + d1 * s) - (p2 + d2 * t);
    return glm::dot(v, v);
  }
};

// Golden-section search of a convex function on [0, 1].
template <typename F>
double Minimum(F&& f) {
  const double ratio = 0.6180339887498949;
  double lo = 0.0, hi = 1.0;
  double x1 = hi - ratio * (hi - lo), x2 = lo + ratio * (hi - lo);
  double f1 = f(x1), f2 = f(x2);
  for (int i = 0; i < 48; ++i) {
    if (f1 < f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - ratio * (hi - lo);
      f1 = f(x1);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + ratio * (hi - lo);
      f2 = f(x2);
    }
  }
  return std::min({f(0.0), f(1.0), f1, f2});
}

TEST(SegmentClosestPointsTest, RandomPairsMatchASearchOverBothParameters) {
  std::uint32_t x = 12345u;
  const auto next = [&] {
    x = x * 1664525u + 1013904223u;
    return static_cast<float>(x >> 8) / 16777216.0f * 4.0f - 2.0f;
  };
  int worst = -1;
  double worstError = 0.0;
  for (int i = 0; i < 10000; ++i) {
    glm::vec3 v[4];
    for (glm::vec3& p : v) p = glm::vec3(next(), next(), next());
    // Every tenth pair has a point-like segment, every tenth another a
    // segment parallel to the first.
    if (i % 10 == 3) v[1] = v[0];
    if (i % 10 == 7) v[3] = v[2] + (v[1] - v[0]) * 0.7f;
    const SegmentPoints p = SegmentClosestPoints(v[0], v[1], v[2], v[3]);
    const double distance = glm::length(glm::dvec3(p.onFirst) - glm::dvec3(p.onSecond));
    const Pair pair{glm::dvec3(v[0]), glm::dvec3(v[1] - v[0]), glm::dvec3(v[2]), glm::dvec3(v[3] - v[2])};
    const double searched =
        std::sqrt(Minimum([&](double s) { return Minimum([&](double t) { return pair.At(s, t); }); }));
    const double error = std::fabs(distance - searched);
    if (error > worstError) {
      worstError = error;
      worst = i;
    }
  }
  EXPECT_LT(worstError, 1e-4) << "pair " << worst;
}

}  // namespace
}  // namespace hv::anim
