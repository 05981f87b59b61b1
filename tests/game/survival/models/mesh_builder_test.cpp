// The mesh kit's builds and the geometry they must give, one row per build:
// winding, extrusion chamfers and degenerate outlines, the fans and grids of
// discs, cylinders, lathes and domes, and what Finish makes of the subsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/survival/models/mesh_builder.h"
#include "game/survival/models/outline.h"
#include "game/survival/models/mesh_checks.h"

namespace hv::game {
namespace {

using test::KeepingUpload;
using test::Triangle;
using test::Triangles;

// Slack for normals, lengths and positions that went through float transforms or trigonometry.
// Values that should come through unchanged are compared exactly instead.
constexpr float kEps = 1e-5f;

// What a build left: the builder after Finish and the meshes handed to the
// upload, with the mesh Finish gave back.
struct Built {
  // Triangle holds pointers into builder.mesh.vertices and the function from upload.Function()
  // captures the upload's address, so Build keeps a Built on the heap, where neither moves when
  // the result is returned.
  MeshBuilder builder;
  KeepingUpload upload;
  // Starts null, so a null value after Finish tells a check that no mesh was made.
  std::unique_ptr<GpuMesh> out;
};

struct KitCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
  // but letters, digits and underscores, as GoogleTest demands.
  const char* name;
  std::function<void(MeshBuilder&)> build;
  std::function<void(const Built&)> check;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const KitCase& c) { return os << c.name; }

// One build finished as "kit_test" through the keeping upload.
std::unique_ptr<Built> Build(const std::function<void(MeshBuilder&)>& build) {
  auto built = std::make_unique<Built>();
  build(built->builder);
  built->builder.Finish(built->out, built->upload.Function(), "kit_test");
  return built;
}

// Counter-clockwise from the origin, not centred: with side 1 the distance of a coordinate to the
// nearest edge is min(c, 1 - c), which the bevel case uses.
std::vector<glm::vec2> Square(float side) {
  return {{0.0f, 0.0f}, {side, 0.0f}, {side, side}, {0.0f, side}};
}

// Counter-clockwise, with its inner corner at (1, 1). The area is 3 x 1 for the foot plus 1 x 2
// for the upright, 5 in all.
std::vector<glm::vec2> LShape() {
  return {{0.0f, 0.0f}, {3.0f, 0.0f}, {3.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 3.0f}, {0.0f, 3.0f}};
}

// Triangles whose vertex normals all lie along +-X (extrusion caps), or
// across X (extrusion sides).
std::vector<Triangle> Caps(const Built& b, float sign) {
  std::vector<Triangle> out;
  for (const Triangle& t : Triangles(b.builder)) {
    // The first vertex stands for the whole triangle. Chamfer triangles have slanted normals and
    // land in neither Caps nor Sides, so the counts of the two can show whether a chamfer exists.
    // Both helpers need an untransformed extrusion, whose length runs along X.
    if (std::abs(t.v[0]->normal.x - sign) < kEps) out.push_back(t);
  }
  return out;
}
std::vector<Triangle> Sides(const Built& b) {
  std::vector<Triangle> out;
  for (const Triangle& t : Triangles(b.builder)) {
    if (std::abs(t.v[0]->normal.x) < kEps) out.push_back(t);
  }
  return out;
}

// Crossing-number test of a point against a polygon.
bool InsidePolygon(glm::vec2 p, const std::vector<glm::vec2>& poly) {
  bool inside = false;
  // j trails i by one point and starts at the last, which brings in the closing edge. For an empty
  // polygon j wraps round, but the loop body never runs and the answer is false.
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const glm::vec2 a = poly[i], b = poly[j];
    // An edge counts if its ends lie on different sides of p's height and it crosses to the right
    // of p. Horizontal edges fail the first test, so the division never meets a zero. In the L,
    // (2, 0.5) crosses just the edge at x = 3 and is inside; (2, 2) has its crossings at x = 1 and
    // x = 0, both to its left, and is outside.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

const std::vector<KitCase>& Cases() {
  static const std::vector<KitCase> cases = {
      {"AClockwiseTriangleIsStoredCounterClockwiseWithItsTextureCoordinates",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(3, false);
         // Seen from +Z these run clockwise.
         b.AddTriangle(s, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0.1f, 0.1f}, {0.2f, 0.2f},
                       {0.3f, 0.3f});
       },
       [](const Built& b) {
         const auto& v = b.builder.mesh.vertices;
         ASSERT_EQ(v.size(), 3u);
         EXPECT_EQ(v[0].position, glm::vec3(0, 0, 0));
         // The face normal of the corners as given is (0,1,0) x (1,0,0) = (0,0,-1), against the
         // wanted +Z. The second and third corners therefore trade places, and their texture
         // coordinates must go with them: 0.1, 0.3, 0.2.
         EXPECT_EQ(v[1].position, glm::vec3(1, 0, 0));
         EXPECT_EQ(v[2].position, glm::vec3(0, 1, 0));
         EXPECT_EQ(v[0].uv0, glm::vec2(0.1f, 0.1f));
         EXPECT_EQ(v[1].uv0, glm::vec2(0.3f, 0.3f));
         EXPECT_EQ(v[2].uv0, glm::vec2(0.2f, 0.2f));
         // The swap happens in the stored vertices; the indices still count straight up.
         EXPECT_EQ(b.builder.mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
       }},
      {"ATriangleEdgeOnToItsNormalKeepsItsOrder",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         // The face normal is -Z; the given normal +X makes a zero product.
         b.AddTriangle(s, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0}, {0, 1}, {1, 0});
       },
       [](const Built& b) {
         const auto& v = b.builder.mesh.vertices;
         ASSERT_EQ(v.size(), 3u);
         // A swap needs a negative product of face normal and given normal. Zero gives no side to
         // prefer, so the corners stay as the caller gave them.
         EXPECT_EQ(v[1].position, glm::vec3(0, 1, 0));
         EXPECT_EQ(v[2].position, glm::vec3(1, 0, 0));
         EXPECT_EQ(v[1].uv0, glm::vec2(0, 1));
       }},
      {"AClockwiseOutlineExtrudesToTheSameTrianglesAsItsCounterClockwiseTwin",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         std::vector<glm::vec2> clockwise = LShape();
         // Reversing moves the first point from (0, 0) to (0, 3). Reversing the whole list once
         // more restores LShape() with its first point, which the vertex-by-vertex comparison
         // below depends on.
         std::reverse(clockwise.begin(), clockwise.end());
         b.AddExtrusion(s, TranslationRotation({1, 2, 3}, 0.4f, {0, 1, 1}), std::move(clockwise), 0.5f, 0.1f, 2.0f);
       },
       [](const Built& b) {
         // The twin goes through the same transform and arithmetic from the same points, so
         // positions, normals and texture coordinates can be compared without a tolerance.
         const auto twin = Build([](MeshBuilder& t) {
           const int s = t.AddSubset(0, false);
           t.AddExtrusion(s, TranslationRotation({1, 2, 3}, 0.4f, {0, 1, 1}), LShape(), 0.5f, 0.1f, 2.0f);
         });
         const auto& v = b.builder.mesh.vertices;
         const auto& w = twin->builder.mesh.vertices;
         ASSERT_EQ(v.size(), w.size());
         // Two empty meshes would also be equal; this keeps the comparison from passing on
         // nothing.
         ASSERT_GT(v.size(), 0u);
         for (std::size_t i = 0; i < v.size(); ++i) {
           EXPECT_EQ(v[i].position, w[i].position) << i;
           EXPECT_EQ(v[i].normal, w[i].normal) << i;
           EXPECT_EQ(v[i].uv0, w[i].uv0) << i;
         }
         EXPECT_EQ(b.builder.mesh.indices, twin->builder.mesh.indices);
       }},
      {"ABevelOverTheLimitBecomesFortyFivePercentOfTheHalfLength",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         // The bevel asked for equals the half length and would leave no straight side. The limit
         // gives 0.45 x 0.01 = 0.0045 instead.
         b.AddExtrusion(s, glm::mat4(1.0f), Square(1.0f), 0.01f, 0.01f, 1.0f);
       },
       [](const Built& b) {
         // 2 + 2 cap triangles, 4 side quads, 4 x 2 x 2 chamfer triangles.
         EXPECT_EQ(Triangles(b.builder).size(), 28u);
         for (const float sign : {1.0f, -1.0f}) {
           const std::vector<Triangle> caps = Caps(b, sign);
           ASSERT_EQ(caps.size(), 2u);
           for (const Triangle& t : caps) {
             for (const Vertex* v : t.v) {
               // The caps stay at the full half length: a chamfer is cut out of the solid and does
               // not lengthen it.
               EXPECT_NEAR(v->position.x, 0.01f * sign, 1e-7f);
               // Cap corners inset by 0.0045 from the unit square.
               EXPECT_NEAR(std::min(v->position.z, 1.0f - v->position.z), 0.0045f, 1e-6f);
               EXPECT_NEAR(std::min(v->position.y, 1.0f - v->position.y), 0.0045f, 1e-6f);
             }
           }
         }
         const std::vector<Triangle> sides = Sides(b);
         ASSERT_EQ(sides.size(), 8u);
         for (const Triangle& t : sides) {
           // The straight sides end where the chamfers begin, at 0.01 - 0.0045 = 0.0055 either way
           // from the middle.
           for (const Vertex* v : t.v) EXPECT_NEAR(std::abs(v->position.x), 0.0055f, 1e-7f);
         }
       }},
      {"ANegativeBevelMakesNoChamfer",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         b.AddExtrusion(s, glm::mat4(1.0f), Square(1.0f), 0.5f, -0.2f, 1.0f);
       },
       [](const Built& b) {
         EXPECT_EQ(Triangles(b.builder).size(), 12u);
         // Two triangles on each cap and eight on the sides already make up the 12, so no triangle
         // with a slanted normal is left over.
         EXPECT_EQ(Caps(b, 1.0f).size() + Caps(b, -1.0f).size() + Sides(b).size(), 12u);
         for (const Triangle& t : Sides(b)) {
           for (const Vertex* v : t.v) EXPECT_FLOAT_EQ(std::abs(v->position.x), 0.5f);
         }
         for (const Triangle& t : Caps(b, 1.0f)) {
           // The cap keeps the outline's own corners. A bevel of -0.2 taken literally would have
           // moved them off 0 and 1.
           for (const Vertex* v : t.v) EXPECT_TRUE(v->position.y == 0.0f || v->position.y == 1.0f);
         }
       }},
      {"ARepeatedOutlinePointGetsNoSideAndDoesNotAdvanceTheTexture",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         b.AddExtrusion(s, glm::mat4(1.0f), {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.5f, 0.0f, 1.0f);
       },
       [](const Built& b) {
         // Three triangles a cap (one of them flat at the repeated point), two
         // a side.
         EXPECT_EQ(Triangles(b.builder).size(), 3u + 3u + 8u);
         const std::vector<Triangle> sides = Sides(b);
         ASSERT_EQ(sides.size(), 8u);
         // The u range of each side, gathered as a set. With a texture scale of 1, each unit side
         // covers one unit of u, and a step taken for the repeated point would shift or stretch a
         // range.
         std::set<std::pair<float, float>> spans;
         // The two triangles of a side follow each other in the subset's list, so a step of two
         // visits one side at a time.
         for (std::size_t i = 0; i < sides.size(); i += 2) {
           float lo = 1e9f, hi = -1e9f;
           for (const Triangle* t : {&sides[i], &sides[i + 1]}) {
             for (const Vertex* v : t->v) {
               lo = std::min(lo, v->uv0.x);
               hi = std::max(hi, v->uv0.x);
             }
           }
           spans.insert({lo, hi});
         }
         EXPECT_EQ(spans, (std::set<std::pair<float, float>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
       }},
      {"AnOutlineOfTwoPointsAddsNothingAndIsEmptied",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         std::vector<glm::vec2> two = {{0, 0}, {1, 0}};
         b.AddExtrusion(s, glm::mat4(1.0f), std::move(two), 1.0f, 0.0f, 1.0f);
         // Reading the vector after the move is intended: the call has to take over the outline's
         // storage even when it returns without adding a triangle. The check stands here because
         // the vector is local to the build.
         EXPECT_TRUE(two.empty());
         EXPECT_EQ(two.capacity(), 0u);
       },
       [](const Built& b) {
         EXPECT_TRUE(b.builder.mesh.vertices.empty());
         EXPECT_TRUE(b.builder.subsetIndices[0].empty());
         EXPECT_EQ(b.out, nullptr);
       }},
      {"AnLShapedCapIsEarClippedInsideTheOutline",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         b.AddExtrusion(s, glm::mat4(1.0f), LShape(), 0.5f, 0.0f, 1.0f);
       },
       [](const Built& b) {
         const std::vector<glm::vec2> outline = LShape();
         for (const float sign : {1.0f, -1.0f}) {
           SCOPED_TRACE(sign);
           const std::vector<Triangle> caps = Caps(b, sign);
           // Ear clipping cuts a polygon of n points into n - 2 triangles, here 6 - 2 = 4 for each
           // cap.
           ASSERT_EQ(caps.size(), 4u);
           float sum = 0.0f;
           for (const Triangle& t : caps) {
             // Outline u is local Z, v local Y: seen from +X the outline's
             // counter-clockwise order looks clockwise.
             const glm::vec2 a(t.v[0]->position.z, t.v[0]->position.y);
             const glm::vec2 c1(t.v[1]->position.z, t.v[1]->position.y);
             const glm::vec2 c2(t.v[2]->position.z, t.v[2]->position.y);
             // OutlineArea is signed, so the factor makes an outward-facing triangle positive on
             // both caps: on +X the (z, y) area comes out negative and -1 turns it round, on -X it
             // is positive already.
             const float area = -sign * OutlineArea({a, c1, c2});
             EXPECT_GT(area, 0.0f);
             sum += area;
             // Catches a triangle laid across the notch: (3,1), (1,1), (1,3) has its centre at
             // (5/3, 5/3), which lies outside the L.
             EXPECT_TRUE(InsidePolygon((a + c1 + c2) / 3.0f, outline));
           }
           // Four positive areas adding up to 5, with their centres inside, leave no room for a
           // missing or doubled piece.
           EXPECT_FLOAT_EQ(sum, OutlineArea(outline));
         }
       }},
      {"ADiscOfTwentyFourSegmentsIsTwentyFourFanTriangles",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         b.AddDisc(s, TranslationRotation({0, 1, 0}, -1.2f, {1, 0, 0}), 0.3f, 24);
       },
       [](const Built& b) {
         // Three vertices for each of the 24 triangles: the fan does not share its centre or its
         // rim points.
         EXPECT_EQ(b.builder.mesh.vertices.size(), 72u);
         const std::vector<Triangle> triangles = Triangles(b.builder);
         ASSERT_EQ(triangles.size(), 24u);
         for (const Triangle& t : triangles) {
           // Each fan triangle repeats the same three texture corners, so the image is laid once
           // per segment rather than once across the disc.
           EXPECT_EQ(t.v[0]->uv0, glm::vec2(0.5f, 0.5f));
           EXPECT_EQ(t.v[1]->uv0, glm::vec2(0.0f, 0.0f));
           EXPECT_EQ(t.v[2]->uv0, glm::vec2(1.0f, 0.0f));
           // The centre lands on the transform's translation, and the rotation leaves distances
           // from it unchanged, so the rim is still 0.3 away.
           EXPECT_NEAR(glm::length(t.v[0]->position - glm::vec3(0, 1, 0)), 0.0f, kEps);
           EXPECT_NEAR(glm::length(t.v[1]->position - glm::vec3(0, 1, 0)), 0.3f, kEps);
         }
       }},
      {"ACylinderOfSixteenSegments",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         b.AddCylinder(s, glm::mat4(1.0f), 0.5f, 2.0f, 16, 1.0f);
       },
       [](const Built& b) {
         // The side has four vertices per segment, 16 x 4 = 64, shared by two triangles. The two
         // caps are fans with three per segment, 2 x 16 x 3 = 96.
         EXPECT_EQ(b.builder.mesh.vertices.size(), 64u + 96u);
         int sideVertices = 0;
         for (const Vertex& v : b.builder.mesh.vertices) sideVertices += std::abs(v.normal.z) < kEps ? 1 : 0;
         EXPECT_EQ(sideVertices, 64);
         int side = 0, cap = 0;
         // The conditional picks which counter to raise. The cylinder's axis is local Z, so a side
         // normal has no Z part while a cap normal lies along it.
         for (const Triangle& t : Triangles(b.builder)) (std::abs(t.v[0]->normal.z) < kEps ? side : cap) += 1;
         EXPECT_EQ(side, 32);
         EXPECT_EQ(cap, 32);
       }},
      {"ACylinderOrDiscWithoutSegmentsAddsNothing",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         for (const int segments : {0, -1}) {
           b.AddCylinder(s, glm::mat4(1.0f), 0.5f, 2.0f, segments, 1.0f);
           b.AddDisc(s, glm::mat4(1.0f), 0.5f, segments);
           b.AddLathe(s, glm::mat4(1.0f), {{0.0f, 0.0f}, {1.0f, 1.0f}}, segments);
         }
         // Enough segments this time, but a single profile point has no second ring to join to.
         b.AddLathe(s, glm::mat4(1.0f), {{1.0f, 1.0f}}, 8);
       },
       [](const Built& b) {
         EXPECT_TRUE(b.builder.mesh.vertices.empty());
         EXPECT_TRUE(b.builder.mesh.submeshes.empty());
         EXPECT_TRUE(b.upload.kept.empty());
       }},
      {"ALatheFromRadiusZeroSkipsThePoleTriangles",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         b.AddLathe(s, glm::mat4(1.0f), {{0.0f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.0f}}, 8);
       },
       [](const Built& b) {
         EXPECT_EQ(b.builder.mesh.vertices.size(), 27u);  // three rings of nine, the seam doubled
         const std::vector<Triangle> triangles = Triangles(b.builder);
         // The band next to the pole has one triangle per segment, 8, and the band below it two,
         // 16. A second triangle at the pole would have two corners in the same place and no area.
         EXPECT_EQ(triangles.size(), 8u + 16u);
         for (const Triangle& t : triangles) EXPECT_GT(glm::length(t.Face()), 1e-6f);
       }},
      {"ADomeRunsFromItsRimBelowTheOriginToItsTop",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         b.AddDome(s, glm::mat4(1.0f), 0.2f, 0.1f);
       },
       [](const Built& b) {
         const auto& v = b.builder.mesh.vertices;
         ASSERT_EQ(v.size(), 6u * 13u);  // six rings of 12 segments
         // The rings start at the top. The dome as a whole sits 0.004 lower than its height
         // suggests, from -0.004 to 0.096, so its full height is still 0.1.
         EXPECT_FLOAT_EQ(v.front().position.z, 0.1f - 0.004f);
         float lo = 1e9f, hi = -1e9f, rim = 0.0f;
         for (const Vertex& x : v) {
           lo = std::min(lo, x.position.z);
           hi = std::max(hi, x.position.z);
           // The conversion to vec2 drops Z, leaving the distance from the dome's axis.
           rim = std::max(rim, glm::length(glm::vec2(x.position)));
         }
         EXPECT_NEAR(lo, -0.004f, 1e-7f);
         EXPECT_FLOAT_EQ(hi, 0.096f);
         EXPECT_NEAR(rim, 0.2f, 1e-6f);
         // The top ring is a pole: 12 triangles there, 24 per other ring pair.
         EXPECT_EQ(Triangles(b.builder).size(), 12u + 4u * 24u);
       }},
      {"AnOnlySubsetLeftEmptyGivesNoRangeAndNoMesh",
       [](MeshBuilder& b) { b.AddSubset(5, false); },
       [](const Built& b) {
         EXPECT_TRUE(b.builder.mesh.submeshes.empty());
         EXPECT_EQ(b.out, nullptr);
         EXPECT_TRUE(b.upload.kept.empty());
         EXPECT_EQ(b.builder.mesh.name, "kit_test");
         // No vertices: the bounds keep their start values.
         EXPECT_EQ(b.builder.mesh.boundsMin, glm::vec3(1e9f));
         // The box is inside out here, its minimum above its maximum, so a reader of the bounds
         // must first know that there are vertices. Finish sets these values; a builder that was
         // never finished has zero bounds.
         EXPECT_EQ(b.builder.mesh.boundsMax, glm::vec3(-1e9f));
       }},
      {"GlowingAndOrdinarySubsetsCarryTheirRenderState",
       [](MeshBuilder& b) {
         const int plain = b.AddSubset(11, false);
         const int glow = b.AddSubset(12, true);
         b.AddQuad(plain, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 2, 0}, {0, 0}, {1, 1});
         b.AddDisc(glow, Translation(0, 3, 0), 0.1f, 4);
       },
       [](const Built& b) {
         ASSERT_EQ(b.upload.kept.size(), 1u);
         const std::vector<SubMesh>& r = b.upload.kept[0].submeshes;
         ASSERT_EQ(r.size(), 2u);
         // In the order of the array below: an ordinary subset sets nothing but castsShadow, while
         // a glowing one uses pass 2 and kind 1 and casts no shadow.
         const std::uint8_t expected[2][8] = {{0, 0, 0, 0, 1, 0, 0, 0}, {2, 1, 0, 0, 0, 0, 0, 0}};
         for (int i = 0; i < 2; ++i) {
           SCOPED_TRACE(i);
           EXPECT_EQ(r[i].material, i == 0 ? 11u : 12u);
           // Zero for the second range too, because its indices already count from the start of
           // the shared vertex list.
           EXPECT_EQ(r[i].baseVertex, 0u);
           const std::uint8_t got[8] = {r[i].pass,       r[i].kind,  r[i].doubleSided,
                                        r[i].skinned,    r[i].castsShadow, r[i].doubleSidedShadow,
                                        static_cast<std::uint8_t>(r[i].group), r[i].layer};
           EXPECT_TRUE(std::equal(got, got + 8, expected[i]));
           // The cast above keeps just the low eight bits of the group, where 256 would pass for
           // 0, so the full value is compared here.
           EXPECT_EQ(r[i].group, 0u);
         }
         ASSERT_NE(b.out, nullptr);
         EXPECT_EQ(b.out->name, "kit_test");
         // The quad spans 0 to 1 in X and Z at height 0. The disc stands in the XY plane round (0,
         // 3, 0), adding -0.1 on the low X side and 3.1 at the top.
         const glm::vec3 lo(-0.1f, 0.0f, 0.0f), hi(1.0f, 3.1f, 1.0f);
         for (int k = 0; k < 3; ++k) {
           EXPECT_NEAR(b.out->boundsMin[k], lo[k], kEps);
           EXPECT_NEAR(b.out->boundsMax[k], hi[k], kEps);
         }
       }},
      {"SubsetsFilledAlternatelyBecomeContiguousRangesInSubsetOrder",
       [](MeshBuilder& b) {
         const int first = b.AddSubset(1, false);
         // Stays empty between two filled subsets. It gets no range, so the range at position 1
         // belongs to the third subset and carries material 3: positions in submeshes need not
         // match subset numbers.
         const int unused = b.AddSubset(2, false);
         const int second = b.AddSubset(3, false);
         (void)unused;
         for (int i = 0; i < 3; ++i) {
           const float x = static_cast<float>(i);
           b.AddTriangle(second, {x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}, {0, 0, 1}, {1, 0, 0}, {}, {}, {});
           // A depth of 5 marks the first subset's triangles, so the last check can tell that its
           // range refers to the right vertices.
           b.AddTriangle(first, {x, 0, 5}, {x + 1, 0, 5}, {x, 1, 5}, {0, 0, 1}, {1, 0, 0}, {}, {}, {});
         }
       },
       [](const Built& b) {
         const MeshData& m = b.builder.mesh;
         ASSERT_EQ(m.submeshes.size(), 2u);
         EXPECT_EQ(m.submeshes[0].material, 1u);
         EXPECT_EQ(m.submeshes[0].firstIndex, 0u);
         EXPECT_EQ(m.submeshes[0].indexCount, 9u);
         EXPECT_EQ(m.submeshes[1].material, 3u);
         EXPECT_EQ(m.submeshes[1].firstIndex, 9u);
         EXPECT_EQ(m.submeshes[1].indexCount, 9u);
         // Absolute indices: the first subset's triangles were added second.
         EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{3, 4, 5, 9, 10, 11, 15, 16, 17, 0, 1, 2, 6, 7, 8, 12, 13,
                                                          14}));
         for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(m.vertices[m.indices[i]].position.z, 5.0f);
       }},
      {"TheKitFixesTheVertexFieldsItDoesNotUse",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         b.AddTriangle(s, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {}, {}, {});
         b.AddQuad(s, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 0}, {1, 1});
         b.AddDisc(s, glm::mat4(1.0f), 1.0f, 3);
         b.AddCylinder(s, glm::mat4(1.0f), 1.0f, 1.0f, 3, 1.0f);
         b.AddBox(s, glm::mat4(1.0f), {1, 1, 1}, 0.1f, 1.0f);
         // The dome brings in its pole, where the ring shrinks to a point and yet normal and
         // tangent must still have unit length.
         b.AddDome(s, glm::mat4(1.0f), 1.0f, 1.0f);
       },
       [](const Built& b) {
         ASSERT_FALSE(b.builder.mesh.vertices.empty());
         for (const Vertex& v : b.builder.mesh.vertices) {
           EXPECT_EQ(v.tangent.w, 1.0f);
           EXPECT_EQ(v.uv1, glm::vec2(0.0f));
           EXPECT_EQ(v.color, glm::vec4(1.0f));
           EXPECT_EQ(v.boneIndices, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
           EXPECT_EQ(v.boneWeights, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
           EXPECT_EQ(v.uv2, glm::vec2(0.0f));
           EXPECT_NEAR(glm::length(v.normal), 1.0f, kEps);
           EXPECT_NEAR(glm::length(glm::vec3(v.tangent)), 1.0f, kEps);
         }
       }},
      {"AQuadWithoutANormalOrTangentDirectionTakesTheFallbacks",
       [](MeshBuilder& b) {
         const int s = b.AddSubset(0, false);
         // The first two corners coincide, so the edge between them gives no tangent direction,
         // and the normal given is zero. Normalizing either would yield NaN, which fails every
         // equality check below.
         b.AddQuad(s, {0, 0, 0}, {0, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0}, {1, 1});
       },
       [](const Built& b) {
         // The flattened quad is still stored with all six vertices, not skipped.
         ASSERT_EQ(b.builder.mesh.vertices.size(), 6u);
         for (const Vertex& v : b.builder.mesh.vertices) {
           EXPECT_EQ(v.normal, glm::vec3(0, 1, 0));
           EXPECT_EQ(glm::vec3(v.tangent), glm::vec3(1, 0, 0));
         }
       }},
  };
  return cases;
}

class MeshKitBuild : public ::testing::TestWithParam<KitCase> {};

TEST_P(MeshKitBuild, GivesItsGeometry) {
  const auto built = Build(GetParam().build);
  // A failed ASSERT inside check leaves just that lambda, so a statement added after this call
  // would still run.
  GetParam().check(*built);
}

INSTANTIATE_TEST_SUITE_P(Kit, MeshKitBuild, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<KitCase>& info) { return std::string(info.param.name); });

TEST(MeshKitExtrusion, TakesOverEveryOutline) {
  MeshBuilder b;
  const int s = b.AddSubset(0, false);
  std::vector<glm::vec2> square = Square(1.0f);
  b.AddExtrusion(s, glm::mat4(1.0f), std::move(square), 1.0f, 0.2f, 1.0f);
  EXPECT_TRUE(square.empty());
  EXPECT_EQ(square.capacity(), 0u);
  // Shows that this outline went through the real build; the two-point case covers the early
  // return.
  EXPECT_FALSE(b.mesh.vertices.empty());
}

// Finish neither clears the mesh nor the subset lists. A second call copies the lists in again
// behind the first ones, so the second upload holds two ranges over the same three vertices and
// would draw the triangle twice.
TEST(MeshKitFinish, ASecondFinishAppendsTheSubsetsAgain) {
  MeshBuilder b;
  const int s = b.AddSubset(0, false);
  b.AddTriangle(s, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {}, {}, {});
  KeepingUpload upload;
  std::unique_ptr<GpuMesh> out;
  b.Finish(out, upload.Function(), "a");
  b.Finish(out, upload.Function(), "b");
  ASSERT_EQ(upload.kept.size(), 2u);
  EXPECT_EQ(upload.kept[1].name, "b");
  EXPECT_EQ(upload.kept[1].indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2}));
  ASSERT_EQ(upload.kept[1].submeshes.size(), 2u);
  EXPECT_EQ(upload.kept[1].submeshes[1].firstIndex, 3u);
}

TEST(MeshKitFinish, AFreshBuilderIsEmptyWithZeroBounds) {
  // Before Finish the bounds are zero, not the inverted box that Finish leaves when there are no
  // vertices.
  const MeshBuilder b;
  EXPECT_TRUE(b.mesh.name.empty());
  EXPECT_TRUE(b.mesh.vertices.empty() && b.mesh.indices.empty() && b.mesh.submeshes.empty() &&
              b.mesh.groups.empty());
  EXPECT_EQ(b.mesh.boundsMin, glm::vec3(0.0f));
  EXPECT_EQ(b.mesh.boundsMax, glm::vec3(0.0f));
  EXPECT_TRUE(b.subsetIndices.empty() && b.subsetMaterials.empty() && b.subsetGlow.empty());
}

}  // namespace
}  // namespace hv::game
