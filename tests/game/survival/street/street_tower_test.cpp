/*
 * Checks how a mesh in tenement coordinates is cut into tower parts and turned into street space.
 * The vertex transform, interpolation and polygon clipping are tested alone first, on bare
 * vertices. The cutting tests then build small meshes from triangles, run CutTower on them in
 * place and compare areas, positions and counts with values worked out by hand or by the test
 * helpers. Inputs are given in tenement coordinates while results are read in street coordinates,
 * where x is the old z minus 19.09 and z is 35.99 minus the old x; heights stay the same.
 */
#include "game/survival/street/street_tower.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game/survival/street/street_cut_helpers.h"

namespace hv::game {
namespace {

using test::Area;
using test::Front;
using test::FrontAreaBetween;
using test::MeshOf;
using test::Pieces;
using test::Tri;

// The order matters: the slab test pairs kParts[p] with expected[p], which lists base, storey and
// top in this sequence.
constexpr TowerPart kParts[] = {TowerPart::Base, TowerPart::Storey, TowerPart::Top};

// Builds a mesh from the triangles, cuts it in place under the part's own key and returns what is
// left. The counts that CutTower reports are dropped unless the caller passes a result pointer, so
// tests that look only at geometry can leave it out.
MeshData Cut(const std::vector<Tri>& tris, TowerPart part, TowerCut* result = nullptr) {
  MeshData mesh = MeshOf(tris);
  const TowerCut cut = CutTower(mesh, part, TowerPartKey(part));
  if (result != nullptr) *result = cut;
  return mesh;
}

// The turn is a rotation about the vertical axis, not a mirroring: (x, z) becomes (z, -x) before
// the shift. That is why the tangent's sign in w must come through unchanged, while its x and z
// parts swap places and one of them is negated. Here the position (12, 3, 20) lands at (0.91, 3,
// 23.99).
TEST(TenementToStreet, TurnsPositionNormalAndTangentAndKeepsTheRest) {
  Vertex v;
  v.position = {12.0f, 3.0f, 20.0f};
  v.normal = {-1.0f, 0.0f, 0.0f};
  v.tangent = {0.0f, 0.6f, 0.8f, -1.0f};
  v.uv0 = {0.25f, 0.5f};
  v.uv1 = {1.5f, 2.5f};
  v.color = {0.1f, 0.2f, 0.3f, 0.4f};
  v.boneIndices = {1, 2, 3, 4};
  v.boneWeights = {100, 155, 0, 0};
  v.uv2 = {7.0f, 8.0f};
  Vertex s;
  TenementToStreet(s, v);
  EXPECT_NEAR(s.position.x, 20.0f - 19.09f, 1e-5f);
  EXPECT_EQ(s.position.y, 3.0f);
  EXPECT_NEAR(s.position.z, 35.99f - 12.0f, 1e-5f);
  EXPECT_EQ(s.normal, glm::vec3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(s.tangent, glm::vec4(0.8f, 0.6f, -0.0f, -1.0f));
  EXPECT_EQ(s.uv0, v.uv0);
  EXPECT_EQ(s.uv1, v.uv1);
  EXPECT_EQ(s.color, v.color);
  EXPECT_EQ(s.boneIndices, v.boneIndices);
  EXPECT_EQ(s.boneWeights, v.boneWeights);
  EXPECT_EQ(s.uv2, v.uv2);
}

TEST(LerpVertex, InterpolatesRenormalisesAndKeepsTheFirstVertexsSignJointsAndWeights) {
  Vertex a, b;
  a.position = {0, 0, 0};
  b.position = {2, 4, 6};
  a.normal = {1, 0, 0};
  b.normal = {0, 1, 0};
  a.tangent = {0, 0, 1, 1};
  b.tangent = {0, 1, 0, -1};
  a.uv0 = {0, 0};
  b.uv0 = {1, 2};
  a.uv2 = {4, 4};
  b.uv2 = {0, 0};
  a.color = {0, 0, 0, 0};
  b.color = {1, 1, 1, 1};
  a.boneIndices = {1, 0, 0, 0};
  b.boneIndices = {9, 9, 9, 9};
  a.boneWeights = {255, 0, 0, 0};
  b.boneWeights = {0, 255, 0, 0};
  Vertex m;
  LerpVertex(m, a, b, 0.5f);
  EXPECT_EQ(m.position, glm::vec3(1, 2, 3));
  EXPECT_NEAR(glm::length(m.normal), 1.0f, 1e-6f);
  EXPECT_NEAR(m.normal.x, m.normal.y, 1e-6f);
  EXPECT_NEAR(glm::length(glm::vec3(m.tangent)), 1.0f, 1e-6f);
  // The signs of a and b are 1 and -1. Blending them halfway would give 0, which is no handedness
  // at all, so the sign has to come from one vertex.
  EXPECT_EQ(m.tangent.w, 1.0f);
  EXPECT_EQ(m.uv0, glm::vec2(0.5f, 1.0f));
  EXPECT_EQ(m.uv2, glm::vec2(2.0f, 2.0f));
  EXPECT_EQ(m.color, glm::vec4(0.5f));
  // Joint numbers are names, not quantities: halfway between joints 1 and 9 would be an unrelated
  // joint 5. The weights belong to those joints, so they must come from the same vertex.
  EXPECT_EQ(m.boneIndices, a.boneIndices);
  EXPECT_EQ(m.boneWeights, a.boneWeights);

  // Opposite normals collapse midway: a's is kept.
  b.normal = {-1, 0, 0};
  // The mean of (1, 0, 0) and (-1, 0, 0) has no length, and normalising it would divide by zero.
  LerpVertex(m, a, b, 0.5f);
  EXPECT_EQ(m.normal, a.normal);
}

TEST(ClipPolygon, KeepsPointsOnThePlaneOnBothSidesAndEmptiesBelowThree) {
  std::vector<Vertex> tri(3);
  tri[0].position = {0, 0, 0};
  tri[1].position = {1, 0, 0};
  tri[2].position = {0, 1, 0};
  std::vector<Vertex> out;
  ClipPolygon(out, tri, 1, -0.5f, true);  // nothing lies below
  EXPECT_TRUE(out.empty());
  ClipPolygon(out, tri, 1, 0.0f, false);  // the base edge lies on the plane
  EXPECT_EQ(out.size(), 3u);
  // The two base corners at y = 0 stay, and the edges to the apex at y = 1 are each cut at 0.5,
  // which makes four corners. The exact count also shows that each call replaces what out held
  // before, since three points were left in it by the previous call.
  ClipPolygon(out, tri, 1, 0.5f, true);
  ASSERT_EQ(out.size(), 4u);
  for (const Vertex& v : out) EXPECT_LE(v.position.y, 0.5f);
}

// What a part holds of one triangle.
enum class Keeps { None, Whole, Below, Above };

// Expected outcome of one triangle in all three parts. The base ends at 10 m, the storey spans 10
// to 13.93 m and the top starts at 10 m with no upper limit in these cases. The storey and the top
// therefore overlap: a triangle from 10 to 13 m is expected whole in both.
struct SlabCase {
  const char* name;
  float y0, y1;  // the front triangle's lowest and highest point
  Keeps base, storey, top;
};

TEST(TowerCut, SlabsKeepWholeTrianglesAndClipAtTheirHeights) {
  const SlabCase cases[] = {
      {"highest point exactly 10", 7.0f, 10.0f, Keeps::Whole, Keeps::None, Keeps::None},
      {"lowest point exactly 10, top below 13.93", 10.0f, 13.0f, Keeps::None, Keeps::Whole, Keeps::Whole},
      {"lowest point 10, top exactly 13.93", 10.0f, 13.93f, Keeps::None, Keeps::Whole, Keeps::Whole},
      {"crossing 10", 9.0f, 11.0f, Keeps::Below, Keeps::Above, Keeps::Above},
      {"crossing 13.93", 13.0f, 15.0f, Keeps::None, Keeps::Below, Keeps::Whole},
  };
  for (const SlabCase& c : cases) {
    const Keeps expected[] = {c.base, c.storey, c.top};
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE(std::string(c.name) + " / " + TowerSlabOf(kParts[p]).name);
      const Tri tri = Front(16.0f, 2.0f, 3.0f, c.y0, c.y1);
      const MeshData mesh = Cut({tri}, kParts[p]);
      const TowerSlab slab = TowerSlabOf(kParts[p]);
      switch (expected[p]) {
        case Keeps::None: EXPECT_TRUE(mesh.indices.empty()); break;
        case Keeps::Whole: {
          ASSERT_EQ(mesh.indices.size(), 3u);
          ASSERT_EQ(mesh.vertices.size(), 3u);
          const glm::vec3 src[3] = {tri.p0, tri.p1, tri.p2};
          for (int j = 0; j < 3; ++j) {
            Vertex v, s;
            v.position = src[j];
            TenementToStreet(s, v);
            // Compared exactly, without a tolerance: a triangle that only touches a slab's border
            // must be passed through untouched, not clipped and rebuilt from interpolated corners.
            EXPECT_EQ(mesh.vertices[mesh.indices[j]].position, s.position);
          }
          break;
        }
        case Keeps::Below:
        case Keeps::Above: {
          ASSERT_FALSE(mesh.indices.empty());
          // Each case crosses at most one border of a slab, so only that border limits the
          // expected area and the other is left open. For the triangle from 13 to 15 m the storey
          // is measured up to 13.93 m, with no lower limit needed.
          const double lo = expected[p] == Keeps::Below ? -1e9 : slab.lowest;
          const double hi = expected[p] == Keeps::Below ? slab.highest : 1e9;
          EXPECT_NEAR(Area(mesh), FrontAreaBetween(2.0f, 3.0f, c.y0, c.y1, lo, hi), 1e-5);
          for (const Vertex& v : mesh.vertices) {
            EXPECT_GE(v.position.y, static_cast<float>(std::max(lo, double{c.y0})) - 1e-5f);
            EXPECT_LE(v.position.y, static_cast<float>(std::min(hi, double{c.y1})) + 1e-5f);
          }
          break;
        }
      }
    }
  }
}

// The generator has a fixed seed, so a failing index from the trace can be run again with the same
// build. The corners start at x = 15 to stay clear of the door opening; a triangle reaching into
// it would lose area in the base part and break the sum below.
TEST(TowerCut, ClippedPiecesKeepTheSourceAreaWithinTheSlab) {
  std::mt19937 random(272);
  std::uniform_real_distribution<float> x(15.0f, 19.0f), y(0.0f, 25.0f), z(0.0f, 30.0f);
  for (int i = 0; i < 300; ++i) {
    Tri tri{{x(random), y(random), z(random)}, {x(random), y(random), z(random)}, {x(random), y(random), z(random)},
            {0.0f, 1.0f, 0.0f}};
    const double whole = test::TriangleArea(tri.p0, tri.p1, tri.p2);
    const MeshData baseMesh = Cut({tri}, TowerPart::Base);
    const double base = Area(baseMesh, 0, baseMesh.indices.size(), false);
    const MeshData storeyMesh = Cut({tri}, TowerPart::Storey);
    const double storey = Area(storeyMesh, 0, storeyMesh.indices.size(), false);
    const MeshData topMesh = Cut({tri}, TowerPart::Top);
    const double top = Area(topMesh, 0, topMesh.indices.size(), false);
    // The tolerance grows with the triangle, because rounding errors in the area do too: a
    // triangle of 99 square metres may be off by 0.01.
    SCOPED_TRACE(i);
    // Below and above 10 m the base and top parts share the triangle out.
    EXPECT_NEAR(base + top, whole, 1e-4 * (1.0 + whole));
    // The storey and the top both begin at 10 m, but the storey stops at 13.93 m, so it can't hold
    // more than the top.
    EXPECT_LE(storey, top + 1e-4 * (1.0 + whole));
    for (const Vertex& v : storeyMesh.vertices) {
      EXPECT_GE(v.position.y, 10.0f - 1e-4f);
      EXPECT_LE(v.position.y, 13.93f + 1e-4f);
    }
  }
}

TEST(TowerCut, TheDoorBoxLeavesTrianglesOnItsFacesAndCutsTheRestOut) {
  const glm::vec3 px{1.0f, 0.0f, 0.0f};  // not a front: no sides to count
  // maxX exactly 14.44: on the box's face, kept whole.
  MeshData mesh = Cut({{{14.3f, 0.5f, 18.0f}, {14.44f, 0.5f, 19.0f}, {14.44f, 2.0f, 19.0f}, px}}, TowerPart::Base);
  EXPECT_EQ(mesh.indices.size(), 3u);
  EXPECT_EQ(mesh.vertices.size(), 3u);
  // Wholly inside: gone.
  mesh = Cut({{{14.5f, 0.5f, 18.2f}, {14.5f, 0.5f, 18.8f}, {14.5f, 1.5f, 18.8f}, px}}, TowerPart::Base);
  EXPECT_TRUE(mesh.indices.empty());
  // Straddling it: what lies outside, in at most six pieces.
  const Tri straddle{{14.5f, 0.0f, 17.0f}, {14.5f, 0.0f, 23.0f}, {14.5f, 6.0f, 17.0f}, px};
  mesh = Cut({straddle}, TowerPart::Base);
  // The triangle has two legs of 6 m and so an area of 18. The opening lies wholly within it: its
  // far corner is 2.07 m along z and 2.49 m up, together 4.56, which is less than 6. The full
  // rectangle of 2.32 x 1.16 m, about 2.69, is therefore missing, leaving about 15.31.
  const double inside = (2.49 - 0.17) * (19.07 - 17.91);
  EXPECT_NEAR(Area(mesh, 0, mesh.indices.size(), false), 18.0 - inside, 1e-4);
  EXPECT_GE(Pieces(mesh), 1u);
  EXPECT_LE(Pieces(mesh), 6u);
  for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    glm::vec3 c(0.0f);
    for (int j = 0; j < 3; ++j) c += mesh.vertices[mesh.indices[i + j]].position / 3.0f;
    // Street space: the box is x -1.18..-0.02, y 0.17..2.49.
    const bool inBox = c.x > -1.18f && c.x < -0.02f && c.y > 0.17f && c.y < 2.49f;
    EXPECT_FALSE(inBox) << "piece centred at " << c.x << ", " << c.y;
  }
  // A slanted one crossing every face of the box.
  const Tri slanted{{14.3f, 0.0f, 17.0f}, {14.8f, 0.0f, 21.0f}, {14.5f, 4.0f, 17.5f}, px};
  mesh = Cut({slanted}, TowerPart::Base);
  EXPECT_LE(Pieces(mesh), 6u);
  EXPECT_LT(Area(mesh, 0, mesh.indices.size(), false), test::TriangleArea(slanted.p0, slanted.p1, slanted.p2));
  // The storey and top parts have no door.
  mesh = Cut({{{14.5f, 10.5f, 18.2f}, {14.5f, 10.5f, 18.8f}, {14.5f, 11.5f, 18.8f}, px}}, TowerPart::Storey);
  EXPECT_EQ(mesh.indices.size(), 3u);
}

struct SideCase {
  const char* name;
  float deeper;          // how much deeper the right-hand neighbour is
  float neighbourTop;    // its top (the panel is 0..3 m)
  float panelTop;        // the panel's own top
  std::optional<float> sameDepthTop;  // a neighbour as deep as the panel, up to this height
  float expectedDepth;   // 0: no side
};

// A step gets a side only between two limits: 0.015 m is too shallow and 1.2 m is already too
// deep, while 1.19 m still counts. A neighbour at the panel's own depth suppresses the side when
// it covers enough of the edge: 1.85 of 3 m, about 62 %, does so, but 1.5 of 3 m, exactly half,
// does not.
TEST(TowerCut, SidesFillTheStepToADeeperRightHandNeighbour) {
  const SideCase cases[] = {
      {"0.5 m deeper", 0.5f, 3.0f, 3.0f, std::nullopt, 0.5f},
      {"1.19 m deeper", 1.19f, 3.0f, 3.0f, std::nullopt, 1.19f},
      {"1.2 m deeper is ignored", 1.2f, 3.0f, 3.0f, std::nullopt, 0.0f},
      {"less than 0.02 m deeper", 0.015f, 3.0f, 3.0f, std::nullopt, 0.0f},
      {"same depth over 60 %", 0.5f, 3.0f, 3.0f, 1.85f, 0.0f},
      {"same depth over 50 %", 0.5f, 3.0f, 3.0f, 1.5f, 0.5f},
      {"edge shorter than 0.02 m", 0.5f, 3.0f, 0.015f, std::nullopt, 0.0f},
  };
  for (const SideCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Model depth grows with x; the right-hand neighbour lies at larger z.
    std::vector<Tri> tris = {Front(12.0f, 0.0f, 1.0f, 0.0f, c.panelTop),
                             Front(12.0f + c.deeper, 1.0f, 2.0f, 0.0f, c.neighbourTop)};
    if (c.sameDepthTop) tris.push_back(Front(12.0f, 1.0f, 2.0f, 0.0f, *c.sameDepthTop));
    TowerCut cut;
    const MeshData mesh = Cut(tris, TowerPart::Base, &cut);
    const std::size_t fronts = tris.size() * 3;
    if (c.expectedDepth == 0.0f) {
      EXPECT_EQ(cut.sides, 0u);
      EXPECT_EQ(mesh.indices.size(), fronts);
      continue;
    }
    // The count is in triangles, so one side is 2: a quad with four new vertices and six indices,
    // placed after those of the fronts. The checks below rely on that order to find it.
    ASSERT_EQ(cut.sides, 2u);
    ASSERT_EQ(mesh.indices.size(), fronts + 6);
    ASSERT_EQ(mesh.vertices.size(), tris.size() * 3 + 4);
    const float frontZ = 35.99f - 12.0f;
    const float edgeX = 1.0f - 19.09f;
    const Vertex* q = &mesh.vertices[mesh.vertices.size() - 4];
    float nearest = 1e9f, farthest = -1e9f;
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(q[j].normal, glm::vec3(1, 0, 0));
      EXPECT_EQ(q[j].tangent, glm::vec4(0.0f, 0.0f, 1.0f, -1.0f));  // (0, ty, tx) of +X, its sign turned
      EXPECT_NEAR(q[j].position.x, edgeX, 1e-5f);
      nearest = std::min(nearest, q[j].position.z);
      farthest = std::max(farthest, q[j].position.z);
      // Texture u runs 0.25 a metre along the street's x; the back corners
      // carry the front ones' minus 0.25 x depth.
      const bool back = q[j].position.z < frontZ - 1e-4f;
      // For a step of 0.5 m the front corners keep u = 0.25 and the back ones get 0.25 - 0.125 =
      // 0.125, so the texture runs on around the corner at the same scale.
      EXPECT_NEAR(q[j].uv0.x, 0.25f - (back ? 0.25f * c.expectedDepth : 0.0f), 1e-5f);
    }
    EXPECT_NEAR(farthest, frontZ, 1e-5f);
    EXPECT_NEAR(farthest - nearest, c.expectedDepth, 1e-4f);
    // Both side triangles wind counter-clockwise seen from +X.
    for (std::size_t i = fronts; i < mesh.indices.size(); i += 3) {
      const glm::vec3 a = mesh.vertices[mesh.indices[i]].position;
      const glm::vec3 b = mesh.vertices[mesh.indices[i + 1]].position;
      const glm::vec3 cc = mesh.vertices[mesh.indices[i + 2]].position;
      EXPECT_GT(glm::cross(b - a, cc - a).x, 0.0f);
    }
  }
}

TEST(TowerCut, TrianglesOutsideTheTenementAreAbsentAndRangesKeepTheirCount) {
  MeshData mesh = MeshOf({Front(25.0f, 0.0f, 1.0f, 0.0f, 3.0f), Front(12.0f, 0.0f, 1.0f, 0.0f, 3.0f),
                          Front(12.0f, 40.0f, 41.0f, 0.0f, 3.0f)});
  // A second range over the same indices.
  mesh.submeshes.push_back(mesh.submeshes[0]);
  const TowerCut cut = CutTower(mesh, TowerPart::Base, "key");
  EXPECT_EQ(mesh.name, "key");
  ASSERT_EQ(mesh.submeshes.size(), 2u);
  // Only the panel at x = 12 and z 0 to 1 lies within the tenement, but it is counted once for
  // each of the two ranges. Each range gets its own three indices, which is why the second starts
  // at 3.
  EXPECT_EQ(cut.triangles, 2u);
  EXPECT_EQ(mesh.submeshes[0].firstIndex, 0u);
  EXPECT_EQ(mesh.submeshes[0].indexCount, 3u);
  EXPECT_EQ(mesh.submeshes[1].firstIndex, 3u);
  EXPECT_EQ(mesh.submeshes[1].indexCount, 3u);
  // Whole triangles share their vertices through the remap.
  EXPECT_EQ(mesh.vertices.size(), 3u);
}

TEST(TowerCut, CornersPastTheVertexListAndRangesPastTheIndicesAreCutShort) {
  MeshData mesh = MeshOf({Front(12.0f, 0.0f, 1.0f, 0.0f, 3.0f), Front(12.0f, 4.0f, 5.0f, 0.0f, 3.0f)});
  // The second triangle names vertices past the list; with a base vertex
  // of 16 they would wrap round to 0, 1 and 2 in 32 bits.
  for (int j = 0; j < 3; ++j) mesh.indices[3 + j] = 0xFFFFFFF0u + static_cast<std::uint32_t>(j);
  SubMesh whole = mesh.submeshes[0];
  SubMesh wrap = whole;
  wrap.firstIndex = 3;
  wrap.indexCount = 3;
  wrap.baseVertex = 16;
  SubMesh longer = whole;
  longer.indexCount = 600;  // past the end of the index list
  SubMesh beyond = whole;
  beyond.firstIndex = 1000;
  // After clamping, the long range covers the same six indices as the first and keeps the same
  // single triangle. The range starting at 1000 has nothing to read and comes out empty, but it
  // keeps its place in the list.
  mesh.submeshes = {whole, wrap, longer, beyond};
  CutTower(mesh, TowerPart::Base, "key");
  ASSERT_EQ(mesh.submeshes.size(), 4u);
  EXPECT_EQ(mesh.submeshes[0].indexCount, 3u);
  EXPECT_EQ(mesh.submeshes[1].indexCount, 0u);
  EXPECT_EQ(mesh.submeshes[2].indexCount, 3u);
  EXPECT_EQ(mesh.submeshes[3].indexCount, 0u);
  for (std::uint32_t i : mesh.indices) EXPECT_LT(i, mesh.vertices.size());
}

}  // namespace
}  // namespace hv::game
