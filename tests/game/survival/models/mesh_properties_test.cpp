// Properties of the kit's solids under seeded random transforms (rotations,
// translations and positive scales, composed so that they also shear): faces
// point to their normals' side, solids are closed, and their volumes follow
// from the transform's determinant.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "game/survival/models/mesh_builder.h"
#include "game/survival/models/mesh_checks.h"
#include "game/survival/models/outline.h"

namespace hv::game {
namespace {

using test::OpenEdges;
using test::Triangle;
using test::Triangles;
using test::Volume;

// Area 5, so the plain extrusion with half length 0.4 has the volume 5 x 0.8 = 4.
std::vector<glm::vec2> LShape() {
  return {{0.0f, 0.0f}, {3.0f, 0.0f}, {3.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 3.0f}, {0.0f, 3.0f}};
}
// Counter-clockwise on a circle of radius 0.7 whose centre lies off the origin, so that an inset
// or winding that assumed a centred outline would show. Its area is 5/2 x 0.49 x sin(72°), about
// 1.165.
std::vector<glm::vec2> Pentagon() {
  std::vector<glm::vec2> out;
  for (int i = 0; i < 5; ++i) {
    const float a = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / 5.0f;
    out.emplace_back(0.7f * std::cos(a) + 0.2f, 0.7f * std::sin(a) - 0.1f);
  }
  return out;
}

glm::mat4 Rotation(std::mt19937& random) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  glm::vec3 axis(unit(random), unit(random), unit(random));
  // A very short axis has no dependable direction once normalized, so a fixed one takes its place.
  if (glm::length(axis) < 0.1f) axis = glm::vec3(0.3f, 1.0f, -0.2f);
  return TranslationRotation(glm::vec3(0.0f), unit(random) * std::numbers::pi_v<float>, axis);
}

// Translation * rotation * scale * rotation: a general positive-determinant
// affine map.
glm::mat4 RandomTransform(std::mt19937& random) {
  std::uniform_real_distribution<float> offset(-3.0f, 3.0f);
  // Positive factors keep the determinant positive, between 0.125 and 8, so the transform never
  // mirrors a solid and turns its faces inward.
  std::uniform_real_distribution<float> scale(0.5f, 2.0f);
  const glm::mat4 s(glm::vec4(scale(random), 0, 0, 0), glm::vec4(0, scale(random), 0, 0),
                    glm::vec4(0, 0, scale(random), 0), glm::vec4(0, 0, 0, 1));
  const glm::mat4 r1 = Rotation(random);
  const glm::mat4 r2 = Rotation(random);
  // Read from the right: r2 turns the solid first, so the scale acts at a slant to its own axes
  // and shears it. The rotations and the translation leave the determinant to the scale alone.
  return Translation(offset(random), offset(random), offset(random)) * r1 * s * r2;
}

struct Solid {
  const char* name;
  std::function<void(MeshBuilder&, const glm::mat4&)> build;
  // Must be true wherever localVolume is checked: over an open surface the sum in Volume depends
  // on where the origin lies.
  bool closed;
  double localVolume;  // < 0: not checked
};

std::ostream& operator<<(std::ostream& os, const Solid& s) { return os << s.name; }

constexpr double kPi = std::numbers::pi;

const std::vector<Solid>& Solids() {
  // Volumes are those of the faceted solids. The plain box takes half extents, so it holds 2 x 4 x
  // 6 = 48. A cylinder of n segments is a prism over a regular n-gon, n/2 x r x r x sin(2 pi / n)
  // x length: for ten segments about 1.881 x 2.5 = 4.70, less than the round cylinder's 5.03.
  static const std::vector<Solid> solids = {
      {"BoxWithoutBevel", [](MeshBuilder& b, const glm::mat4& m) { b.AddBox(0, m, {1, 2, 3}, 0.0f, 0.5f); }, true,
       48.0},
      // Two prismatoids of depth 0.3 from the 6 x 4 face to the 5.4 x 3.4 cap
      // around a 1.4 long prism.
      {"BoxWithBevel", [](MeshBuilder& b, const glm::mat4& m) { b.AddBox(0, m, {1, 2, 3}, 0.3f, 0.5f); }, true,
       1.4 * 24.0 + 2.0 * 0.3 / 6.0 * (24.0 + 4.0 * 5.7 * 3.7 + 5.4 * 3.4)},
      {"Cylinder", [](MeshBuilder& b, const glm::mat4& m) { b.AddCylinder(0, m, 0.8f, 2.5f, 10, 1.0f); }, true,
       10.0 / 2.0 * 0.8 * 0.8 * std::sin(2.0 * kPi / 10.0) * 2.5},
      {"CylinderOfThreeSegments", [](MeshBuilder& b, const glm::mat4& m) { b.AddCylinder(0, m, 1.0f, 1.0f, 3, 1.0f); },
       true, 3.0 / 2.0 * std::sin(2.0 * kPi / 3.0)},
      {"LExtrusion", [](MeshBuilder& b, const glm::mat4& m) { b.AddExtrusion(0, m, LShape(), 0.4f, 0.0f, 1.0f); },
       true, 5.0 * 0.8},
      {"LExtrusionWithChamfer",
       [](MeshBuilder& b, const glm::mat4& m) { b.AddExtrusion(0, m, LShape(), 0.4f, 0.1f, 1.0f); }, true, -1.0},
      {"PentagonExtrusion",
       [](MeshBuilder& b, const glm::mat4& m) { b.AddExtrusion(0, m, Pentagon(), 0.25f, 0.0f, 1.0f); }, true,
       2.5 * 0.49 * std::sin(2.0 * kPi / 5.0) * 0.5},
      {"PentagonExtrusionWithChamfer",
       [](MeshBuilder& b, const glm::mat4& m) { b.AddExtrusion(0, m, Pentagon(), 0.25f, 0.05f, 1.0f); }, true,
       -1.0},
      {"ExtrusionWithARepeatedPoint",
       [](MeshBuilder& b, const glm::mat4& m) {
         b.AddExtrusion(0, m, {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.5f, 0.0f, 1.0f);
       },
       true, 1.0},
      {"ExtrusionWithARepeatedPointAndChamfer",
       [](MeshBuilder& b, const glm::mat4& m) {
         // The chamfer leaves a prism 0.8 long and caps of side 0.8. Each end adds depth / 6 x
         // (outer + 4 x middle + cap area) = 0.1 / 6 x 4.88, for a total of about 0.963.
         b.AddExtrusion(0, m, {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.5f, 0.1f, 1.0f);
       },
       true, 0.8 * 1.0 + 2.0 * 0.1 / 6.0 * (1.0 + 4.0 * 0.9 * 0.9 + 0.8 * 0.8)},
      {"VaseLathe",
       [](MeshBuilder& b, const glm::mat4& m) {
         // The radius grows, shrinks and then stays constant while the height rises; DownwardLathe
         // runs its profile the other way. Faces must agree with their normals in both directions.
         b.AddLathe(0, m, {{0.0f, 0.0f}, {0.5f, 0.1f}, {0.3f, 0.6f}, {0.45f, 1.0f}, {0.45f, 1.2f}}, 9);
       },
       false, -1.0},
      {"DownwardLathe",
       [](MeshBuilder& b, const glm::mat4& m) { b.AddLathe(0, m, {{0.1f, 1.0f}, {0.4f, 0.5f}, {1.0f, 0.0f}}, 7); },
       false, -1.0},
      {"Dome", [](MeshBuilder& b, const glm::mat4& m) { b.AddDome(0, m, 0.3f, 0.2f); }, false, -1.0},
      {"Disc", [](MeshBuilder& b, const glm::mat4& m) { b.AddDisc(0, m, 0.5f, 9); }, false, -1.0},
  };
  return solids;
}

class KitSolid : public ::testing::TestWithParam<Solid> {};

TEST_P(KitSolid, HoldsUnderRandomTransforms) {
  // Each solid starts a new engine from the same seed, so a failing round can be repeated on its
  // own.
  std::mt19937 random(1234);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Round 0 leaves the solid untransformed, which separates an error in the shape from one in
    // applying the transform.
    const glm::mat4 transform = round == 0 ? glm::mat4(1.0f) : RandomTransform(random);
    MeshBuilder b;
    // The solids add to subset 0 without creating it. Finish is not needed, since Triangles reads
    // the subset lists directly.
    b.AddSubset(0, false);
    GetParam().build(b, transform);
    const std::vector<Triangle> triangles = Triangles(b);
    ASSERT_FALSE(triangles.empty());
    for (const Triangle& t : triangles) {
      // Its direction comes from the corner order alone, so comparing it with the stored normals
      // tests the winding. A triangle without area gives zero and passes.
      const glm::vec3 face = t.Face();
      const glm::vec3 normals = t.NormalSum();
      // Against rounding in near-degenerate faces: a sliver of the face size.
      EXPECT_GE(glm::dot(face, normals), -1e-6f * glm::length(face) * glm::length(normals))
          << "face " << face.x << "," << face.y << "," << face.z;
    }
    if (GetParam().closed) {
      // Faces do not share vertices, so corners that meet are matched by position, with room for
      // the rounding of separate calculations.
      const auto open = OpenEdges(triangles, 1e-4f);
      // The message is put together only on failure, when open has a first element to read.
      EXPECT_TRUE(open.empty()) << open.size() << " open edges, the first from " << open[0].first.x << ","
                                << open[0].first.y << "," << open[0].first.z;
    }
    if (GetParam().localVolume >= 0.0) {
      // An affine map multiplies volume by its determinant: scales 2, 2 and 1.5 turn the box's 48
      // into 288. The sign counts as well, since a solid wound inward would come out negative.
      const double expected = GetParam().localVolume * glm::determinant(glm::dmat4(transform));
      EXPECT_NEAR(Volume(triangles), expected, 1e-4 * std::abs(expected));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kit, KitSolid, ::testing::ValuesIn(Solids()),
                         [](const ::testing::TestParamInfo<Solid>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hv::game
